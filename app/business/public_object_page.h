#pragma once

#include <QCoroTask>
#include <QVariantMap>

#include <functional>

namespace kovra {

class Navigation;
class OrderApi;

// Pushes the public page of the object `object` names by `id` (the record may
// hold only the id). `addToCart` is the workspace's add-to-cart action.
void openPublicObject(Navigation *navigation, OrderApi *api, const QVariantMap &object,
                      std::function<QCoro::Task<void>(QVariantMap)> addToCart);

}
