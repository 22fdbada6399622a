#pragma once

#include <QFile>
#include <QObject>

#include <memory>

class QTcpSocket;

namespace kovra::service {

// Sends an open file as the body of an answer whose head is already written,
// a chunk at a time and only while the socket has little queued, so a file of
// any size costs a few hundred KiB of memory however slowly the client reads.
// (QHttpServerResponder::write(QIODevice *) in 6.4 keeps reading the file on
// a zero timer whether or not the socket has sent the previous chunk, which
// queues the whole file in the socket's write buffer for a slow reader.)
// Owned by the socket; it deletes itself when done.
class FileStreamer : public QObject
{
public:
    static void start(QTcpSocket *socket, std::unique_ptr<QFile> file, bool closeAfter);

private:
    FileStreamer(QTcpSocket *socket, std::unique_ptr<QFile> file, bool closeAfter);
    void pump();

    QTcpSocket *m_socket;
    std::unique_ptr<QFile> m_file;
    qint64 m_left;
    bool m_closeAfter;
};

} // namespace kovra::service
