#pragma once

namespace kovra::service {

class Database;

// The schema version this build writes (PRAGMA user_version).
inline constexpr int kSchemaVersion = 11;

// Brings the database up to kSchemaVersion, one version step per transaction.
// Throws DatabaseError for a file written by a newer service.
void migrateSchema(Database &db);

} // namespace kovra::service
