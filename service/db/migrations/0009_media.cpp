#include "db/migrations/migrations.h"

using namespace Qt::StringLiterals;

namespace kovra::service {

// Uploaded files and what they became. An asset is received into the data
// folder, prepared by the worker ("preparing" until then), and only then may
// it be attached: an object's logo, a product's main photo (later also post
// media). The prepared file and its poster are named in the row; the bytes
// count towards the storage limit.
const Migration &migration0009()
{
    static const Migration migration{{
        uR"(CREATE TABLE media_assets (
            seq INTEGER PRIMARY KEY,
            id TEXT NOT NULL UNIQUE,
            object_id TEXT NOT NULL REFERENCES objects(id) ON DELETE CASCADE,
            product_id TEXT REFERENCES products(id) ON DELETE SET NULL,
            account_id TEXT REFERENCES accounts(id) ON DELETE SET NULL,
            purpose TEXT NOT NULL CHECK (purpose IN ('photo', 'video', 'logo', 'cover')),
            status TEXT NOT NULL CHECK (status IN ('preparing', 'ready', 'failed')),
            error TEXT,
            upload_name TEXT,
            upload_bytes INTEGER NOT NULL DEFAULT 0,
            file_name TEXT,
            poster_name TEXT,
            content_type TEXT,
            stored_bytes INTEGER NOT NULL DEFAULT 0,
            width INTEGER NOT NULL DEFAULT 0,
            height INTEGER NOT NULL DEFAULT 0,
            duration_ms INTEGER NOT NULL DEFAULT 0,
            created_at INTEGER NOT NULL,
            prepared_at INTEGER))"_s,
        u"CREATE INDEX media_assets_by_account ON media_assets(account_id, created_at)"_s,
        u"CREATE INDEX media_assets_by_status ON media_assets(status)"_s,
        u"CREATE UNIQUE INDEX media_assets_by_file ON media_assets(file_name) WHERE file_name IS NOT NULL"_s,
        u"CREATE UNIQUE INDEX media_assets_by_poster ON media_assets(poster_name) WHERE poster_name IS NOT NULL"_s,
        u"ALTER TABLE objects ADD COLUMN logo_id TEXT REFERENCES media_assets(id) ON DELETE SET NULL"_s,
        u"ALTER TABLE products ADD COLUMN photo_id TEXT REFERENCES media_assets(id) ON DELETE SET NULL"_s,
    }, {}};
    return migration;
}

} // namespace kovra::service
