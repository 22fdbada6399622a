/*
 * Returns schema step 4 as a function-local static, built on the first call and shared by every
 * later one. It holds nine statements and an empty after hook, so migrateSchema runs only the
 * statements before recording version 4. Each table is created before the indexes that name it,
 * and work_streams and delivery_jobs are created ahead of the tables that reference them.
 */
#include "db/migrations/migrations.h"

using namespace Qt::StringLiterals;

namespace kovra::service {

// Version 4: performers, working sessions, courier fixes and delivery jobs.
// Professions are kept as a comma-joined list of keys (keys never hold a
// comma); revisions and stream sequence numbers are integers; a fix keeps both
// the time it was taken (observed_at, from the courier's device) and the time
// the service got it (received_at). `mock_allowed` marks accounts that may
// report simulated positions (test and demo couriers).
const Migration &migration0004()
{
    // The database itself enforces several rules here. radius_m must lie within 1000..50000, and
    // transport must be one of four values. The partial unique index lets an account hold only one
    // stream with ended_at NULL, so a second open stream fails until the first gets an ended_at;
    // closed streams are unlimited. delivery_jobs refuses a second row with the same creator_id
    // and client_key, and job_declines keeps one decline per job and account. Deleting an account
    // removes its profile, streams, fixes, created jobs and declines, but only clears assignee_id
    // on jobs assigned to it.
    static const Migration migration{{
        uR"(CREATE TABLE performer_profiles (
            account_id TEXT PRIMARY KEY REFERENCES accounts(id) ON DELETE CASCADE,
            name TEXT NOT NULL,
            description TEXT NOT NULL DEFAULT '',
            professions TEXT NOT NULL,
            district TEXT NOT NULL,
            radius_m INTEGER NOT NULL CHECK (radius_m BETWEEN 1000 AND 50000),
            transport TEXT NOT NULL CHECK (transport IN ('walk', 'bicycle', 'scooter', 'car')),
            published INTEGER NOT NULL DEFAULT 0,
            mock_allowed INTEGER NOT NULL DEFAULT 0,
            revision INTEGER NOT NULL DEFAULT 1,
            created_at INTEGER NOT NULL,
            updated_at INTEGER NOT NULL))"_s,
        uR"(CREATE TABLE work_streams (
            id TEXT PRIMARY KEY,
            account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
            started_at INTEGER NOT NULL,
            ended_at INTEGER,
            last_seq INTEGER NOT NULL DEFAULT 0,
            last_fix_at INTEGER))"_s,
        u"CREATE UNIQUE INDEX work_streams_open ON work_streams(account_id) WHERE ended_at IS NULL"_s,
        uR"(CREATE TABLE courier_fixes (
            seq INTEGER PRIMARY KEY,
            stream_id TEXT NOT NULL REFERENCES work_streams(id) ON DELETE CASCADE,
            account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
            stream_seq INTEGER NOT NULL,
            lat REAL NOT NULL,
            lon REAL NOT NULL,
            accuracy REAL NOT NULL,
            observed_at INTEGER NOT NULL,
            received_at INTEGER NOT NULL,
            mocked INTEGER NOT NULL DEFAULT 0,
            qa INTEGER NOT NULL DEFAULT 0))"_s,
        u"CREATE INDEX courier_fixes_by_account ON courier_fixes(account_id, observed_at)"_s,
        uR"(CREATE TABLE delivery_jobs (
            seq INTEGER PRIMARY KEY,
            id TEXT NOT NULL UNIQUE,
            creator_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
            assignee_id TEXT REFERENCES accounts(id) ON DELETE SET NULL,
            status TEXT NOT NULL CHECK (status IN ('offered', 'accepted', 'on_way', 'picked_up', 'delivered', 'cancelled')),
            revision INTEGER NOT NULL DEFAULT 1,
            client_key TEXT NOT NULL,
            body_hash BLOB NOT NULL,
            pickup_lat REAL NOT NULL,
            pickup_lon REAL NOT NULL,
            dropoff_lat REAL NOT NULL,
            dropoff_lon REAL NOT NULL,
            pickup_address TEXT NOT NULL,
            dropoff_address TEXT NOT NULL,
            pickup_district TEXT NOT NULL,
            dropoff_district TEXT NOT NULL,
            description TEXT NOT NULL DEFAULT '',
            package_type TEXT NOT NULL DEFAULT 'parcel',
            route_mode TEXT NOT NULL DEFAULT 'car',
            accepted_at INTEGER,
            created_at INTEGER NOT NULL,
            updated_at INTEGER NOT NULL,
            UNIQUE (creator_id, client_key)))"_s,
        u"CREATE INDEX delivery_jobs_by_assignee ON delivery_jobs(assignee_id, status)"_s,
        u"CREATE INDEX delivery_jobs_by_status ON delivery_jobs(status)"_s,
        uR"(CREATE TABLE job_declines (
            job_id TEXT NOT NULL REFERENCES delivery_jobs(id) ON DELETE CASCADE,
            account_id TEXT NOT NULL REFERENCES accounts(id) ON DELETE CASCADE,
            PRIMARY KEY (job_id, account_id)))"_s,
    }, {}};
    // The returned reference stays valid for the rest of the program, and the static is
    // initialised once even when the first calls come at the same time.
    return migration;
}

} // namespace kovra::service
