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

} // namespace kovra::service::feed
