/*
 * Streams an open file onto a socket in pieces of at most 64 KiB, writing more only while the
 * socket's queue holds under 256 KiB. start makes a streamer parented to the socket and pumps
 * once; each bytesWritten signal pumps again until the size read at construction is all written.
 */
#include "file_streamer.h"

#include "http_response.h"

#include <QTcpSocket>

namespace kovra::service {

namespace {
constexpr qint64 kChunkBytes = 64 * 1024;
constexpr qint64 kQueuedBytesHigh = 256 * 1024;
} // namespace

void FileStreamer::start(QTcpSocket *socket, std::unique_ptr<QFile> file, bool closeAfter)
{
    auto *streamer = new FileStreamer(socket, std::move(file), closeAfter);
    streamer->pump();
}

FileStreamer::FileStreamer(QTcpSocket *socket, std::unique_ptr<QFile> file, bool closeAfter)
    : QObject(socket), m_socket(socket), m_file(std::move(file)), m_left(m_file->size()),
      m_closeAfter(closeAfter)
{
    connect(socket, &QIODevice::bytesWritten, this, &FileStreamer::pump);
}

void FileStreamer::pump()
{
    while (m_left > 0 && m_socket->bytesToWrite() < kQueuedBytesHigh) {
        const QByteArray chunk = m_file->read(std::min(kChunkBytes, m_left));
        if (chunk.isEmpty()) {
            // The file shrank or failed after the head promised its length:
            // the only honest thing left is to cut the connection.
            m_socket->abort();
            deleteLater();
            return;
        }
        m_socket->write(chunk);
        m_left -= chunk.size();
    }
    if (m_left == 0) {
        // Without this, bytesWritten for the last chunks would re-enter pump with nothing left and
        // finish the exchange a second time.
        disconnect(m_socket, nullptr, this, nullptr);
        finishExchange(m_socket, m_closeAfter);
        deleteLater();
    }
}

} // namespace kovra::service
