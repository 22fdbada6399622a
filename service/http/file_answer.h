#pragma once

#include "http/http_message.h"

#include <QString>

#include <optional>

namespace kovra::service {

// A plain file name, as the service's file areas accept it: letters, digits,
// ".", "_" and "-", not starting with a dot, at most 255 bytes. Nothing that
// could leave a folder ("..", "/", percent-encodings) passes.
bool isPlainFileName(QByteArrayView name);

// A regular file opened for sending, with its size at the moment it was opened.
struct OpenFile
{
    UniqueFd fd;
    qint64 size = 0;
};

// Opens `path` for reading; nothing when it is missing, a symbolic link or
// not a regular file. The size comes from the open file itself, so no other
// file can take its place between the check and the read.
std::optional<OpenFile> openRegularFile(const QString &path);

// The answer that sends `file` straight from the disk: whole (200), or the one
// byte range "Range: bytes=..." asks for (206 with Content-Range); a range
// past the end is 416 with "bytes */size". Several ranges or a malformed
// header get the whole file, as HTTP allows. Either way the answer says
// "Accept-Ranges: bytes" and its exact length.
HttpAnswer fileAnswer(OpenFile file, const QByteArray &contentType, QByteArrayView range);

} // namespace kovra::service
