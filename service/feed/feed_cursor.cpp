#include "feed/feed_cursor.h"

#include <QByteArray>
#include <QList>

namespace kovra::service::feed {

namespace {

constexpr auto kEncoding = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

QByteArray tagOf(CursorList list)
{
    switch (list) {
    case CursorList::Feed: return "f1";
    case CursorList::Saved: return "s1";
    case CursorList::Comments: return "c1";
    }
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

} // namespace

QString encodeCursor(CursorList list, const FeedPosition &position)
{
    const QByteArray plain = tagOf(list) + '.' + QByteArray::number(position.stamp) + '.' + QByteArray::number(position.seq);
    return QString::fromLatin1(plain.toBase64(kEncoding));
}

std::optional<FeedPosition> decodeCursor(CursorList list, const QString &cursor)
{
    if (cursor.isEmpty() || cursor.size() > 200)
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(cursor.toLatin1(),
                                                        kEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.toBase64(kEncoding) != cursor.toLatin1())
        return std::nullopt;
    const QList<QByteArray> parts = decoded.decoded.split('.');
    if (parts.size() != 3 || parts.at(0) != tagOf(list))
        return std::nullopt;
    const std::optional<qint64> stamp = number(parts.at(1));
    const std::optional<qint64> seq = number(parts.at(2));
    if (!stamp || !seq || *seq == 0)
        return std::nullopt;
    return FeedPosition{*stamp, *seq};
}

} // namespace kovra::service::feed
