#include "db/migrations/migrations.h"

using namespace Qt::StringLiterals;

namespace kovra::service {

// Version 7: what selling needs beside the catalogue. A shop's automatic
// pricing rules, one row per object once they have been saved (no row: never
// configured); rates are kept in hundredths of a percent, and the revision
// rises with every save so that two editors cannot overwrite each other.
// Writes that a client may repeat after a lost answer (publishing, applying
// computed prices) keep their key, the digest of the request and the answer
// given, per object and kind of write.
const Migration &migration0007()
{
    static const Migration migration{{
        uR"(CREATE TABLE pricing_settings (
            object_id TEXT PRIMARY KEY REFERENCES objects(id) ON DELETE CASCADE,
            enabled INTEGER NOT NULL DEFAULT 0,
            markup_bps INTEGER NOT NULL CHECK (markup_bps BETWEEN 0 AND 1000000),
            tax_bps INTEGER NOT NULL CHECK (tax_bps BETWEEN 0 AND 10000),
            tax_name TEXT NOT NULL DEFAULT '',
            revision INTEGER NOT NULL CHECK (revision > 0),
            updated_by TEXT REFERENCES accounts(id) ON DELETE SET NULL,
            updated_at INTEGER NOT NULL))"_s,
        uR"(CREATE TABLE idempotent_answers (
            object_id TEXT NOT NULL REFERENCES objects(id) ON DELETE CASCADE,
            scope TEXT NOT NULL,
            client_key TEXT NOT NULL,
            request_hash BLOB NOT NULL,
            answer TEXT NOT NULL,
            created_at INTEGER NOT NULL,
            PRIMARY KEY (object_id, scope, client_key)))"_s,
    }, {}};
    return migration;
}

} // namespace kovra::service
