#include "media/media_pick.h"

#include <QHash>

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

}
