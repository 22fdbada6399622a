#pragma once

#include "feed/feed_store.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace kovra::service {
class Database;
}

namespace kovra::service::feed {

// The post records of the posts with these `seq`s, in that order, as the
// account `accountId` sees them: the publishing object's public fields and
// logo, the files (photos, or a video with its poster), the texts, the
// linked product while a shop offers it (a public product record: no
// purchase price), the source of a repost, the account's own reaction, save
// and follow, the counters and the newest comment. A repost shows its
// source's files, texts and product; when the source can no longer be seen,
// none of them and no source object. Public views only: no owner names,
// roles or members.
//
// The owned view is what the staff of the posts' objects see (their own
// list, the personal cabinet): the same record with the post's `status`
// ("published", "preparing", "failed"), `view_count` and `save_count`,
// `origin_available` (false for a repost whose source can no longer be seen),
// and, for an own post, every file whatever became of it as a media asset
// record (`id`, `status`, `error`, `purpose`, `url`, `poster_url`) and its
// video's cover as `cover_asset` (null without one). A repost's files stay
// the source's public ones, each with a `poster_url` to show in a list.
enum class RecordView { Public, Owned };
QJsonArray postRecords(Database &db, const QList<qint64> &seqs, const QString &accountId,
                       RecordView view = RecordView::Public);

// How a comment's writer is shown to other readers: the name of an e-mail
// account before "@", a phone number with its middle hidden. The account
// itself (an address or a full number) is never shown.
QString authorName(const QString &account);

// A comment record (id, author, text, mine) for the reader `accountId`.
QJsonObject commentRecord(const CommentRow &comment, const QString &accountId);

} // namespace kovra::service::feed
