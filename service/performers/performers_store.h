#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace kovra::service {

class Database;
struct ServiceContext;

// Rules of the delivery service shared by its routes and its demo data.
namespace delivery {

inline constexpr int kMinRadiusM = 1000;
inline constexpr int kMaxRadiusM = 50000;
// A fix is fresh while its age in whole seconds is at most 45: the same rule
// the client applies before sending, so a fix the client sends in time is
// never refused for a fraction of a second.
inline constexpr qint64 kFreshFixMs = 46'000;
// Clocks of phones and of the service differ a little; more than this ahead
// is a wrong clock or a forged time.
inline constexpr qint64 kFutureToleranceMs = 10'000;
// A working session without a fix for this long ends by itself.
inline constexpr qint64 kIdleStreamMs = 10 * 60'000;
// "Near the pickup point" for the picked-up step, and the accuracy asked.
inline constexpr double kPickupNearM = 500;
inline constexpr double kPickupAccuracyM = 100;
inline constexpr double kMaxTripM = 100'000;

const QStringList &professions();
const QStringList &transports();
const QStringList &districts();
const QStringList &routeModes();
const QStringList &activeStatuses(); // the assignee's delivery is under way

// Great-circle distance in metres.
double distanceM(double lat1, double lon1, double lat2, double lon2);

} // namespace delivery

struct PerformerProfile
{
    QString name;
    QString description;
    QStringList professions;
    QString district;
    int radiusM = 3000;
    QString transport;
    bool published = false;
    bool mockAllowed = false;
};

struct CourierFix
{
    double lat = 0;
    double lon = 0;
    double accuracy = 0;
    qint64 observedAt = 0;
    bool qa = false;
};

struct JobFields
{
    double pickupLat = 0, pickupLon = 0, dropoffLat = 0, dropoffLon = 0;
    QString pickupAddress, dropoffAddress, pickupDistrict, dropoffDistrict;
    QString description;
    QString packageType = QStringLiteral("parcel");
    QString routeMode = QStringLiteral("car");
};

// SQL of the delivery service. Every function runs inside the caller's
// transaction when there is one.
class PerformersStore
{
public:
    explicit PerformersStore(ServiceContext &context);

    // Ends working sessions that have been silent too long.
    void endIdleStreams(qint64 now);

    bool hasProfile(const QString &accountId);
    // The caller's own profile record, or null.
    QJsonValue profileRecord(const QString &accountId, qint64 now);
    std::optional<PerformerProfile> profile(const QString &accountId);
    qint64 profileRevision(const QString &accountId);
    void saveProfile(const QString &accountId, const PerformerProfile &profile, qint64 now);
    void bumpRevision(const QString &accountId, qint64 now);

    // The open working session of an account ("" when none).
    QString openStream(const QString &accountId);
    QString startStream(const QString &accountId, qint64 now);
    void endStream(const QString &streamId, qint64 now);
    qint64 lastSeq(const QString &streamId);
    void addFix(const QString &streamId, const QString &accountId, qint64 seq, const CourierFix &fix,
                bool mocked, qint64 now);
    // The newest fix of an account among those received since `since`.
    std::optional<CourierFix> lastFix(const QString &accountId, qint64 since = 0);
    // Working, with a fix not older than the freshness limit.
    std::optional<CourierFix> freshFix(const QString &accountId, qint64 now);

    bool hasActiveJob(const QString &accountId);
    bool isCourier(const std::optional<PerformerProfile> &profile) const;

    QString insertJob(const QString &creatorId, const QString &clientKey, const QByteArray &bodyHash,
                      const JobFields &job, const QString &status, const QString &assigneeId, qint64 at);
    // The job record as `viewerId` sees it; nullopt when the viewer is not a party.
    std::optional<QJsonObject> jobRecord(const QString &jobId, const QString &viewerId);

private:
    Database &m_db;
};

} // namespace kovra::service
