/*
 * Serves the delivery side of the service: a performer's profile and working session, the location
 * fixes sent during a session, and delivery jobs from creation through offering, acceptance and
 * status changes. Handlers read and validate the JSON body, then wrap the store calls and
 * conditional UPDATEs in a Transaction. They answer with a record read back through m_store after
 * commit. Several handlers call endIdleStreams first, so sessions gone quiet are closed before
 * anything about availability is decided. Revisions sent in the body guard profile and job changes
 * against concurrent edits.
 */
#include "performers/performers_api.h"

#include "http/api_error.h"
#include "http/api_router.h"
#include "db/database.h"
#include "http/idempotency.h"
#include "http/json_fields.h"
#include "http/revision.h"
#include "service_context.h"

#include <QJsonArray>

#include <cmath>

using namespace Qt::StringLiterals;

namespace kovra::service {

namespace {

// Text limits are in code points and are checked with codePointCount after trimming.
constexpr int kMaxNameLength = 80;
constexpr int kMaxDescriptionLength = 1000;
constexpr int kMaxAddressLength = 300;
constexpr int kMinAddressLength = 3;

// A number in the body; `code` when it is missing or not a finite number.
double requiredNumber(const QJsonObject &body, QLatin1StringView key, ErrorCode code)
{
    const QJsonValue value = body.value(key);
    // Only JSON numbers pass, so a number sent as text, such as "5", fails with `code`.
    if (!value.isDouble() || !std::isfinite(value.toDouble()))
        fail(400, code);
    return value.toDouble();
}

// A whole number in the body; `code` when it is not one.
qint64 requiredInteger(const QJsonObject &body, QLatin1StringView key, ErrorCode code)
{
    const double value = requiredNumber(body, key, code);
    // 9e15 keeps the value below 2^53 (about 9.007e15), where every whole double is exact, so the
    // cast loses nothing. For example, 12.5 fails as not whole, and 1e16 fails as too large.
    if (value != std::floor(value) || std::abs(value) > 9e15)
        fail(400, code);
    return qint64(value);
}

bool validCoordinate(double lat, double lon)
{
    // The bounds are inclusive: a latitude of 90 or a longitude of -180 passes, while 90.0001
    // fails.
    return lat >= -90 && lat <= 90 && lon >= -180 && lon <= 180;
}

// Who may move a job where: the assignee steps it forward and may give it up
// before the parcel is picked up; the creator may call it off until then.
bool allowed(bool creator, bool assignee, const QString &from, const QString &to)
{
    // The assignee moves one step per call (accepted, on_way, picked_up, delivered). A request
    // from accepted straight to delivered is refused.
    if (assignee) {
        if ((from == "accepted"_L1 && to == "on_way"_L1) || (from == "on_way"_L1 && to == "picked_up"_L1)
            || (from == "picked_up"_L1 && to == "delivered"_L1))
            return true;
        if (to == "cancelled"_L1 && (from == "accepted"_L1 || from == "on_way"_L1))
            return true;
    }
    // The creator may cancel while the job is offered, accepted or on_way. Once it is picked_up,
    // nobody can cancel it.
    if (creator && to == "cancelled"_L1
        && (from == "offered"_L1 || from == "accepted"_L1 || from == "on_way"_L1))
        return true;
    return false;
}

// Offers give the trip's length to the nearest 100 m, never a point.
qint64 roundedDistance(double metres)
{
    // For example, 1234 m gives llround(12.34) = 12, so 1200; 1250 m gives 1300, since llround
    // rounds halves away from zero.
    return qint64(std::llround(metres / 100.0)) * 100;
}

} // namespace

PerformersApi::PerformersApi(ServiceContext &context) : m_context(context), m_db(context.db), m_store(context) {}

void PerformersApi::addRoutes(ApiRouter &router)
{
    using enum Permission;
    // Every route needs only a signed-in caller. Ownership of profiles and jobs comes from
    // caller.accountId inside each handler.
    router.add({Method::Get, u"performers/me"_s, SignedIn}, this, &PerformersApi::me);
    router.add({Method::Post, u"performers/me"_s, SignedIn}, this, &PerformersApi::saveProfile);
    router.add({Method::Post, u"performers/me/work"_s, SignedIn}, this, &PerformersApi::work);
    router.add({Method::Post, u"performers/me/location"_s, SignedIn}, this, &PerformersApi::location);
    router.add({Method::Get, u"performers/search"_s, SignedIn}, this, &PerformersApi::search);
    router.add({Method::Get, u"performers/offers"_s, SignedIn}, this, &PerformersApi::offers);
    router.add({Method::Get, u"performers/jobs"_s, SignedIn}, this, &PerformersApi::jobs);
    router.add({Method::Post, u"performers/jobs"_s, SignedIn}, this, &PerformersApi::createJob);
    // A job belongs to its two parties, not to an object: the handlers
    // answer "job_not_found" to anybody else.
    router.add({Method::Get, u"performers/jobs/{job}"_s, SignedIn}, this, &PerformersApi::job);
    router.add({Method::Get, u"performers/jobs/{job}/tracking"_s, SignedIn}, this, &PerformersApi::tracking);
    router.add({Method::Post, u"performers/jobs/{job}/accept"_s, SignedIn}, this, &PerformersApi::accept);
    router.add({Method::Post, u"performers/jobs/{job}/decline"_s, SignedIn}, this, &PerformersApi::decline);
    router.add({Method::Post, u"performers/jobs/{job}/transition"_s, SignedIn}, this, &PerformersApi::transition);
}

QCoro::Task<ApiReply> PerformersApi::me(RequestContext request)
{
    const qint64 now = m_context.now();
    // Sessions past their idle limit are closed before the profile record is built.
    m_store.endIdleStreams(now);
    co_return ApiReply{200, QJsonObject{{u"profile"_s, m_store.profileRecord(request.caller.accountId, now)}}};
}

QCoro::Task<ApiReply> PerformersApi::saveProfile(RequestContext request)
{
    const QJsonObject &body = request.body;
    PerformerProfile profile;
    // requiredText fails when the name is missing; it is trimmed before its length is checked.
    profile.name = requiredText(body, "name"_L1).trimmed();
    profile.description = optionalText(body, "description"_L1).value_or(QString()).trimmed();
    if (codePointCount(profile.name) > kMaxNameLength || codePointCount(profile.description) > kMaxDescriptionLength)
        fail(400, Errors::invalidText);
    const QJsonValue professions = body.value("professions"_L1);
    if (!professions.isArray())
        fail(400, Errors::invalidProfessions);
    // Each profession must be a known key and appear once. For example, ["courier", "courier"]
    // fails on the second entry.
    for (const QJsonValue &key : professions.toArray()) {
        if (!key.isString() || !delivery::professions().contains(key.toString())
            || profile.professions.contains(key.toString()))
            fail(400, Errors::invalidProfessions);
        profile.professions.append(key.toString());
    }
    // At least one profession is required.
    if (profile.professions.isEmpty())
        fail(400, Errors::invalidProfessions);
    profile.district = requiredText(body, "district"_L1);
    if (!delivery::districts().contains(profile.district))
        fail(400, Errors::invalidRequest);
    const qint64 radius = requiredInteger(body, "radius_m"_L1, Errors::invalidRadius);
    // The radius must be a whole number inside the delivery limits before it is narrowed to int.
    if (radius < delivery::kMinRadiusM || radius > delivery::kMaxRadiusM)
        fail(400, Errors::invalidRadius);
    profile.radiusM = int(radius);
    profile.transport = requiredText(body, "transport"_L1);
    if (!delivery::transports().contains(profile.transport))
        fail(400, Errors::invalidRequest);
    const std::optional<bool> published = optionalBool(body, "published"_L1);
    if (!published)
        fail(400, Errors::invalidRequest);
    profile.published = *published;

    const QString &accountId = request.caller.accountId;
    const qint64 now = m_context.now();
    // The revision check, the save and any session end commit together.
    Transaction transaction(m_db);
    // A first save has nothing to match. Later saves must send the current revision, or they fail
    // with performerStale.
    if (m_store.hasProfile(accountId))
        requireRevision(body, m_store.profileRevision(accountId), Errors::performerStale);
    m_store.saveProfile(accountId, profile, now);
    // A profile that can no longer take deliveries has no working session.
    if (!m_store.isCourier(profile)) {
        const QString stream = m_store.openStream(accountId);
        // An empty id means no session is open, so there is nothing to end.
        if (!stream.isEmpty())
            m_store.endStream(stream, now);
    }
    transaction.commit();
    // The reply is read back after commit.
    co_return ApiReply{200, QJsonObject{{u"profile"_s, m_store.profileRecord(accountId, now)}}};
}

QCoro::Task<ApiReply> PerformersApi::search(RequestContext request)
{
    // Lists every published profile, not only the caller's.
    Q_UNUSED(request)
    const qint64 now = m_context.now();
    m_store.endIdleStreams(now);
    QSqlQuery rows = m_db.run(u"SELECT account_id, name, professions, district, description FROM performer_profiles"
                              " WHERE published = 1 ORDER BY updated_at DESC, account_id"_s);
    QJsonArray profiles;
    while (rows.next()) {
        const QString accountId = rows.value(0).toString();
        // The account id is used only for these checks and is not put in the reply.
        const bool busy = m_store.hasActiveJob(accountId);
        // Professions are stored as comma-separated text. SkipEmptyParts drops empty pieces, so an
        // empty column gives an empty list.
        const QStringList professions = rows.value(2).toString().split(u',', Qt::SkipEmptyParts);
        // Available means not busy, listing courier, and having a fix that freshFix still accepts.
        const bool available =
            !busy && professions.contains(u"courier"_s) && m_store.freshFix(accountId, now).has_value();
        profiles.append(QJsonObject{{u"name"_s, rows.value(1).toString()},
                                    {u"professions"_s, QJsonArray::fromStringList(professions)},
                                    {u"district"_s, rows.value(3).toString()},
                                    {u"busy"_s, busy},
                                    {u"available"_s, available},
                                    {u"description"_s, rows.value(4).toString()}});
    }
    co_return ApiReply{200, QJsonObject{{u"profiles"_s, profiles}}};
}

QCoro::Task<ApiReply> PerformersApi::jobs(RequestContext request)
{
    const QString &accountId = request.caller.accountId;
    // Returns the caller's 100 most recently updated jobs, as creator or as assignee; seq breaks
    // ties in updated_at.
    QSqlQuery rows = m_db.run(u"SELECT id FROM delivery_jobs WHERE creator_id = ? OR assignee_id = ?"
                              " ORDER BY updated_at DESC, seq DESC LIMIT 100"_s,
                              {accountId, accountId});
    // All ids are read first, then each record is built by jobRecord; a job for which it gives
    // nothing is left out.
    QStringList ids;
    while (rows.next())
        ids.append(rows.value(0).toString());
    QJsonArray list;
    for (const QString &id : ids) {
        if (const std::optional<QJsonObject> record = m_store.jobRecord(id, accountId))
            list.append(*record);
    }
    co_return ApiReply{200, QJsonObject{{u"jobs"_s, list}}};
}

// Decides whether an offered job reaches this account. The account needs a courier profile, no
// active job and a fresh fix. The job must still be offered, not its own, and not declined by the
// account, and its pickup must lie within the profile's radius of the fix. For example, with
// radiusM 3000, a pickup 2800 m away is offered and one 3200 m away is not.
bool PerformersApi::offeredTo(const QString &jobId, const QString &accountId, qint64 now)
{
    const std::optional<PerformerProfile> profile = m_store.profile(accountId);
    if (!m_store.isCourier(profile) || m_store.hasActiveJob(accountId))
        return false;
    const std::optional<CourierFix> fix = m_store.freshFix(accountId, now);
    if (!fix)
        return false;
    QSqlQuery row = m_db.run(u"SELECT pickup_lat, pickup_lon FROM delivery_jobs j WHERE j.id = ?"
                             " AND j.status = 'offered' AND j.creator_id <> ?"
                             " AND NOT EXISTS (SELECT 1 FROM job_declines d WHERE d.job_id = j.id AND d.account_id = ?)"_s,
                             {jobId, accountId, accountId});
    if (!row.next())
        return false;
    return delivery::distanceM(fix->lat, fix->lon, row.value(0).toDouble(), row.value(1).toDouble())
           <= profile->radiusM;
}

QCoro::Task<ApiReply> PerformersApi::offers(RequestContext request)
{
    const QString &accountId = request.caller.accountId;
    const qint64 now = m_context.now();
    m_store.endIdleStreams(now);
    // Takes the 200 newest offered jobs not created by the caller, then filters them through
    // offeredTo one by one.
    QSqlQuery rows = m_db.run(u"SELECT id, pickup_district, dropoff_district, pickup_lat, pickup_lon, dropoff_lat,"
                              " dropoff_lon FROM delivery_jobs WHERE status = 'offered' AND creator_id <> ?"
                              " ORDER BY seq DESC LIMIT 200"_s,
                              {accountId});
    // Each reply entry is built before filtering, and its id is kept beside it for offeredTo.
    struct Candidate
    {
        QString id;
        QJsonObject offer;
    };
    QList<Candidate> candidates;
    while (rows.next()) {
        // The trip is measured from pickup to dropoff. Only its rounded length and the districts
        // go out, never the coordinates.
        const double trip = delivery::distanceM(rows.value(3).toDouble(), rows.value(4).toDouble(),
                                                rows.value(5).toDouble(), rows.value(6).toDouble());
        candidates.append({rows.value(0).toString(),
                           QJsonObject{{u"id"_s, rows.value(0).toString()},
                                       {u"pickup_district"_s, rows.value(1).toString()},
                                       {u"dropoff_district"_s, rows.value(2).toString()},
                                       {u"approx_distance_m"_s, roundedDistance(trip)}}});
    }
    QJsonArray list;
    for (const Candidate &candidate : candidates) {
        if (offeredTo(candidate.id, accountId, now))
            list.append(candidate.offer);
    }
    co_return ApiReply{200, QJsonObject{{u"offers"_s, list}}};
}

QCoro::Task<ApiReply> PerformersApi::createJob(RequestContext request)
{
    const QJsonObject &body = request.body;
    const QString &accountId = request.caller.accountId;
    // The client's key identifies retries of this create request.
    const IdempotencyKey clientKey = IdempotencyKey::read(body);

    // A retry of a created job gets the same answer, before any other check.
    QSqlQuery known = m_db.run(u"SELECT id, body_hash FROM delivery_jobs WHERE creator_id = ? AND client_key = ?"_s,
                               {accountId, clientKey.key()});
    if (known.next()) {
        // requireSameBody compares the stored body hash with this request's; the stored job is
        // answered only when that check passes.
        clientKey.requireSameBody(known.value(1).toByteArray());
        co_return ApiReply{200, QJsonObject{{u"job"_s, *m_store.jobRecord(known.value(0).toString(), accountId)}}};
    }

    JobFields job;
    job.pickupLat = requiredNumber(body, "pickup_lat"_L1, Errors::invalidCoordinates);
    job.pickupLon = requiredNumber(body, "pickup_lon"_L1, Errors::invalidCoordinates);
    job.dropoffLat = requiredNumber(body, "dropoff_lat"_L1, Errors::invalidCoordinates);
    job.dropoffLon = requiredNumber(body, "dropoff_lon"_L1, Errors::invalidCoordinates);
    if (!validCoordinate(job.pickupLat, job.pickupLon) || !validCoordinate(job.dropoffLat, job.dropoffLon))
        fail(400, Errors::invalidCoordinates);
    // Addresses are trimmed and then need 3 to 300 code points. For example, "  ab " trims to
    // "ab", which is 2 code points and fails with addressRequired.
    job.pickupAddress = requiredText(body, "pickup_address"_L1, Errors::addressRequired).trimmed();
    job.dropoffAddress = requiredText(body, "dropoff_address"_L1, Errors::addressRequired).trimmed();
    if (codePointCount(job.pickupAddress) < kMinAddressLength || codePointCount(job.dropoffAddress) < kMinAddressLength)
        fail(400, Errors::addressRequired);
    job.description = optionalText(body, "description"_L1).value_or(QString()).trimmed();
    if (codePointCount(job.pickupAddress) > kMaxAddressLength || codePointCount(job.dropoffAddress) > kMaxAddressLength
        || codePointCount(job.description) > kMaxDescriptionLength)
        fail(400, Errors::invalidText);
    job.pickupDistrict = requiredText(body, "pickup_district"_L1);
    job.dropoffDistrict = requiredText(body, "dropoff_district"_L1);
    if (!delivery::districts().contains(job.pickupDistrict) || !delivery::districts().contains(job.dropoffDistrict))
        fail(400, Errors::invalidRequest);
    // package_type defaults to parcel, and parcel is the only value accepted.
    job.packageType = optionalText(body, "package_type"_L1).value_or(u"parcel"_s);
    if (job.packageType != "parcel"_L1)
        fail(400, Errors::invalidRequest);
    // route_mode defaults to car and must be one of delivery::routeModes.
    job.routeMode = optionalText(body, "route_mode"_L1).value_or(u"car"_s);
    if (!delivery::routeModes().contains(job.routeMode))
        fail(400, Errors::invalidRouteMode);
    // The straight distance from pickup to dropoff must not exceed delivery::kMaxTripM.
    if (delivery::distanceM(job.pickupLat, job.pickupLon, job.dropoffLat, job.dropoffLon) > delivery::kMaxTripM)
        fail(400, Errors::tripTooFar);

    Transaction transaction(m_db);
    // The job starts offered, with no assignee, and stores the key and body hash for later
    // retries.
    const QString id = m_store.insertJob(accountId, clientKey.key(), clientKey.bodyHash(), job, u"offered"_s, QString(), m_context.now());
    transaction.commit();
    co_return ApiReply{200, QJsonObject{{u"job"_s, *m_store.jobRecord(id, accountId)}}};
}

QCoro::Task<ApiReply> PerformersApi::job(RequestContext request)
{
    // jobRecord is given the caller's id, and when it gives nothing the answer is 404.
    const std::optional<QJsonObject> record = m_store.jobRecord(request.param(u"job"_s), request.caller.accountId);
    if (!record)
        fail(404, Errors::jobNotFound);
    co_return ApiReply{200, QJsonObject{{u"job"_s, *record}}};
}

QCoro::Task<ApiReply> PerformersApi::tracking(RequestContext request)
{
    const QString jobId = request.param(u"job"_s);
    const QString &accountId = request.caller.accountId;
    // The party test in the WHERE clause makes a stranger's request look like a missing job.
    QSqlQuery row = m_db.run(u"SELECT status, assignee_id, accepted_at FROM delivery_jobs"
                             " WHERE id = ? AND (creator_id = ? OR assignee_id = ?)"_s,
                             {jobId, accountId, accountId});
    if (!row.next())
        fail(404, Errors::jobNotFound);
    // The location stays null when the job is not under way, has no assignee, or has no fix since
    // acceptance.
    QJsonValue location = QJsonValue::Null;
    // The courier's position belongs to the delivery only while it is under
    // way, and only fixes sent since acceptance.
    if (delivery::activeStatuses().contains(row.value(0).toString()) && !row.value(1).isNull()) {
        // Reads the assignee's last fix at or after accepted_at, so points from before the job are
        // never shown.
        const std::optional<CourierFix> fix = m_store.lastFix(row.value(1).toString(), row.value(2).toLongLong());
        if (fix) {
            location = QJsonObject{{u"lat"_s, fix->lat},
                                   {u"lon"_s, fix->lon},
                                   {u"accuracy"_s, fix->accuracy},
                                   {u"observed_at"_s, fix->observedAt},
                                   {u"qa"_s, fix->qa ? 1 : 0}};
        }
    }
    co_return ApiReply{200, QJsonObject{{u"location"_s, location}}};
}

QCoro::Task<ApiReply> PerformersApi::accept(RequestContext request)
{
    const QString jobId = request.param(u"job"_s);
    const QString &accountId = request.caller.accountId;
    const qint64 now = m_context.now();
    // The checks and the conditional update run in one transaction.
    Transaction transaction(m_db);
    QSqlQuery row = m_db.run(u"SELECT status, creator_id FROM delivery_jobs WHERE id = ?"_s, {jobId});
    // Nobody is ever offered a job of their own.
    if (!row.next() || row.value(1).toString() == accountId)
        fail(404, Errors::jobNotFound);
    const QString status = row.value(0).toString();
    if (status != "offered"_L1)
        fail(409, status == "cancelled"_L1 ? Errors::jobNotFound : Errors::jobTaken);
    if (!m_store.isCourier(m_store.profile(accountId)))
        fail(409, Errors::courierProfileRequired);
    if (m_store.hasActiveJob(accountId))
        fail(409, Errors::activeJob);
    // offeredTo repeats the radius, fresh-fix and decline checks. A job the caller declined, or
    // one whose pickup is out of range, is answered as not found.
    if (!offeredTo(jobId, accountId, now))
        fail(404, Errors::jobNotFound);
    // The state in the condition makes the first accept the only one.
    QSqlQuery update = m_db.run(u"UPDATE delivery_jobs SET status = 'accepted', assignee_id = ?, accepted_at = ?,"
                                " revision = revision + 1, updated_at = ? WHERE id = ? AND status = 'offered'"_s,
                                {accountId, now, now, jobId});
    // Zero rows means another accept changed the status first.
    if (update.numRowsAffected() != 1)
        fail(409, Errors::jobTaken);
    transaction.commit();
    co_return ApiReply{200, QJsonObject{{u"job"_s, *m_store.jobRecord(jobId, accountId)}}};
}

QCoro::Task<ApiReply> PerformersApi::decline(RequestContext request)
{
    const QString jobId = request.param(u"job"_s);
    const QString &accountId = request.caller.accountId;
    // Only offered jobs the caller did not create can be declined.
    QSqlQuery row = m_db.run(u"SELECT 1 FROM delivery_jobs WHERE id = ? AND status = 'offered' AND creator_id <> ?"_s,
                             {jobId, accountId});
    if (!row.next())
        fail(404, Errors::jobNotFound);
    // OR IGNORE makes a conflicting insert a no-op, so a repeated decline still answers 200.
    m_db.run(u"INSERT OR IGNORE INTO job_declines (job_id, account_id) VALUES (?, ?)"_s, {jobId, accountId});
    co_return ApiReply{200, QJsonObject{}};
}

QCoro::Task<ApiReply> PerformersApi::transition(RequestContext request)
{
    const QString jobId = request.param(u"job"_s);
    const QString &accountId = request.caller.accountId;
    // The target status is checked only by allowed; an unknown value gets invalidTransition.
    const QString target = requiredText(request.body, "status"_L1);
    const qint64 now = m_context.now();

    Transaction transaction(m_db);
    QSqlQuery row = m_db.run(u"SELECT status, revision, creator_id, assignee_id, pickup_lat, pickup_lon"
                             " FROM delivery_jobs WHERE id = ? AND (creator_id = ? OR assignee_id = ?)"_s,
                             {jobId, accountId, accountId});
    if (!row.next())
        fail(404, Errors::jobNotFound);
    const QString from = row.value(0).toString();
    // The revision in the body must equal the stored one, or the request fails with jobStale.
    requireRevision(request.body, row.value(1).toLongLong(), Errors::jobStale);
    const bool creator = row.value(2).toString() == accountId;
    // assignee_id is null before acceptance, so only the creator rule can apply then.
    const bool assignee = !row.value(3).isNull() && row.value(3).toString() == accountId;
    if (!allowed(creator, assignee, from, target))
        fail(409, Errors::invalidTransition);
    // Picking up needs a fresh fix from the caller, no less accurate than kPickupAccuracyM and
    // within kPickupNearM of the pickup point.
    if (target == "picked_up"_L1) {
        const std::optional<CourierFix> fix = m_store.freshFix(accountId, now);
        if (!fix || fix->accuracy > delivery::kPickupAccuracyM
            || delivery::distanceM(fix->lat, fix->lon, row.value(4).toDouble(), row.value(5).toDouble())
                   > delivery::kPickupNearM)
            fail(409, Errors::freshLocationRequired);
    }
    // The UPDATE repeats the status and revision read earlier. If another change landed in
    // between, no row matches.
    QSqlQuery update = m_db.run(u"UPDATE delivery_jobs SET status = ?, revision = revision + 1, updated_at = ?"
                                " WHERE id = ? AND status = ? AND revision = ?"_s,
                                {target, now, jobId, from, row.value(1)});
    if (update.numRowsAffected() != 1)
        fail(409, Errors::jobStale);
    transaction.commit();
    co_return ApiReply{200, QJsonObject{{u"job"_s, *m_store.jobRecord(jobId, accountId)}}};
}

QCoro::Task<ApiReply> PerformersApi::work(RequestContext request)
{
    const QJsonObject &body = request.body;
    const QString &accountId = request.caller.accountId;
    const std::optional<bool> enabled = optionalBool(body, "enabled"_L1);
    if (!enabled)
        fail(400, Errors::invalidRequest);
    const qint64 now = m_context.now();

    Transaction transaction(m_db);
    // Idle sessions are closed first, so openStream below reflects only live sessions.
    m_store.endIdleStreams(now);
    if (!m_store.hasProfile(accountId))
        fail(409, Errors::courierProfileRequired);
    // A revision is required even when only the session changes.
    requireRevision(body, m_store.profileRevision(accountId), Errors::performerStale);
    if (*enabled) {
        if (!m_store.isCourier(m_store.profile(accountId)))
            fail(409, Errors::courierProfileRequired);
        m_store.startStream(accountId, now);
    } else {
        // Ending a session requires naming the open one. A request naming an earlier session gets
        // workSessionChanged and closes nothing.
        const QString stream = optionalText(body, "stream"_L1).value_or(QString());
        if (stream.isEmpty() || stream != m_store.openStream(accountId))
            fail(409, Errors::workSessionChanged);
        m_store.endStream(stream, now);
    }
    // The revision rises after either change, so clients holding the old one must re-read before
    // their next profile or work request.
    m_store.bumpRevision(accountId, now);
    transaction.commit();
    co_return ApiReply{200, QJsonObject{{u"profile"_s, m_store.profileRecord(accountId, now)}}};
}

QCoro::Task<ApiReply> PerformersApi::location(RequestContext request)
{
    const QJsonObject &body = request.body;
    const QString &accountId = request.caller.accountId;
    const QString stream = requiredText(body, "stream"_L1);
    const qint64 seq = requiredInteger(body, "seq"_L1, Errors::invalidRequest);
    CourierFix fix;
    fix.lat = requiredNumber(body, "lat"_L1, Errors::invalidCoordinates);
    fix.lon = requiredNumber(body, "lon"_L1, Errors::invalidCoordinates);
    fix.accuracy = requiredNumber(body, "accuracy"_L1, Errors::invalidCoordinates);
    fix.observedAt = requiredInteger(body, "observed_at"_L1, Errors::invalidRequest);
    // mocked defaults to false when the body leaves it out.
    const bool mocked = optionalBool(body, "mocked"_L1).value_or(false);
    // Accuracy must not be negative; zero passes.
    if (!validCoordinate(fix.lat, fix.lon) || fix.accuracy < 0)
        fail(400, Errors::invalidCoordinates);
    const qint64 now = m_context.now();

    Transaction transaction(m_db);
    m_store.endIdleStreams(now);
    const std::optional<PerformerProfile> profile = m_store.profile(accountId);
    if (!m_store.isCourier(profile))
        fail(409, Errors::courierProfileRequired);
    // Fixes are accepted only for the session currently open.
    if (stream != m_store.openStream(accountId))
        fail(409, Errors::workSessionChanged);
    // Mocked fixes are refused unless the profile has mockAllowed.
    if (mocked && !profile->mockAllowed)
        fail(403, Errors::mockLocationRejected);
    // A fix exactly kFreshFixMs old is refused, since the test is >=. One exactly
    // kFutureToleranceMs ahead of the server clock is still accepted, since the test is >.
    if (now - fix.observedAt >= delivery::kFreshFixMs || fix.observedAt - now > delivery::kFutureToleranceMs)
        fail(409, Errors::locationStale);
    // A repeated or older sequence number is a late copy of a sent point.
    if (seq <= m_store.lastSeq(stream))
        fail(409, Errors::locationStale);
    // The fix is stored with the server time beside the device time.
    m_store.addFix(stream, accountId, seq, fix, mocked, now);
    // The reply tells the client whether the courier currently holds an active job.
    const bool activeJob = m_store.hasActiveJob(accountId);
    transaction.commit();
    co_return ApiReply{200, QJsonObject{{u"active_job"_s, activeJob}}};
}

} // namespace kovra::service
