#pragma once

#include "http/error_codes.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

#include <memory>

namespace kovra::service {

inline constexpr QByteArrayView kJsonContentType = "application/json; charset=utf-8";

QByteArray jsonBytes(const QJsonObject &object);
QJsonObject errorObject(const QString &code);

// How a route takes its body, decided from the request head before any of
// the body is read: bodies over `limit` bytes are refused with 413 and
// `tooLargeCode`. Buffered bodies arrive in memory (JSON); file bodies are
// written to a temporary file as they arrive and never held whole in memory.
struct BodyRule
{
    enum class Kind { Buffered, File };
    Kind kind = Kind::Buffered;
    qint64 limit = 0;
    QByteArray tooLargeCode = "body_too_large";
};

// A request body that was streamed to a temporary file. The file is removed
// when the last holder lets go, unless a handler moved it somewhere to keep.
class UploadedFile
{
public:
    explicit UploadedFile(QString path) : m_path(std::move(path)) {}
    ~UploadedFile();
    UploadedFile(const UploadedFile &) = delete;
    UploadedFile &operator=(const UploadedFile &) = delete;

    const QString &path() const { return m_path; }
    qint64 size() const;
    // Renames the file to `destination` (same file system) and keeps it.
    bool moveTo(const QString &destination);

private:
    QString m_path;
    bool m_kept = false;
};

// An open file descriptor that is closed unless released.
class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd &&other) noexcept : m_fd(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept
    {
        if (this != &other) {
            reset();
            m_fd = other.release();
        }
        return *this;
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset();

private:
    int m_fd = -1;
};

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// One request as the front hands it to the application thread: the head is
// complete and the body read whole (into `body` or `file`, by the route's rule).
struct HttpRequest
{
    QByteArray method;
    QByteArray path;  // the request target up to '?', still percent-encoded
    QByteArray query; // after '?', still percent-encoded
    HeaderList headers; // names in lower case, in the order they came
    QByteArray body;
    std::shared_ptr<UploadedFile> file;

    QByteArray header(QByteArrayView lowerCaseName) const;
};

// An answer: a body in memory, or `length` bytes of an open file from `offset`.
struct HttpAnswer
{
    int status = 200;
    QByteArray contentType = kJsonContentType.toByteArray();
    QByteArray body;
    UniqueFd file;
    qint64 offset = 0;
    qint64 length = 0;
    QByteArray cacheControl = "no-store";
    HeaderList headers;
    bool closeAfter = false;

    static HttpAnswer json(int status, const QJsonObject &object);
    static HttpAnswer error(int status, const QString &code);
    static HttpAnswer error(int status, ErrorCode code) { return error(status, code.toString()); }
};

} // namespace kovra::service
