/*
 * Builds JSON answer and error bodies, looks up request headers, and ties temporary uploads and
 * file descriptors to object lifetime: an upload file is unlinked and a descriptor closed on
 * destruction unless moveTo kept it or release took it.
 */
#include "http/http_message.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <unistd.h>

namespace kovra::service {

QByteArray jsonBytes(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QJsonObject errorObject(const QString &code)
{
    return QJsonObject{{QStringLiteral("error"), code}};
}

UploadedFile::~UploadedFile()
{
    // Only a file that moveTo renamed stays; any other path is unlinked, and a failed unlink is
    // ignored.
    if (!m_kept)
        ::unlink(QFile::encodeName(m_path).constData());
}

qint64 UploadedFile::size() const
{
    return QFileInfo(m_path).size();
}

bool UploadedFile::moveTo(const QString &destination)
{
    // A kept file is not moved again; if the rename fails, m_kept stays false, so the temporary is
    // still removed later.
    if (m_kept)
        return false;
    if (::rename(QFile::encodeName(m_path).constData(), QFile::encodeName(destination).constData()) != 0)
        return false;
    m_kept = true;
    m_path = destination;
    return true;
}

void UniqueFd::reset()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

QByteArray HttpRequest::header(QByteArrayView lowerCaseName) const
{
    for (const auto &[name, value] : headers) {
        if (name == lowerCaseName)
            return value;
    }
    return {};
}

HttpAnswer HttpAnswer::json(int status, const QJsonObject &object)
{
    HttpAnswer answer;
    answer.status = status;
    answer.body = jsonBytes(object);
    return answer;
}

HttpAnswer HttpAnswer::error(int status, const QString &code)
{
    return json(status, errorObject(code));
}

} // namespace kovra::service
