#pragma once

#include <QCoroTask>
#include <QVariantMap>

#include "media/media_pick.h"

#include <functional>

namespace kovra {

class ApplicationLifecycle;
class Navigation;

// What every list of posts receives from the screen that shows it: where to
// open pages and dialogs, and the workspace's actions that the posts reach.
struct FeedContext
{
    Navigation *navigation = nullptr;          // the window's stack when null
    ApplicationLifecycle *lifecycle = nullptr; // the system's when null
    // The workspace's add-to-cart action for a product record.
    std::function<QCoro::Task<void>(QVariantMap product)> addToCart;
    // Opens an object's public page; the record may hold only its `id`.
    std::function<void(QVariantMap object)> openObject;
    // The composer's file picks and its wait for prepared files: the window's
    // dialogs and the usual polling when empty; tests answer with bytes of
    // their own and a short wait.
    PhotoPick photoPick;
    VideoPick videoPick;
    std::optional<AssetWait> assetWait;
};

}
