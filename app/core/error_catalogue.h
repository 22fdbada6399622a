#pragma once

#include <QString>
#include <QVariant>

#include <optional>

namespace kovra {

// Service error code -> the Russian sentence a user reads.
std::optional<QString> catalogueMessage(const QString &code);

// The message for a failed `request` with this HTTP status and error code.
QString requestErrorMessage(int status, const std::optional<QString> &code);

// Spreadsheet import failures; any code outside the import catalogue (or none)
// gets the generic import text.
QString importError(const QVariant &code);

// Media upload failures (status other than 202).
QString uploadErrorMessage(const QVariant &code);

namespace messages {
inline const QString timeout = QStringLiteral("Сервер не успел ответить. Попробуйте ещё раз.");
inline const QString noConnection = QStringLiteral("Нет соединения с сервером. Проверьте интернет.");
inline const QString badResponse = QStringLiteral("Сервер вернул некорректный ответ.");
inline const QString unsupportedResponse = QStringLiteral("Ответ сервера имеет неподдерживаемый формат.");
inline const QString busy = QStringLiteral("Сервис занят. Подождите минуту.");
inline const QString unavailable = QStringLiteral("Сервис временно недоступен. Повторите позже.");
inline const QString photoUnavailable = QStringLiteral("Фото недоступно.");
inline const QString uploadFailed = QStringLiteral("Не удалось загрузить файл. Проверьте связь и права объекта.");
inline const QString uploadIncomplete = QStringLiteral("Загрузка не завершена. Проверьте интернет.");
inline const QString inventoryUploadFailed = QStringLiteral("Не удалось загрузить Excel. Проверьте подключение.");
inline const QString importFailed = QStringLiteral("Импорт не выполнен. Проверьте файл и права объекта.");
inline const QString saveSessionFailed = QStringLiteral(
    "Не удалось безопасно сохранить вход. Проверьте доступ к системному хранилищу и повторите.");
inline const QString openStorageFailed = QStringLiteral(
    "Не удалось открыть защищённое хранилище. Разблокируйте устройство и повторите. "
    "На Linux нужен системный сервис ключей.");
inline const QString genericFailure = QStringLiteral("Не удалось выполнить действие. Повторите позже.");
}

}
