/*
 * Lets screens choose a photo or video from disk, read it within a size bound, and pass photos
 * through the cropping dialog, reporting problems as OrderApiException with a Russian message.
 * chooseMedia opens either the context's picker or a platform dialog. chooseBytes checks the
 * file's size, reads the file on a worker thread, and answers none when the watched caller was
 * destroyed meanwhile. chooseCroppedPhoto and chooseVideoBytes are built on chooseBytes.
 * pickPhotoFor turns a pick's exceptions into a PickOutcome, and waitAsset polls the service until
 * an uploaded asset is ready or failed.
 */
#include "media/media_pick.h"

#include "media/crop_photo.h"

#include "core/coroutine_lifetime.h"
#include "core/error_catalogue.h"
#include "core/file_picker.h"
#include "core/navigation.h"
#include "core/order_api.h"
#include "core/order_api_exception.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QUrl>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>
#include <qcoro/qcorotimer.h>

namespace kovra {

namespace {

// Byte limits for photos and videos. Each is compared with the size the file system reports and
// again with the bytes actually read, and passing one shows the matching message below.
constexpr qint64 kPhotoLimit = 12'582'912;
constexpr qint64 kVideoLimit = 83'886'080;

const QString kPhotoTooLarge = QStringLiteral("Фото должно быть не больше 12 МБ.");
const QString kVideoTooLarge = QStringLiteral("Выберите видео до 80 МБ, вертикальное, не длиннее 60 секунд.");
const QString kReadFailed = QStringLiteral("Не удалось прочитать выбранный файл.");

// One group per call, so a pick offers photos or videos but never both at once.
FileTypeGroup mediaGroup(bool video)
{
    if (video) {
        return FileTypeGroup{QStringLiteral("Видео MP4 / MOV"), {QStringLiteral("mp4"), QStringLiteral("mov")},
                             {QStringLiteral("public.movie")}};
    }
    return FileTypeGroup{QStringLiteral("Фото JPEG / PNG / WebP"),
                         {QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"), QStringLiteral("webp")},
                         {QStringLiteral("public.image")}};
}

// The outcome of one read on the worker thread. The bytes are cleared whenever failed or tooLarge
// is set, so callers test the flags before using the bytes.
struct FileRead
{
    QByteArray bytes;
    bool failed = false;
    bool tooLarge = false;
};

// Reads one more byte than the limit allows, so that a file that grew after
// its size was checked is still refused and never read whole.
FileRead readLimited(const QString &path, qint64 limit)
{
    FileRead read;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        read.failed = true;
        return read;
    }
    // Example with limit 10: a 10-byte file comes back whole and passes, while an 11-byte or
    // larger file yields 11 bytes, so tooLarge is set.
    read.bytes = file.read(limit + 1);
    // A short read alone is not a failure; only the device's error state decides.
    read.failed = file.error() != QFileDevice::NoError;
    read.tooLarge = read.bytes.size() > limit;
    if (read.failed || read.tooLarge)
        read.bytes.clear();
    return read;
}

// Chooses one file of the kind and reads it; the size is judged from the
// file system before any byte is read. None when the user cancelled or the
// asking screen (when given) went away.
QCoro::Task<std::optional<QByteArray>> chooseBytes(MediaContext context, QObject *caller, bool video, qint64 limit,
                                                   QString tooLarge)
{
    // Both the dialog and the read suspend the coroutine, so the caller is watched through a
    // QPointer. A null caller means nobody is watched, so only a non-null caller that was
    // destroyed turns the answer into none.
    const QPointer<QObject> guard(caller);
    const bool watched = caller != nullptr;
    const std::optional<QString> chosen = co_await chooseMedia(context, video);
    if (!chosen || (watched && !guard))
        co_return std::nullopt;
    const QFileInfo info(*chosen);
    // A directory, or a path that vanished after it was chosen, is reported as a read failure, not
    // as a cancel.
    if (!info.isFile())
        throw OrderApiException(kReadFailed);
    if (info.size() > limit)
        throw OrderApiException(tooLarge);
    // Reading tens of megabytes can take a while on a slow disk or share:
    // off the UI thread, so the window keeps answering.
    const QString path = *chosen;
    // The path and limit are captured by value, so the worker thread works on its own copies.
    QFuture<FileRead> reading = QtConcurrent::run([path, limit] { return readLimited(path, limit); });
    FileRead read = co_await reading;
    // tooLarge is tested before failed, so a file that grew past the limit reports the size
    // message even if the read also set an error.
    if (read.tooLarge)
        throw OrderApiException(tooLarge);
    if (read.failed)
        throw OrderApiException(kReadFailed);
    if (watched && !guard)
        co_return std::nullopt;
    co_return std::move(read.bytes);
}

// An already finished task with no bytes. It lets both branches of the lambda in croppedPhotoPick
// return the same task type.
QCoro::Task<std::optional<QByteArray>> nothingPicked()
{
    co_return std::nullopt;
}

}

QCoro::Task<std::optional<QString>> chooseMedia(MediaContext context, bool video)
{
    QList<FileTypeGroup> groups{mediaGroup(video)};
    // A picker given in the context takes precedence; otherwise the platform dialog is made on the
    // context's navigation as given.
    if (context.picker) {
        std::optional<QString> chosen = co_await context.picker->pickFile(std::move(groups));
        co_return chosen;
    }
    DialogFilePicker picker(context.navigation);
    std::optional<QString> chosen = co_await picker.pickFile(std::move(groups));
    co_return chosen;
}

QCoro::Task<std::optional<QByteArray>> chooseCroppedPhoto(MediaContext context, QObject *caller, PhotoShape shape)
{
    const QPointer<QObject> guard(caller);
    const bool watched = caller != nullptr;
    // The photo limit and message are fixed here. chooseBytes checks the caller once more after
    // its own read.
    std::optional<QByteArray> bytes = co_await chooseBytes(context, caller, false, kPhotoLimit, kPhotoTooLarge);
    if (!bytes || (watched && !guard))
        co_return std::nullopt;
    // Without a navigation in the context, the cropping dialog goes to the shared instance.
    // guard.data() is null when no caller was given at all.
    Navigation *navigation = context.navigation ? context.navigation : Navigation::instance();
    std::optional<QByteArray> framed = co_await cropPhoto(navigation, guard.data(), std::move(*bytes), shape);
    co_return framed;
}

QCoro::Task<std::optional<QByteArray>> chooseVideoBytes(MediaContext context, QObject *caller)
{
    std::optional<QByteArray> bytes = co_await chooseBytes(context, caller, true, kVideoLimit, kVideoTooLarge);
    co_return bytes;
}

// Each failure becomes data instead of an exception. OperationCancelled sets gone, an
// OrderApiException keeps its own message, and anything else gets the generic message. A cancelled
// file dialog leaves all three fields empty.
QCoro::Task<PickOutcome> pickPhotoFor(QObject *screen, PhotoPick pick, PhotoShape shape)
{
    PickOutcome outcome;
    try {
        auto picked = whileAlive(screen, pick(shape));
        outcome.bytes = co_await picked;
    } catch (const OperationCancelled &) {
        outcome.gone = true;
    } catch (const OrderApiException &error) {
        outcome.failure = error.message();
    } catch (...) {
        outcome.failure = messages::genericFailure;
    }
    co_return outcome;
}

PhotoPick croppedPhotoPick(MediaContext context, QObject *caller)
{
    // The screen may be gone by the time the pick is used: it is watched, not
    // trusted to still be there.
    return [context, guard = QPointer<QObject>(caller), watched = caller != nullptr](PhotoShape shape) {
        if (watched && !guard)
            return nothingPicked();
        return chooseCroppedPhoto(context, guard.data(), shape);
    };
}

QString mediaError(const QString &code)
{
    static const QHash<QString, QString> phrases = {
        {QStringLiteral("video_duration_60"), QStringLiteral("максимум 60 секунд")},
        {QStringLiteral("video_vertical_required"), QStringLiteral("нужно вертикальное видео")},
        {QStringLiteral("photo_square_required"), QStringLiteral("выберите квадратный кадр")},
        {QStringLiteral("photo_decode_failed"), QStringLiteral("не удалось прочитать изображение")},
        {QStringLiteral("photo_format_required"), QStringLiteral("нужен JPEG, PNG или WebP")},
        {QStringLiteral("video_format_required"), QStringLiteral("нужен MP4 или MOV")},
        {QStringLiteral("upload_interrupted"), QStringLiteral("загрузка прервалась")},
        {QStringLiteral("media_storage_full"), QStringLiteral("закончилось место")},
    };
    // Any code not listed, an empty one included, gets the general advice to try another file.
    return phrases.value(code, QStringLiteral("попробуйте загрузить другой файл"));
}

QCoro::Task<QVariantMap> waitAsset(OrderApi *api, QString assetId, AssetWait wait)
{
    // Percent-encoding keeps an id that contains '/' or '?' inside a single path segment.
    const QString path = QStringLiteral("media/assets/") + QString::fromLatin1(QUrl::toPercentEncoding(assetId));
    // With the defaults (90 attempts, 2000 ms apart), the first request goes out at once and at
    // most 89 pauses follow, so the wait ends after about 178 seconds plus request time. With zero
    // attempts nothing is requested and the "still preparing" error is thrown at once.
    for (int attempt = 0; attempt < wait.attempts; ++attempt) {
        if (attempt > 0)
            co_await QCoro::sleepFor(wait.interval);
        const QVariantMap answer = co_await api->request(path);
        const QVariantMap asset = answer.value(QStringLiteral("asset")).toMap();
        const QString status = asset.value(QStringLiteral("status")).toString();
        if (status == QLatin1String("ready"))
            co_return asset;
        // Any other status, a missing one included, counts as still preparing and leads to another
        // attempt.
        if (status == QLatin1String("failed"))
            throw OrderApiException(QStringLiteral("Не удалось подготовить файл: ")
                                    + mediaError(asset.value(QStringLiteral("error")).toString()));
    }
    throw OrderApiException(QStringLiteral("Файл ещё готовится. Проверьте публикации объекта позже."));
}

}
