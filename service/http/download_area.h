#pragma once

#include "http/http_message.h"

#include <QHash>
#include <QString>

namespace kovra::service {

// The release download area, "/downloads/kovra/": the manifest and the files
// beside it, read-only from one folder. Only plain file names directly in the
// folder are served (letters, digits, ".", "_", "-", not starting with a dot);
// no listing, no sub-folders, no symbolic links. Everything else is the JSON
// 404 of the API. Files go out straight from the disk, whole or as one byte
// range ("Range: bytes=..."), so a large file costs no memory.
class DownloadArea
{
public:
    static constexpr QByteArrayView kPrefix = "/downloads/kovra/";

    explicit DownloadArea(QString folder) : m_folder(std::move(folder)) {}

    // Serves the file at `path` under `name` (a plain file name), in place of
    // any file of that name in the folder: files the service makes itself,
    // such as the import template, live with its data, not among releases.
    void addOwnFile(const QString &name, const QString &path) { m_ownFiles.insert(name, path); }

    // `name` is the request path after kPrefix, still percent-encoded;
    // `range` the Range header, if any.
    HttpAnswer serve(QByteArrayView method, QByteArrayView name, QByteArrayView range) const;

private:
    QString m_folder;
    QHash<QString, QString> m_ownFiles;
};

} // namespace kovra::service
