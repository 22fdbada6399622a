/*
 * Turns page positions into opaque strings and reads them back, refusing any string this code
 * would not itself have written. A list cursor is a tag, a stamp and a seq joined by dots. A
 * cabinet cursor also carries its order, as-of time, last seq and object id. Both forms are
 * Base64url without padding, and decoding re-encodes the bytes to check that the text round-trips
 * exactly.
 */
#include "feed/feed_cursor.h"

#include <QByteArray>
#include <QList>

namespace kovra::service::feed {

namespace {

constexpr auto kEncoding = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// The tag ties a cursor to one list, so a cursor from one list fails to decode in another.
QByteArray tagOf(CursorList list)
{
    switch (list) {
    case CursorList::Feed: return "f1";
    case CursorList::Saved: return "s1";
    case CursorList::Comments: return "c1";
    }
    // Reached by no listed enumerator. It yields an empty tag.
    return {};
}

std::optional<qint64> number(const QByteArray &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    // Only the digits this service writes: no sign, no blanks, no leading zeros.
    if (!ok || value < 0 || QByteArray::number(value) != text)
        return std::nullopt;
    return value;
}

std::optional<QByteArray> decoded(const QString &cursor, qsizetype maxLength)
{
    // Length is bounded before decoding: 200 characters for list cursors, 300 for cabinet ones.
    if (cursor.isEmpty() || cursor.size() > maxLength)
        return std::nullopt;
    const auto result = QByteArray::fromBase64Encoding(cursor.toLatin1(),
                                                       kEncoding | QByteArray::AbortOnBase64DecodingErrors);
    // Re-encoding must reproduce the input, so padded or otherwise differently spelled forms of
    // the same bytes are refused.
    if (!result || result.decoded.toBase64(kEncoding) != cursor.toLatin1())
        return std::nullopt;
    return result.decoded;
}

// Object ids as this service makes them: lower-case hex digits and dashes.
bool plainId(const QByteArray &text)
{
    // Ids longer than 64 bytes are refused. An empty id passes, which is how a cabinet cursor
    // carries "no object filter".
    if (text.size() > 64)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-'))
            return false;
    }
    return true;
}

} // namespace

QString encodeCursor(CursorList list, const FeedPosition &position)
{
    // For example, Feed at stamp 1700 and seq 42 becomes "f1.1700.42" before Base64.
    const QByteArray plain = tagOf(list) + '.' + QByteArray::number(position.stamp) + '.' + QByteArray::number(position.seq);
    return QString::fromLatin1(plain.toBase64(kEncoding));
}

std::optional<FeedPosition> decodeCursor(CursorList list, const QString &cursor)
{
    const std::optional<QByteArray> plain = decoded(cursor, 200);
    if (!plain)
        return std::nullopt;
    const QList<QByteArray> parts = plain->split('.');
    if (parts.size() != 3 || parts.at(0) != tagOf(list))
        return std::nullopt;
    const std::optional<qint64> stamp = number(parts.at(1));
    const std::optional<qint64> seq = number(parts.at(2));
    // A stamp of 0 is allowed, as comment cursors write it, but a seq of 0 is refused.
    if (!stamp || !seq || *seq == 0)
        return std::nullopt;
    return FeedPosition{*stamp, *seq};
}

QString encodeCabinetCursor(const CabinetCursor &cursor)
{
    // The object id is written last. Because decoding splits on dots, an id with a dot in it would
    // give more than six parts and fail to decode.
    const QByteArray plain = QByteArray(cursor.order == CabinetOrder::Recent ? "kr1" : "kv1") + '.'
                             + QByteArray::number(cursor.asOf) + '.' + QByteArray::number(cursor.lastSeq) + '.'
                             + QByteArray::number(cursor.position.stamp) + '.'
                             + QByteArray::number(cursor.position.seq) + '.' + cursor.objectId.toLatin1();
    return QString::fromLatin1(plain.toBase64(kEncoding));
}

std::optional<CabinetCursor> decodeCabinetCursor(const QString &cursor)
{
    const std::optional<QByteArray> plain = decoded(cursor, 300);
    if (!plain)
        return std::nullopt;
    const QList<QByteArray> parts = plain->split('.');
    if (parts.size() != 6 || (parts.at(0) != "kr1" && parts.at(0) != "kv1") || !plainId(parts.at(5)))
        return std::nullopt;
    CabinetCursor read;
    read.order = parts.at(0) == "kr1" ? CabinetOrder::Recent : CabinetOrder::Views;
    const std::optional<qint64> asOf = number(parts.at(1));
    const std::optional<qint64> lastSeq = number(parts.at(2));
    const std::optional<qint64> stamp = number(parts.at(3));
    const std::optional<qint64> seq = number(parts.at(4));
    // A position beyond lastSeq cannot come from a list frozen at lastSeq, so it is refused.
    if (!asOf || !lastSeq || !stamp || !seq || *seq == 0 || *seq > *lastSeq)
        return std::nullopt;
    read.asOf = *asOf;
    read.lastSeq = *lastSeq;
    read.position = {*stamp, *seq};
    read.objectId = QString::fromLatin1(parts.at(5));
    return read;
}

} // namespace kovra::service::feed
