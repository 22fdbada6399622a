#include "db/migrations/migrations.h"

using namespace Qt::StringLiterals;

namespace kovra::service {

// Version 10: the feed. A post belongs to a business object and shows prepared
// media in order (photos, or one video with an optional cover); it is
// "preparing" until its files are ready, then "published" (published_at is
// its place in the feed), "failed" when a file could not be prepared, and
// "deleted" when removed: the row stays, so that reposts of it and comments
// sent twice still find what they point at. A repost is a post of another
// object whose origin_id names the source post; it has no texts or files of
// its own. origin_id carries no foreign key on purpose: the source may be
// gone while the repost stays.
//
// What each account does with posts and objects: reactions, saved posts,
// hidden posts and objects, follows, counted views, comments and the feed's
// preferences. A comment keeps its request key with the digest of the request
// and the answer given, as a stock operation does, so a send repeated after a
// lost answer is stored once; a deleted comment keeps its row for that reason.
const Migration &migration0010()
{
    static const Migration migration{{
        uR"(CREATE TABLE posts (
            seq INTEGER PRIMARY KEY,
            id TEXT NOT NULL UNIQUE,
            object_id TEXT NOT NULL REFERENCES objects(id) ON DELETE CASCADE,
            author_id TEXT REFERENCES accounts(id) ON DELETE SET NULL,
            caption TEXT NOT NULL DEFAULT '',
            tags TEXT NOT NULL DEFAULT '',
            service TEXT NOT NULL DEFAULT '',
            product_id TEXT REFERENCES products(id) ON DELETE SET NULL,
            origin_id TEXT,
            cover_id TEXT REFERENCES media_assets(id) ON DELETE SET NULL,
            state TEXT NOT NULL CHECK (state IN ('preparing', 'published', 'failed', 'deleted')),
            created_at INTEGER NOT NULL,
            updated_at INTEGER NOT NULL,
            published_at INTEGER))"_s,
        u"CREATE INDEX posts_in_feed ON posts(published_at, seq) WHERE state = 'published'"_s,
        u"CREATE INDEX posts_by_object ON posts(object_id, published_at)"_s,
        u"CREATE INDEX posts_by_origin ON posts(origin_id) WHERE origin_id IS NOT NULL"_s,
        u"CREATE INDEX posts_by_cover ON posts(cover_id) WHERE cover_id IS NOT NULL"_s,
        // An object reposts a source once (while that repost stands).
        u"CREATE UNIQUE INDEX posts_one_repost ON posts(object_id, origin_id)"
        " WHERE origin_id IS NOT NULL AND state <> 'deleted'"_s,
        uR"(CREATE TABLE post_media (
            post_id TEXT NOT NULL REFERENCES posts(id) ON DELETE CASCADE,
            position INTEGER NOT NULL,
            asset_id TEXT NOT NULL REFERENCES media_assets(id) ON DELETE CASCADE,
            PRIMARY KEY (post_id, position)))"_s,
        // A file shows in one post only.
        u"CREATE UNIQUE INDEX post_media_by_asset ON post_media(asset_id)"_s,
        uR"(CREATE TABLE post_reactions (
            post_id TEXT NOT NULL REFERENCES posts(id) ON DELETE CASCADE,
            account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
            value TEXT NOT NULL CHECK (value IN ('like', 'dislike')),
            updated_at INTEGER NOT NULL,
            PRIMARY KEY (post_id, account_id)))"_s,
        uR"(CREATE TABLE post_saves (
            account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
            post_id TEXT NOT NULL REFERENCES posts(id) ON DELETE CASCADE,
            saved_at INTEGER NOT NULL,
            PRIMARY KEY (account_id, post_id)))"_s,
        u"CREATE INDEX post_saves_by_time ON post_saves(account_id, saved_at)"_s,
        uR"(CREATE TABLE post_hides (
            account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
            post_id TEXT NOT NULL REFERENCES posts(id) ON DELETE CASCADE,
            created_at INTEGER NOT NULL,
            PRIMARY KEY (account_id, post_id)))"_s,
        uR"(CREATE TABLE object_hides (
            account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
            object_id TEXT NOT NULL REFERENCES objects(id) ON DELETE CASCADE,
            created_at INTEGER NOT NULL,
            PRIMARY KEY (account_id, object_id)))"_s,
        uR"(CREATE TABLE object_follows (
            object_id TEXT NOT NULL REFERENCES objects(id) ON DELETE CASCADE,
            account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
            created_at INTEGER NOT NULL,
            PRIMARY KEY (object_id, account_id)))"_s,
        u"CREATE INDEX object_follows_by_account ON object_follows(account_id)"_s,
        uR"(CREATE TABLE post_views (
            post_id TEXT NOT NULL REFERENCES posts(id) ON DELETE CASCADE,
            account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
            kind TEXT NOT NULL CHECK (kind IN ('photo', 'video')),
            created_at INTEGER NOT NULL,
            PRIMARY KEY (post_id, account_id)))"_s,
        uR"(CREATE TABLE post_comments (
            seq INTEGER PRIMARY KEY,
            id TEXT NOT NULL UNIQUE,
            post_id TEXT NOT NULL REFERENCES posts(id) ON DELETE CASCADE,
            account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
            text TEXT NOT NULL,
            request_id TEXT NOT NULL,
            request_hash BLOB NOT NULL,
            answer TEXT NOT NULL,
            created_at INTEGER NOT NULL,
            deleted_at INTEGER,
            UNIQUE (account_id, request_id)))"_s,
        u"CREATE INDEX post_comments_by_post ON post_comments(post_id, seq) WHERE deleted_at IS NULL"_s,
        uR"(CREATE TABLE feed_preferences (
            account_id TEXT PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
            interests TEXT NOT NULL DEFAULT '[]',
            updated_at INTEGER NOT NULL))"_s,
    }, {}};
    return migration;
}

} // namespace kovra::service
