/*
 * Serves files from one folder under the download prefix. The name is checked as a plain file
 * name, resolved inside the folder, and must be a regular file, not a link, that opens for
 * reading. The head goes out first with the file's size; then a FileStreamer takes the open file
 * and sends the body, or the exchange ends at once for an empty file. Every refusal gets the same
 * 404.
 */
#include "download_area.h"

#include "file_streamer.h"
#include "http_response.h"

#include <QDir>
#include <QFileInfo>
#include <QTcpSocket>

#include <memory>

namespace kovra::service {

namespace {
// Longest accepted name, in bytes.
constexpr qsizetype kMaxNameLength = 255;
} // namespace

bool DownloadArea::isPlainFileName(QByteArrayView name)
{
    // A leading dot rules out "." and ".." as well as hidden files.
    if (name.isEmpty() || name.size() > kMaxNameLength || name.front() == '.')
        return false;
    // Only these characters pass, so "/", "\" and "%" never do: a percent-encoded name is refused,
    // not decoded.
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.'
            || c == '_' || c == '-';
    });
}

void DownloadArea::serve(QTcpSocket *socket, QByteArrayView method, QByteArrayView name, bool closeAfter) const
{
    const auto notFound = [&] { writeError(socket, 404, QStringLiteral("not_found"), closeAfter); };
    // Any method but GET, HEAD included, is answered as not found.
    if (method != "GET" || !isPlainFileName(name))
        return notFound();
    const QFileInfo info(QDir(m_folder).filePath(QString::fromLatin1(name)));
    // A symbolic link is refused even when it points inside the folder.
    if (!info.isFile() || info.isSymLink())
        return notFound();
    auto file = std::make_unique<QFile>(info.filePath());
    if (!file->open(QIODevice::ReadOnly))
        return notFound();

    // Only the ".json" suffix gets its own type; everything else goes out as plain bytes.
    const QByteArrayView type = name.endsWith(".json") ? QByteArrayView("application/json")
                                                       : QByteArrayView("application/octet-stream");
    writeHead(socket, 200, type, file->size(), closeAfter, "no-cache");
    if (file->size() == 0)
        return finishExchange(socket, closeAfter);
    // The streamer takes ownership of the open file.
    FileStreamer::start(socket, std::move(file), closeAfter);
}

} // namespace kovra::service
