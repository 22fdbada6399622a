#pragma once

#include "feed/feed_store.h"

#include <QString>

#include <optional>

namespace kovra::service::feed {

// The lists that page by an opaque cursor. A cursor names the last row a
// page held (its stamp and seq), never a row count, so rows added while a
// reader pages through neither shift nor repeat a page. It belongs to one
// list: the feed's cursor means nothing to the saved posts.
enum class CursorList { Feed, Saved, Comments };

QString encodeCursor(CursorList list, const FeedPosition &position);
// The position a cursor of this list names; nothing for any other text
// (garbled, made up, or handed out by another list).
std::optional<FeedPosition> decodeCursor(CursorList list, const QString &cursor);

// The personal cabinet's cursor also carries what its list is: the order,
// the object it is narrowed to (empty: all the account's objects) and the
// list's moment (the newest post then, the views counted then), so that every
// page of one list reads the same posts in the same order. It is refused for
// another order or object.
struct CabinetCursor
{
    CabinetOrder order = CabinetOrder::Recent;
    QString objectId;
    qint64 asOf = 0;
    qint64 lastSeq = 0;
    FeedPosition position;
};

QString encodeCabinetCursor(const CabinetCursor &cursor);
std::optional<CabinetCursor> decodeCabinetCursor(const QString &cursor);

} // namespace kovra::service::feed
