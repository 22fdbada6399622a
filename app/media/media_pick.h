#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QImage>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

namespace kovra {

class FilePicker;
class Navigation;
class OrderApi;

// Where the media picks show their dialogs: the window's stack for the
// cropping dialog and the file picker for the system's "open file" dialog
// (the platform dialog when null; tests answer with paths of their own).
struct MediaContext
{
    Navigation *navigation = nullptr;
    FilePicker *picker = nullptr;
};

// The photo shapes a pick can frame. Square photos and covers leave as JPEG,
// logos as PNG with transparency.
struct PhotoShape
{
    bool cover = false;
    bool logo = false;
};

// A photo pick as the screens use it: the framed, encoded bytes, or none when
// the user cancelled. Screens take one in their options so that tests can
// answer without dialogs.
using PhotoPick = std::function<QCoro::Task<std::optional<QByteArray>>(PhotoShape shape)>;

// A video pick: the chosen file's bytes, or none when the user cancelled.
using VideoPick = std::function<QCoro::Task<std::optional<QByteArray>>()>;

// What a screen's photo pick came to: the bytes (none when the user
// cancelled), or the failure's message to show; `gone` when the screen went
// away meanwhile and must not be touched.
struct PickOutcome
{
    std::optional<QByteArray> bytes;
    QString failure;
    bool gone = false;
};

// Runs `pick` for `screen`, turning its failures into the message to show.
QCoro::Task<PickOutcome> pickPhotoFor(QObject *screen, PhotoPick pick, PhotoShape shape);

// The local path of one chosen photo (or video), or none when cancelled.
QCoro::Task<std::optional<QString>> chooseMedia(MediaContext context, bool video = false);

// Chooses a photo and frames it in the cropping dialog. `caller` is the screen
// that asked: when it is gone after the file was read, the answer is none.
// Failures are OrderApiException with the Russian message.
QCoro::Task<std::optional<QByteArray>> chooseCroppedPhoto(MediaContext context, QObject *caller, PhotoShape shape = {});

// The chosen video's bytes unchanged, or none. Failures as above.
QCoro::Task<std::optional<QByteArray>> chooseVideoBytes(MediaContext context, QObject *caller);

// The pick that the real window uses: chooseCroppedPhoto on that context.
PhotoPick croppedPhotoPick(MediaContext context, QObject *caller);

// The whole photo on the target canvas of its shape, without cropping.
QImage fitPhoto(const QImage &image, PhotoShape shape);

struct AssetWait
{
    std::chrono::milliseconds interval{2000};
    int attempts = 90;
};

// Polls "media/assets/<id>" until the asset is "ready" and returns it; a
// "failed" asset, a wait that runs out, or a failed request ends it with an
// OrderApiException (request failures pass through as they are).
QCoro::Task<QVariantMap> waitAsset(OrderApi *api, QString assetId, AssetWait wait = {});

// The Russian phrase for a preparation failure code.
QString mediaError(const QString &code);

}
