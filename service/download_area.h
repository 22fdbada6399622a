#pragma once

#include <QString>

class QTcpSocket;

namespace kovra::service {

// The release download area, "/downloads/kovra/": the manifest and the files
// beside it, read-only from one folder. Only plain file names directly in the
// folder are served (letters, digits, ".", "_", "-", not starting with a dot);
// no listing, no sub-folders, no symbolic links. Everything else is the JSON
// 404 of the API.
class DownloadArea
{
public:
    static constexpr QByteArrayView kPrefix = "/downloads/kovra/";

    explicit DownloadArea(QString folder) : m_folder(std::move(folder)) {}

    // `name` is the request path after kPrefix, still percent-encoded.
    void serve(QTcpSocket *socket, QByteArrayView method, QByteArrayView name, bool closeAfter) const;

    static bool isPlainFileName(QByteArrayView name);

private:
    QString m_folder;
};

} // namespace kovra::service
