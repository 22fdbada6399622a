/*
 * Answers a GET under the release download area by opening one plain-named file and streaming it,
 * whole or as one range, with a content type picked from its extension.
 */
#include "http/download_area.h"

#include "http/file_answer.h"

#include <QDir>

namespace kovra::service {

HttpAnswer DownloadArea::serve(QByteArrayView method, QByteArrayView name, QByteArrayView range) const
{
    if (method != "GET" || !isPlainFileName(name))
        return HttpAnswer::error(404, Errors::notFound);
    const QString fileName = QString::fromLatin1(name);
    // A name registered through addOwnFile takes precedence, so the folder is read only for names
    // with no such entry.
    const auto own = m_ownFiles.constFind(fileName);
    std::optional<OpenFile> file =
        openRegularFile(own != m_ownFiles.cend() ? *own : QDir(m_folder).filePath(fileName));
    if (!file)
        return HttpAnswer::error(404, Errors::notFound);
    // Any extension other than .json and .xlsx goes out as a generic byte stream.
    QByteArray contentType = "application/octet-stream";
    if (name.endsWith(".json"))
        contentType = "application/json";
    else if (name.endsWith(".xlsx"))
        contentType = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
    return fileAnswer(std::move(*file), contentType, range);
}

} // namespace kovra::service
