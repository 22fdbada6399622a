#include "media/media_pick.h"

#include "core/order_api.h"
#include "core/order_api_exception.h"

#include <QHash>
#include <qcoro/qcorotimer.h>

namespace kovra {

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
    return phrases.value(code, QStringLiteral("попробуйте загрузить другой файл"));
}

QCoro::Task<QVariantMap> waitAsset(OrderApi *api, QString assetId, AssetWait wait)
{
    const QString path = QStringLiteral("media/assets/") + assetId;
    for (int attempt = 0; attempt < wait.attempts; ++attempt) {
        if (attempt > 0)
            co_await QCoro::sleepFor(wait.interval);
        const QVariantMap answer = co_await api->request(path);
        const QVariantMap asset = answer.value(QStringLiteral("asset")).toMap();
        const QString status = asset.value(QStringLiteral("status")).toString();
        if (status == QLatin1String("ready"))
            co_return asset;
        if (status == QLatin1String("failed"))
            throw OrderApiException(QStringLiteral("Не удалось подготовить файл: ")
                                    + mediaError(asset.value(QStringLiteral("error")).toString()));
    }
    throw OrderApiException(QStringLiteral("Файл ещё готовится. Проверьте публикации объекта позже."));
}

}
