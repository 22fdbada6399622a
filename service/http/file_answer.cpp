/*
 * Serves files straight from disk for the service's file areas. isPlainFileName screens a
 * requested name; openRegularFile opens it without following links and takes the size from the
 * open descriptor; fileAnswer turns that descriptor and an optional Range header into a 200, 206
 * or 416 answer. The file's bytes never pass through memory here: the answer carries the
 * descriptor, an offset and a length.
 */
#include "http/file_answer.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>

namespace kovra::service {

namespace {

// Matches the usual per-component file name limit, so a longer name can be refused before any disk
// access.
constexpr qsizetype kMaxNameLength = 255;

struct ByteRange
{
    qint64 first = 0;
    qint64 length = 0;
};

// At most 18 digits, so toLongLong cannot overflow a qint64. A 19-digit bound is refused as
// malformed, and the whole file is sent.
bool digitsOnly(QByteArrayView text)
{
    return !text.isEmpty() && text.size() <= 18
        && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// One range of "bytes=first-last", "bytes=first-" or "bytes=-suffix".
// Nothing when the header is absent, malformed or asks for several ranges; a
// range of length 0 when it cannot be satisfied.
std::optional<ByteRange> parseRange(QByteArrayView header, qint64 size)
{
    // A header with "bytes=" missing or containing a comma (several ranges) yields nothing, and
    // the caller sends the whole file.
    const QByteArray text = header.toByteArray().trimmed();
    if (!text.startsWith("bytes=") || text.contains(','))
        return std::nullopt;
    const QByteArray bounds = text.mid(6).trimmed();
    const qsizetype dash = bounds.indexOf('-');
    if (dash < 0)
        return std::nullopt;
    const QByteArray from = bounds.left(dash).trimmed();
    const QByteArray to = bounds.mid(dash + 1).trimmed();
    // Suffix form. With a 1000-byte file, "bytes=-200" gives first 800 and length 200. A suffix
    // larger than the file is clamped to the whole file. "bytes=-0", or any suffix of an empty
    // file, gives length 0 and so a 416.
    if (from.isEmpty()) {
        if (!digitsOnly(to))
            return std::nullopt;
        const qint64 suffix = std::min(to.toLongLong(), size);
        return ByteRange{size - suffix, suffix};
    }
    if (!digitsOnly(from) || (!to.isEmpty() && !digitsOnly(to)))
        return std::nullopt;
    const qint64 first = from.toLongLong();
    // An open end, or an end past the file, stops at the last byte. With 1000 bytes,
    // "bytes=900-2000" gives last 999 and length 100.
    const qint64 last = to.isEmpty() ? size - 1 : std::min(to.toLongLong(), size - 1);
    // A reversed range such as "bytes=5-3" counts as malformed, not unsatisfiable, so the whole
    // file goes out.
    if (!to.isEmpty() && to.toLongLong() < first)
        return std::nullopt;
    // A start at or past the end, for example "bytes=1000-" on a 1000-byte file, gives the
    // length-0 marker that fileAnswer turns into 416.
    if (first >= size)
        return ByteRange{0, 0};
    return ByteRange{first, last - first + 1};
}

} // namespace

bool isPlainFileName(QByteArrayView name)
{
    // Only ASCII letters and digits, ".", "_" and "-" pass. "%", "/" and every non-ASCII byte
    // fail, and the leading-dot test refuses both hidden names and "..".
    if (name.isEmpty() || name.size() > kMaxNameLength || name.front() == '.')
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.'
            || c == '_' || c == '-';
    });
}

std::optional<OpenFile> openRegularFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // O_NOFOLLOW refuses a symbolic link; fstat on the open file leaves no
    // gap between the check and the read.
    UniqueFd fd(::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat info = {};
    // A missing file, a symbolic link (open fails), a failed fstat or anything that is not a
    // regular file (a folder, a device) all give nothing. The descriptor closes when fd goes out
    // of scope.
    if (!fd.valid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return OpenFile{std::move(fd), qint64(info.st_size)};
}

HttpAnswer fileAnswer(OpenFile file, const QByteArray &contentType, QByteArrayView range)
{
    const qint64 size = file.size;
    HttpAnswer answer;
    answer.contentType = contentType;
    answer.cacheControl = "no-cache";
    answer.headers.append({QByteArray("Accept-Ranges"), QByteArray("bytes")});
    // The default is the whole file. It is replaced only when a valid, satisfiable range is
    // present.
    answer.length = size;
    if (const std::optional<ByteRange> part = parseRange(range, size)) {
        if (part->length == 0) {
            // The 416 carries no file, so the descriptor in `file` is closed when `file` is
            // destroyed on return.
            HttpAnswer refused = HttpAnswer::error(416, Errors::rangeNotSatisfiable);
            refused.headers.append({QByteArray("Content-Range"), "bytes */" + QByteArray::number(size)});
            return refused;
        }
        // With 1000 bytes and "bytes=800-", the answer is 206 with offset 800, length 200 and
        // "Content-Range: bytes 800-999/1000".
        answer.status = 206;
        answer.offset = part->first;
        answer.length = part->length;
        answer.headers.append({QByteArray("Content-Range"), "bytes " + QByteArray::number(part->first) + '-'
                                                    + QByteArray::number(part->first + part->length - 1) + '/'
                                                    + QByteArray::number(size)});
    }
    answer.file = std::move(file.fd);
    return answer;
}

} // namespace kovra::service
