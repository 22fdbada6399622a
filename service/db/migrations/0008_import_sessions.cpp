#include "db/migrations/migrations.h"

using namespace Qt::StringLiterals;

namespace kovra::service {

// Spreadsheet imports between the upload and the confirmation: the rows read
// from the file, the choices of the last preview the account was shown with
// the digest of the live data that preview relied on, and once applied the
// digest of the confirming request and its answer, so that a repeat after a
// lost answer gets the same answer.
const Migration &migration0008()
{
    static const Migration migration{{
        uR"(CREATE TABLE import_sessions (
            id TEXT PRIMARY KEY,
            object_id TEXT NOT NULL REFERENCES objects(id) ON DELETE CASCADE,
            account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
            mode TEXT NOT NULL CHECK (mode IN ('cards', 'receipt', 'shipment')),
            rows TEXT NOT NULL,
            choices TEXT NOT NULL,
            digest BLOB NOT NULL,
            created_at INTEGER NOT NULL,
            expires_at INTEGER NOT NULL,
            applied_at INTEGER,
            confirm_hash BLOB,
            result TEXT))"_s,
        u"CREATE INDEX import_sessions_by_expiry ON import_sessions(expires_at)"_s,
    }, {}};
    return migration;
}

} // namespace kovra::service
