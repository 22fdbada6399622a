/*
 * Implements the delivery service's SQL layer over the shared Database: performer profiles,
 * working sessions (work_streams) with their courier fixes, and delivery jobs, plus the fixed
 * value lists and distance helper in the delivery namespace. Routes read a profile with profile or
 * profileRecord and write it with saveProfile, which chooses between insert and update by checking
 * hasProfile first. A session is opened by startStream and fed by addFix, which also stamps the
 * stream's last sequence and fix time. It is closed by endStream, or by endIdleStreams once it
 * goes silent. freshFix and lastFix read fixes back, and jobRecord returns a job only to its
 * creator or assignee.
 */
#include "performers/performers_store.h"

#include "auth/accounts.h"
#include "db/database.h"
#include "service_context.h"

#include <QJsonArray>

#include <cmath>

using namespace Qt::StringLiterals;

namespace kovra::service {

// Holds a reference to the context's database, so the context must outlive the store; no query
// runs here.
PerformersStore::PerformersStore(ServiceContext &context) : m_db(context.db) {}

namespace delivery {

const QStringList &professions()
{
    // Each list is a function-local static, built on the first call and shared by reference
    // afterwards; callers get the literals in the order written.
    static const QStringList list = {u"courier"_s, u"plumber"_s, u"electrician"_s, u"hairdresser"_s};
    return list;
}

const QStringList &transports()
{
    static const QStringList list = {u"walk"_s, u"bicycle"_s, u"scooter"_s, u"car"_s};
    return list;
}

const QStringList &districts()
{
    static const QStringList list = {u"Бишкек"_s, u"Ленинский"_s, u"Октябрьский"_s, u"Первомайский"_s,
                                     u"Свердловский"_s};
    return list;
}

const QStringList &routeModes()
{
    static const QStringList list = {u"walk"_s, u"bicycle"_s, u"car"_s};
    return list;
}

const QStringList &activeStatuses()
{
    // hasActiveJob repeats these three statuses in its SQL, so a change here must be made there as
    // well.
    static const QStringList list = {u"accepted"_s, u"on_way"_s, u"picked_up"_s};
    return list;
}

double distanceM(double lat1, double lon1, double lat2, double lon2)
{
    constexpr double kEarthRadiusM = 6371008.8;
    constexpr double kRad = M_PI / 180.0;
    const double dLat = (lat2 - lat1) * kRad;
    const double dLon = (lon2 - lon1) * kRad;
    // Haversine term. For two points one degree of latitude apart on the same meridian, dLat is
    // about 0.017453 rad, a is about 7.615e-5, and the result comes to about 111,195 m.
    const double a = std::sin(dLat / 2) * std::sin(dLat / 2)
                     + std::cos(lat1 * kRad) * std::cos(lat2 * kRad) * std::sin(dLon / 2) * std::sin(dLon / 2);
    // Clamping to 1 keeps asin defined when rounding pushes sqrt(a) just above 1 for nearly
    // antipodal points.
    return 2 * kEarthRadiusM * std::asin(std::min(1.0, std::sqrt(a)));
}

} // namespace delivery

void PerformersStore::endIdleStreams(qint64 now)
{
    // A session with no fix yet ages from its start. With now = 1,000,000 ms the cutoff is
    // 400,000: a session started at 300,000 without fixes ends, while one whose last fix arrived
    // at 500,000 stays open.
    m_db.run(u"UPDATE work_streams SET ended_at = ? WHERE ended_at IS NULL"
             " AND COALESCE(last_fix_at, started_at) < ?"_s,
             {now, now - delivery::kIdleStreamMs});
}

bool PerformersStore::hasProfile(const QString &accountId)
{
    // Relies on scalar returning an invalid value when no row matches; the selected constant
    // itself is not used.
    return m_db.scalar(u"SELECT 1 FROM performer_profiles WHERE account_id = ?"_s, {accountId}).isValid();
}

std::optional<PerformerProfile> PerformersStore::profile(const QString &accountId)
{
    QSqlQuery row = m_db.run(u"SELECT name, description, professions, district, radius_m, transport, published,"
                             " mock_allowed FROM performer_profiles WHERE account_id = ?"_s,
                             {accountId});
    if (!row.next())
        return std::nullopt;
    PerformerProfile profile;
    profile.name = row.value(0).toString();
    profile.description = row.value(1).toString();
    // Professions are stored joined with commas by saveProfile; SkipEmptyParts turns an empty
    // column into an empty list rather than a list holding one empty name.
    profile.professions = row.value(2).toString().split(u',', Qt::SkipEmptyParts);
    profile.district = row.value(3).toString();
    profile.radiusM = row.value(4).toInt();
    profile.transport = row.value(5).toString();
    profile.published = row.value(6).toBool();
    profile.mockAllowed = row.value(7).toBool();
    return profile;
}

qint64 PerformersStore::profileRevision(const QString &accountId)
{
    // An account without a profile reads as revision 0.
    return m_db.scalar(u"SELECT revision FROM performer_profiles WHERE account_id = ?"_s, {accountId}).toLongLong();
}

QJsonValue PerformersStore::profileRecord(const QString &accountId, qint64 now)
{
    Q_UNUSED(now)
    const std::optional<PerformerProfile> found = profile(accountId);
    if (!found)
        return QJsonValue::Null;
    // mock_allowed is kept out of the record; the stream id is added only while a session is open.
    QJsonObject record{{u"name"_s, found->name},
                       {u"description"_s, found->description},
                       {u"professions"_s, QJsonArray::fromStringList(found->professions)},
                       {u"district"_s, found->district},
                       {u"radius_m"_s, found->radiusM},
                       {u"transport"_s, found->transport},
                       {u"published"_s, found->published},
                       // Opaque to the client: it only echoes it back.
                       {u"revision"_s, QString::number(profileRevision(accountId))}};
    const QString stream = openStream(accountId);
    if (!stream.isEmpty())
        record.insert(u"stream"_s, stream);
    return record;
}

void PerformersStore::saveProfile(const QString &accountId, const PerformerProfile &profile, qint64 now)
{
    const QVariantList values = {profile.name,     profile.description, profile.professions.join(u','),
                                 profile.district, profile.radiusM,     profile.transport,
                                 profile.published ? 1 : 0};
    // Both statements take the first seven values in the same order, so their column lists must
    // keep that order. mock_allowed is written only on insert; an update leaves the stored flag
    // and bumps revision instead.
    if (hasProfile(accountId)) {
        m_db.run(u"UPDATE performer_profiles SET name = ?, description = ?, professions = ?, district = ?,"
                 " radius_m = ?, transport = ?, published = ?, revision = revision + 1, updated_at = ?"
                 " WHERE account_id = ?"_s,
                 values + QVariantList{now, accountId});
    } else {
        // created_at and updated_at both get now; revision is not set by this statement.
        m_db.run(u"INSERT INTO performer_profiles (name, description, professions, district, radius_m, transport,"
                 " published, mock_allowed, account_id, created_at, updated_at)"
                 " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
                 values + QVariantList{profile.mockAllowed ? 1 : 0, accountId, now, now});
    }
}

void PerformersStore::bumpRevision(const QString &accountId, qint64 now)
{
    m_db.run(u"UPDATE performer_profiles SET revision = revision + 1, updated_at = ? WHERE account_id = ?"_s,
             {now, accountId});
}

QString PerformersStore::openStream(const QString &accountId)
{
    return m_db.scalar(u"SELECT id FROM work_streams WHERE account_id = ? AND ended_at IS NULL"_s, {accountId})
        .toString();
}

QString PerformersStore::startStream(const QString &accountId, qint64 now)
{
    // Ends any session still open for the account before inserting, so openStream, which reads a
    // single id, sees the new one.
    m_db.run(u"UPDATE work_streams SET ended_at = ? WHERE account_id = ? AND ended_at IS NULL"_s, {now, accountId});
    const QString id = newId();
    m_db.run(u"INSERT INTO work_streams (id, account_id, started_at) VALUES (?, ?, ?)"_s, {id, accountId, now});
    return id;
}

void PerformersStore::endStream(const QString &streamId, qint64 now)
{
    m_db.run(u"UPDATE work_streams SET ended_at = ? WHERE id = ? AND ended_at IS NULL"_s, {now, streamId});
}

qint64 PerformersStore::lastSeq(const QString &streamId)
{
    // An unknown stream reads as 0.
    return m_db.scalar(u"SELECT last_seq FROM work_streams WHERE id = ?"_s, {streamId}).toLongLong();
}

void PerformersStore::addFix(const QString &streamId, const QString &accountId, qint64 seq, const CourierFix &fix,
                             bool mocked, qint64 now)
{
    // received_at is the service time now, while observed_at is the device's time carried in the
    // fix; lastFix filters on the first, freshFix on the second.
    m_db.run(u"INSERT INTO courier_fixes (stream_id, account_id, stream_seq, lat, lon, accuracy, observed_at,"
             " received_at, mocked, qa) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
             {streamId, accountId, seq, fix.lat, fix.lon, fix.accuracy, fix.observedAt, now, mocked ? 1 : 0,
              fix.qa ? 1 : 0});
    // last_fix_at takes the receive time, which keeps the session alive for endIdleStreams;
    // last_seq is what lastSeq returns from now on.
    m_db.run(u"UPDATE work_streams SET last_seq = ?, last_fix_at = ? WHERE id = ?"_s, {seq, now, streamId});
}

std::optional<CourierFix> PerformersStore::lastFix(const QString &accountId, qint64 since)
{
    // With since left at 0, every fix of the account counts, across all its sessions; the newest
    // by device time wins.
    QSqlQuery row = m_db.run(u"SELECT lat, lon, accuracy, observed_at, qa FROM courier_fixes"
                             " WHERE account_id = ? AND received_at >= ? ORDER BY observed_at DESC, seq DESC LIMIT 1"_s,
                             {accountId, since});
    if (!row.next())
        return std::nullopt;
    return CourierFix{row.value(0).toDouble(), row.value(1).toDouble(), row.value(2).toDouble(),
                      row.value(3).toLongLong(), row.value(4).toBool()};
}

std::optional<CourierFix> PerformersStore::freshFix(const QString &accountId, qint64 now)
{
    // Only a fix of the running session counts: one sent before working
    // mode was switched off and on again says nothing about now.
    const QString stream = openStream(accountId);
    if (stream.isEmpty())
        return std::nullopt;
    // The match is strictly after now minus 46,000 ms. With now = 100,000, a fix observed at
    // 54,000 is rejected, and one at 54,001, 45 whole seconds old, is accepted.
    QSqlQuery row = m_db.run(u"SELECT lat, lon, accuracy, observed_at, qa FROM courier_fixes"
                             " WHERE stream_id = ? AND observed_at > ? ORDER BY observed_at DESC, seq DESC LIMIT 1"_s,
                             {stream, now - delivery::kFreshFixMs});
    if (!row.next())
        return std::nullopt;
    return CourierFix{row.value(0).toDouble(), row.value(1).toDouble(), row.value(2).toDouble(),
                      row.value(3).toLongLong(), row.value(4).toBool()};
}

bool PerformersStore::hasActiveJob(const QString &accountId)
{
    return m_db
        .scalar(u"SELECT 1 FROM delivery_jobs WHERE assignee_id = ? AND status IN ('accepted', 'on_way', 'picked_up')"_s,
                {accountId})
        .isValid();
}

bool PerformersStore::isCourier(const std::optional<PerformerProfile> &profile) const
{
    // A missing or unpublished profile is not a courier, even if it lists that profession.
    return profile && profile->published && profile->professions.contains(u"courier"_s);
}

QString PerformersStore::insertJob(const QString &creatorId, const QString &clientKey, const QByteArray &bodyHash,
                                   const JobFields &job, const QString &status, const QString &assigneeId, qint64 at)
{
    const QString id = newId();
    // An empty assigneeId stores NULL in both assignee_id and accepted_at; a non-empty one records
    // the job as accepted at the same instant as its creation.
    m_db.run(u"INSERT INTO delivery_jobs (id, creator_id, assignee_id, status, client_key, body_hash, pickup_lat,"
             " pickup_lon, dropoff_lat, dropoff_lon, pickup_address, dropoff_address, pickup_district,"
             " dropoff_district, description, package_type, route_mode, accepted_at, created_at, updated_at)"
             " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
             {id, creatorId, assigneeId.isEmpty() ? QVariant() : QVariant(assigneeId), status, clientKey, bodyHash,
              job.pickupLat, job.pickupLon, job.dropoffLat, job.dropoffLon, job.pickupAddress, job.dropoffAddress,
              job.pickupDistrict, job.dropoffDistrict, job.description, job.packageType, job.routeMode,
              assigneeId.isEmpty() ? QVariant() : QVariant(at), at, at});
    return id;
}

std::optional<QJsonObject> PerformersStore::jobRecord(const QString &jobId, const QString &viewerId)
{
    // The party check sits in the WHERE clause, so a stranger gets the same nullopt as for a
    // missing job. The inner join on the creator also drops a job whose creator has no account
    // row.
    QSqlQuery row = m_db.run(
        u"SELECT j.id, j.status, j.revision, j.creator_id, j.assignee_id, j.pickup_lat, j.pickup_lon, j.dropoff_lat,"
        " j.dropoff_lon, j.route_mode, j.pickup_address, j.dropoff_address, j.pickup_district, j.dropoff_district,"
        " j.description, p.name, c.account, a.account FROM delivery_jobs j"
        " JOIN accounts c ON c.id = j.creator_id"
        " LEFT JOIN accounts a ON a.id = j.assignee_id"
        " LEFT JOIN performer_profiles p ON p.account_id = j.assignee_id"
        " WHERE j.id = ? AND (j.creator_id = ? OR j.assignee_id = ?)"_s,
        {jobId, viewerId, viewerId});
    if (!row.next())
        return std::nullopt;
    const bool isCreator = row.value(3).toString() == viewerId;
    // assignee_id is tested for NULL first, so is_assignee and the performer block stay off for an
    // unassigned job.
    const bool hasAssignee = !row.value(4).isNull();
    // revision goes out as a string, like the profile revision.
    QJsonObject job{{u"id"_s, row.value(0).toString()},
                    {u"status"_s, row.value(1).toString()},
                    {u"revision"_s, QString::number(row.value(2).toLongLong())},
                    {u"is_creator"_s, isCreator},
                    {u"is_assignee"_s, hasAssignee && row.value(4).toString() == viewerId},
                    {u"pickup_lat"_s, row.value(5).toDouble()},
                    {u"pickup_lon"_s, row.value(6).toDouble()},
                    {u"dropoff_lat"_s, row.value(7).toDouble()},
                    {u"dropoff_lon"_s, row.value(8).toDouble()},
                    {u"route_mode"_s, row.value(9).toString()},
                    {u"pickup_address"_s, row.value(10).toString()},
                    {u"dropoff_address"_s, row.value(11).toString()},
                    {u"pickup_district"_s, row.value(12).toString()},
                    {u"dropoff_district"_s, row.value(13).toString()}};
    // An empty description is left out of the record instead of being sent as an empty string.
    if (!row.value(14).toString().isEmpty())
        job.insert(u"description"_s, row.value(14).toString());
    if (hasAssignee) {
        // The name comes from the assignee's profile through a left join, so an assignee without a
        // profile shows an empty name.
        job.insert(u"performer"_s, QJsonObject{{u"name"_s, row.value(15).toString()}});
        // Each party sees the other's sign-in (e-mail or phone) as the contact.
        job.insert(u"contact"_s, isCreator ? row.value(17).toString() : row.value(16).toString());
    }
    return job;
}

} // namespace kovra::service
