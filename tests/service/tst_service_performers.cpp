// The delivery service against the real program: the job state machine by
// role, the race for an offer, who may see a courier's position, the rules a
// courier fix must meet, profiles and job creation.

#include "service_process.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

using namespace kovra::servicetest;
using namespace Qt::StringLiterals;

namespace {

// A pickup on Chui Avenue and a courier standing 100 m from it.
constexpr double kPickupLat = 42.87680;
// Pickup point; jobBody uses it, and jobCreationChoices expects it to be stored unchanged.
constexpr double kPickupLon = 74.60320;
// Same latitude, 0.0012° further east. At about 42.88° north one degree of longitude is about
// 111.3 km × cos 42.88° ≈ 81.6 km, so the offset is about 98 m, close enough for picking up.
constexpr double kNearLat = 42.87680;
constexpr double kNearLon = 74.60440;

// Keys as a set, so a card or offer can be compared with the exact allowed fields in any order;
// any extra field fails the comparison.
QSet<QString> keysOf(const QJsonObject &object)
{
    const QStringList keys = object.keys();
    return QSet<QString>(keys.cbegin(), keys.cend());
}

// Milliseconds since the epoch, the unit observed_at uses.
qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

// Runs against one demo service shared by all test functions. Couriers' streams, sequence numbers
// and job keys carry over between tests, so every test that makes a job ends it with finish; a
// courier may hold only one delivery at a time.
class ServicePerformersTest : public QObject
{
    Q_OBJECT

    ServiceProcess m_service;
    std::unique_ptr<ServiceHttp> m_http;
    QHash<QString, QString> m_tokens;
    // Current working stream per courier, set by startWork.
    QHash<QString, QString> m_streams;
    // Last sequence number sent on that stream; startWork resets it to 0.
    QHash<QString, qint64> m_seq;
    // Counter that makes each client key of this run unique.
    int m_keys = 0;

    QString token(const QString &who) const { return m_tokens.value(who); }

    // The caller's own profile; a refused request gives an empty object.
    QJsonObject profile(const QString &who)
    {
        return m_http->get(u"performers/me"_s, token(who)).json.value(u"profile"_s).toObject();
    }

    // Working mode on for a courier (a new stream each time).
    bool startWork(const QString &who)
    {
        // Sends the revision fetched just before, so turning work on does not fail as stale. The
        // returned stream and a zero sequence are stored even when the call fails, and an empty
        // stream makes the result false.
        const HttpResult result = m_http->post(
            u"performers/me/work"_s, {{u"enabled"_s, true}, {u"revision"_s, profile(who).value(u"revision"_s)}},
            token(who));
        m_streams.insert(who, result.json.value(u"profile"_s).toObject().value(u"stream"_s).toString());
        m_seq.insert(who, 0);
        return result.status == 200 && !m_streams.value(who).isEmpty();
    }

    HttpResult sendFix(const QString &who, double lat, double lon, qint64 observedAt, bool mocked = false,
                       double accuracy = 8)
    {
        // The number is raised before sending, so a refused position still uses its number up.
        // After startWork the counter is 0, so the next call sends 1 and the one after it 2.
        const qint64 seq = m_seq.value(who) + 1;
        m_seq.insert(who, seq);
        return m_http->post(u"performers/me/location"_s,
                            {{u"stream"_s, m_streams.value(who)}, {u"seq"_s, seq}, {u"lat"_s, lat}, {u"lon"_s, lon},
                             {u"accuracy"_s, accuracy}, {u"observed_at"_s, observedAt}, {u"mocked"_s, mocked}},
                            token(who));
    }

    // A valid job body in which only the client key varies; both points lie in the same district
    // and the route mode is walk.
    QJsonObject jobBody(const QString &key)
    {
        return {{u"client_key"_s, key},
                {u"pickup_lat"_s, kPickupLat},
                {u"pickup_lon"_s, kPickupLon},
                {u"dropoff_lat"_s, 42.8705},
                {u"dropoff_lon"_s, 74.6101},
                {u"pickup_address"_s, u"пр. Чуй, 155"_s},
                {u"dropoff_address"_s, u"ул. Киевская, 77"_s},
                {u"pickup_district"_s, u"Первомайский"_s},
                {u"dropoff_district"_s, u"Первомайский"_s},
                {u"description"_s, u"Конверт"_s},
                {u"package_type"_s, u"parcel"_s},
                {u"route_mode"_s, u"walk"_s}};
    }

    // Creates a job as the creator with a new key, test-1, test-2 and so on; a refused creation
    // gives an empty id.
    QString createJob()
    {
        const HttpResult result =
            m_http->post(u"performers/jobs"_s, jobBody(u"test-"_s + QString::number(++m_keys)), token(u"creator"_s));
        return result.json.value(u"job"_s).toObject().value(u"id"_s).toString();
    }

    // The job as who sees it; a refused read gives an empty object.
    QJsonObject job(const QString &id, const QString &who)
    {
        return m_http->get(u"performers/jobs/"_s + id, token(who)).json.value(u"job"_s).toObject();
    }

    // The revision is always read as the creator, so accounts that may not read the job still send
    // a current revision, and any refusal comes from rights or state rather than from staleness.
    HttpResult move(const QString &id, const QString &who, const QString &to)
    {
        const QJsonValue revision = job(id, u"creator"_s).value(u"revision"_s);
        return m_http->post(u"performers/jobs/"_s + id + u"/transition"_s,
                            {{u"status"_s, to}, {u"revision"_s, revision}}, token(who));
    }

    // A new job brought to `state` by the creator and the courier.
    QString jobIn(const QString &state)
    {
        // Offered is a fresh job, and cancelled is a job the creator cancels from offered.
        // Otherwise the courier reports a position beside the pickup and accepts, then steps
        // forward until the job reaches state. For on_way the loop moves once and then finds
        // on_way; for accepted it stops at once; for delivered it runs all three steps. Any
        // refused step gives an empty id.
        const QString id = createJob();
        if (id.isEmpty() || state == "offered"_L1)
            return id;
        if (state == "cancelled"_L1)
            return move(id, u"creator"_s, state).status == 200 ? id : QString();
        // This position, sent before accepting, is also the one the picked_up step is judged by a
        // moment later.
        if (sendFix(u"courier"_s, kNearLat, kNearLon, nowMs()).status != 200)
            return {};
        if (m_http->post(u"performers/jobs/"_s + id + u"/accept"_s, {}, token(u"courier"_s)).status != 200)
            return {};
        for (const QString &step : {u"on_way"_s, u"picked_up"_s, u"delivered"_s}) {
            if (job(id, u"creator"_s).value(u"status"_s).toString() == state)
                break;
            if (move(id, u"courier"_s, step).status != 200)
                return {};
        }
        return id;
    }

    // Leaves the courier without an active delivery.
    void finish(const QString &id)
    {
        // The creator may cancel only up to on_way, so a picked-up parcel is delivered by the
        // courier instead; delivered and cancelled jobs are left alone. The results are not
        // checked.
        const QString status = job(id, u"creator"_s).value(u"status"_s).toString();
        if (status == "picked_up"_L1) {
            move(id, u"courier"_s, u"delivered"_s);
        } else if (status != "delivered"_L1 && status != "cancelled"_L1) {
            move(id, u"creator"_s, u"cancelled"_s);
        }
    }

private slots:
    // Starts the demo service and logs six accounts in under short keys. Only the courier starts
    // working here; third starts later, when a test needs it.
    void initTestCase()
    {
        QVERIFY2(m_service.start({u"--demo"_s}), qPrintable(m_service.failure()));
        m_http = std::make_unique<ServiceHttp>(m_service.port());
        const QList<QPair<QString, QString>> accounts = {
            {u"creator"_s, u"owner@kovra.local"_s},     {u"courier"_s, u"courier@kovra.local"_s},
            {u"other"_s, u"courier2@kovra.local"_s},    {u"third"_s, u"courier3@kovra.local"_s},
            {u"outsider"_s, u"viewer@kovra.local"_s},   {u"plumber"_s, u"plumber@kovra.local"_s},
        };
        for (const auto &[who, account] : accounts) {
            // A failed login stores an empty token, which the next check reports for that account.
            m_tokens.insert(who, m_http->login(account, u"kovra-demo"_s));
            QVERIFY2(!token(who).isEmpty(), qPrintable(account));
        }
        // The courier needs a stream before any position can be sent.
        QVERIFY(startWork(u"courier"_s));
    }

    // Checks the demo data: jobs in every listed state (on_way is not required), the public cards,
    // the carried parcel on the map and the courier's own profile.
    void demoData()
    {
        const QJsonArray jobs = m_http->get(u"performers/jobs"_s, token(u"creator"_s)).json.value(u"jobs"_s).toArray();
        QSet<QString> states;
        for (const QJsonValue &job : jobs)
            states.insert(job.toObject().value(u"status"_s).toString());
        for (const QString &state : {u"offered"_s, u"accepted"_s, u"picked_up"_s, u"delivered"_s, u"cancelled"_s})
            QVERIFY2(states.contains(state), qPrintable(state));
        const QJsonArray profiles =
            m_http->get(u"performers/search"_s, token(u"outsider"_s)).json.value(u"profiles"_s).toArray();
        QSet<QString> professions;
        for (const QJsonValue &card : profiles) {
            for (const QJsonValue &key : card.toObject().value(u"professions"_s).toArray())
                professions.insert(key.toString());
            // Public cards name no account, place or working session.
            QCOMPARE(keysOf(card.toObject()),
                     QSet<QString>({u"name"_s, u"professions"_s, u"district"_s, u"busy"_s, u"available"_s,
                                    u"description"_s}));
        }
        // Together the public cards cover exactly four distinct professions.
        QCOMPARE(professions.size(), 4);
        // The parcel on its way shows on the owner's map: both points in the
        // centre of Bishkek, its route mode and the courier's last fix.
        QJsonObject carried;
        // If several jobs are picked up, the last one is used. If there are none, carried stays
        // empty and its points read as 0, so the checks below fail.
        for (const QJsonValue &job : jobs) {
            if (job.toObject().value(u"status"_s).toString() == "picked_up"_L1)
                carried = job.toObject();
        }
        for (const QString &key : {u"pickup"_s, u"dropoff"_s}) {
            // 0.02° of latitude is about 2.2 km, and 0.03° of longitude about 2.4 km at this
            // latitude, so both points must lie within a few kilometres of the centre.
            QVERIFY(std::abs(carried.value(key + u"_lat"_s).toDouble() - 42.87) < 0.02);
            QVERIFY(std::abs(carried.value(key + u"_lon"_s).toDouble() - 74.60) < 0.03);
        }
        QCOMPARE(carried.value(u"route_mode"_s).toString(), u"walk"_s);
        // The tracking answer for that job holds the courier's last position, which must lie in
        // the same area.
        const QJsonObject fix = m_http->get(u"performers/jobs/"_s + carried.value(u"id"_s).toString() + u"/tracking"_s,
                                            token(u"creator"_s))
                                    .json.value(u"location"_s)
                                    .toObject();
        QVERIFY(std::abs(fix.value(u"lat"_s).toDouble() - 42.87) < 0.02);
        QVERIFY(std::abs(fix.value(u"lon"_s).toDouble() - 74.60) < 0.03);
        const QJsonObject own = profile(u"courier"_s);
        QCOMPARE(own.value(u"transport"_s).toString(), u"bicycle"_s);
        QVERIFY(own.value(u"published"_s).toBool());
    }

    // role × from-state × to-state → the new state or the refusal.
    void transitionTable_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("outcome"); // the new state, or the error code

        const QStringList states = {u"offered"_s, u"accepted"_s, u"on_way"_s, u"picked_up"_s, u"delivered"_s,
                                    u"cancelled"_s};
        const QStringList targets = {u"accepted"_s, u"on_way"_s, u"picked_up"_s, u"delivered"_s, u"cancelled"_s};
        // The next state for the assignee.
        const QHash<QString, QString> forward = {
            {u"accepted"_s, u"on_way"_s}, {u"on_way"_s, u"picked_up"_s}, {u"picked_up"_s, u"delivered"_s}};
        for (const QString &from : states) {
            for (const QString &to : targets) {
                // The creator may only cancel, and only before pickup: from offered, accepted or
                // on_way. Any other target, and any move out of picked_up, delivered or cancelled,
                // is invalid_transition.
                QString creator = u"invalid_transition"_s;
                if (to == "cancelled"_L1 && (from == "offered"_L1 || from == "accepted"_L1 || from == "on_way"_L1))
                    creator = to;
                // The assignee moves one step along accepted, on_way, picked_up, delivered, or
                // cancels from accepted or on_way. For example, accepted to picked_up skips on_way
                // and is refused.
                QString assignee = u"invalid_transition"_s;
                if (forward.value(from) == to
                    || (to == "cancelled"_L1 && (from == "accepted"_L1 || from == "on_way"_L1)))
                    assignee = to;
                // Before acceptance the courier is not a party yet.
                if (from == "offered"_L1 || (from == "cancelled"_L1))
                    assignee = u"job_not_found"_s;
                QTest::addRow("creator %s→%s", qPrintable(from), qPrintable(to)) << u"creator"_s << from << to << creator;
                QTest::addRow("assignee %s→%s", qPrintable(from), qPrintable(to)) << u"courier"_s << from << to << assignee;
            }
            // A courier who is not the assignee and an account outside the job get job_not_found
            // from every state, so neither can tell that the job exists. Six states with five
            // targets each give 72 rows in all.
            QTest::addRow("other courier %s", qPrintable(from)) << u"other"_s << from << u"cancelled"_s << u"job_not_found"_s;
            QTest::addRow("outsider %s", qPrintable(from)) << u"outsider"_s << from << u"cancelled"_s << u"job_not_found"_s;
        }
    }

    // Builds a job in from and has who request to. Only an allowed move may change the state, and
    // the courier is freed afterwards.
    void transitionTable()
    {
        QFETCH(QString, who);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, outcome);

        const QString id = jobIn(from);
        QVERIFY(!id.isEmpty());
        QCOMPARE(job(id, u"creator"_s).value(u"status"_s).toString(), from);
        // Picking up needs a fresh position near the pickup. A new one is sent so the move is
        // judged by the table's rule, not by the age of the earlier position.
        if (to == "picked_up"_L1)
            QCOMPARE(sendFix(u"courier"_s, kNearLat, kNearLon, nowMs()).status, 200);
        const HttpResult result = move(id, who, to);
        if (outcome == to) {
            QCOMPARE(result.status, 200);
            QCOMPARE(result.json.value(u"job"_s).toObject().value(u"status"_s).toString(), to);
            QCOMPARE(job(id, u"creator"_s).value(u"status"_s).toString(), to);
        } else {
            QCOMPARE(result.error(), outcome);
            // A refused move leaves the state exactly as it was.
            QCOMPARE(job(id, u"creator"_s).value(u"status"_s).toString(), from);
        }
        finish(id);
    }

    // Picking up needs the courier close to the pickup and reported precisely; afterwards the
    // revision held before the step no longer works.
    void staleRevisionAndFreshFixForPickup()
    {
        const QString id = jobIn(u"on_way"_s);
        QVERIFY(!id.isEmpty());
        // Read before the pickup, which changes the revision.
        const QJsonValue old = job(id, u"courier"_s).value(u"revision"_s);
        // Far from the pickup: the parcel cannot be taken from here.
        QCOMPARE(sendFix(u"courier"_s, 42.8900, 74.6300, nowMs()).status, 200);
        // That position is about 1.5 km north and 2.2 km east of the pickup, roughly 2.6 km away,
        // so picking up is refused.
        QCOMPARE(move(id, u"courier"_s, u"picked_up"_s).error(), u"fresh_location_required"_s);
        // The right spot reported with accuracy 400 is still refused, so the report must also be
        // precise.
        QCOMPARE(sendFix(u"courier"_s, kNearLat, kNearLon, nowMs(), false, 400).status, 200);
        QCOMPARE(move(id, u"courier"_s, u"picked_up"_s).error(), u"fresh_location_required"_s);
        // Only a recent, precise position at the pickup lets the move through.
        QCOMPARE(sendFix(u"courier"_s, kNearLat, kNearLon, nowMs()).status, 200);
        QCOMPARE(move(id, u"courier"_s, u"picked_up"_s).status, 200);
        // The revision the courier held before that step is stale now.
        const HttpResult stale = m_http->post(u"performers/jobs/"_s + id + u"/transition"_s,
                                              {{u"status"_s, u"delivered"_s}, {u"revision"_s, old}}, token(u"courier"_s));
        // The old revision is refused with a conflict even though delivered is the next allowed
        // step from picked_up.
        QCOMPARE(stale.status, 409);
        QCOMPARE(stale.error(), u"job_stale"_s);
        finish(id);
    }

    void acceptRules()
    {
        // Never a job of one's own, even for a courier who creates one.
        const HttpResult own = m_http->post(u"performers/jobs"_s, jobBody(u"own-1"_s), token(u"courier"_s));
        // The courier is the creator of this job.
        const QString ownId = own.json.value(u"job"_s).toObject().value(u"id"_s).toString();
        QVERIFY(!ownId.isEmpty());
        QCOMPARE(sendFix(u"courier"_s, kNearLat, kNearLon, nowMs()).status, 200);
        const QJsonArray offers = m_http->get(u"performers/offers"_s, token(u"courier"_s)).json.value(u"offers"_s).toArray();
        // A courier's own job never appears among its offers.
        for (const QJsonValue &offer : offers)
            QVERIFY(offer.toObject().value(u"id"_s).toString() != ownId);
        // Accepting it anyway gives job_not_found, as if the job did not exist.
        QCOMPARE(m_http->post(u"performers/jobs/"_s + ownId + u"/accept"_s, {}, token(u"courier"_s)).error(),
                 u"job_not_found"_s);
        // The courier, as this job's creator, cancels it. move() is not used because it reads
        // revisions as the creator account; the result is not checked.
        m_http->post(u"performers/jobs/"_s + ownId + u"/transition"_s,
                     {{u"status"_s, u"cancelled"_s}, {u"revision"_s, job(ownId, u"courier"_s).value(u"revision"_s)}},
                     token(u"courier"_s));

        // One delivery at a time.
        const QString first = jobIn(u"accepted"_s);
        // Created while the first job is still accepted by the courier.
        const QString second = createJob();
        QCOMPARE(m_http->post(u"performers/jobs/"_s + second + u"/accept"_s, {}, token(u"courier"_s)).error(),
                 u"active_job"_s);
        // After this, second is still offered and serves the plumber and decline checks.
        finish(first);
        // A plumber is no courier.
        QCOMPARE(m_http->post(u"performers/jobs/"_s + second + u"/accept"_s, {}, token(u"plumber"_s)).error(),
                 u"courier_profile_required"_s);
        // Declined offers are not shown again.
        QVERIFY(m_http->get(u"performers/offers"_s, token(u"courier"_s)).body.contains(second.toUtf8()));
        // The id is searched for in the raw reply text before and after declining.
        QCOMPARE(m_http->post(u"performers/jobs/"_s + second + u"/decline"_s, {}, token(u"courier"_s)).status, 200);
        QVERIFY(!m_http->get(u"performers/offers"_s, token(u"courier"_s)).body.contains(second.toUtf8()));
        // The declined job is still offered, so the creator cancels it.
        finish(second);
    }

    // An offer carries only districts and a rounded distance, and a courier with no recent
    // position gets none; the service log shows no pickup coordinates.
    void offersShowDistrictsAndRoundedDistanceOnly()
    {
        const QString id = createJob();
        QCOMPARE(sendFix(u"courier"_s, kNearLat, kNearLon, nowMs()).status, 200);
        const HttpResult result = m_http->get(u"performers/offers"_s, token(u"courier"_s));
        QJsonObject offer;
        for (const QJsonValue &value : result.json.value(u"offers"_s).toArray()) {
            if (value.toObject().value(u"id"_s).toString() == id)
                offer = value.toObject();
        }
        // Points and addresses are left out of an offer, which names only the districts and a
        // distance.
        QCOMPARE(keysOf(offer),
                 QSet<QString>({u"id"_s, u"pickup_district"_s, u"dropoff_district"_s, u"approx_distance_m"_s}));
        const qint64 distance = offer.value(u"approx_distance_m"_s).toInteger();
        QVERIFY(distance > 0);
        // Here the courier stands about 98 m from the pickup, and the answer must still be a
        // positive whole number of hundreds of metres.
        QCOMPARE(distance % 100, 0);
        // A courier without a fresh fix gets no offers at all.
        QCOMPARE(m_http->get(u"performers/offers"_s, token(u"third"_s)).json.value(u"offers"_s).toArray().size(), 0);
        finish(id);
        // The log must contain no coordinate with the pickup's leading digits.
        QVERIFY(!m_service.log().contains(u"42.87"_s));
    }

    void twoCouriersAcceptAtOnce()
    {
        // The third courier's demo delivery is called off first, so both are free.
        const QJsonArray jobs = m_http->get(u"performers/jobs"_s, token(u"third"_s)).json.value(u"jobs"_s).toArray();
        for (const QJsonValue &value : jobs) {
            const QJsonObject demo = value.toObject();
            if (demo.value(u"status"_s).toString() == "accepted"_L1)
                QCOMPARE(move(demo.value(u"id"_s).toString(), u"creator"_s, u"cancelled"_s).status, 200);
        }
        // Third needs its own working stream and a recent position before it can accept.
        QVERIFY(startWork(u"third"_s));
        const QString id = createJob();
        QCOMPARE(sendFix(u"courier"_s, kNearLat, kNearLon, nowMs()).status, 200);
        QCOMPARE(sendFix(u"third"_s, kNearLat, kNearLon, nowMs()).status, 200);

        // A separate network manager sends both requests before either answer is awaited, so the
        // two accepts are in flight at the same time.
        QNetworkAccessManager network;
        QList<QNetworkReply *> replies;
        for (const QString &who : {u"courier"_s, u"third"_s}) {
            QNetworkRequest request(m_http->api(u"performers/jobs/"_s + id + u"/accept"_s));
            request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
            request.setRawHeader("Authorization", "Bearer " + token(who).toUtf8());
            replies.append(network.post(request, QByteArray("{}")));
        }
        // Each reply must finish within 15 s; the event loop runs while the macro waits.
        for (QNetworkReply *reply : replies)
            QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 15000);
        QList<int> statuses;
        QStringList errors;
        for (QNetworkReply *reply : replies) {
            statuses.append(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt());
            errors.append(QJsonDocument::fromJson(reply->readAll()).object().value(u"error"_s).toString());
            reply->deleteLater();
        }
        // Sorted because which courier wins is not fixed.
        std::sort(statuses.begin(), statuses.end());
        // One accept succeeds and the other gets 409 with job_taken.
        QCOMPARE(statuses, QList<int>({200, 409}));
        QVERIFY(errors.contains(u"job_taken"_s));
        // Exactly one of them is the assignee.
        const bool first = job(id, u"courier"_s).value(u"is_assignee"_s).toBool();
        const bool second = job(id, u"third"_s).value(u"is_assignee"_s).toBool();
        // is_assignee is true for exactly one of the two couriers.
        QVERIFY(first != second);
        finish(id);
    }

    // Who sees the courier's position, and when.
    void trackingPrivacy_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("outcome"); // "position", "none" or an error code

        // While the job is active, both parties see the position, and every other courier or
        // outsider gets job_not_found.
        for (const QString &state : {u"accepted"_s, u"on_way"_s, u"picked_up"_s}) {
            QTest::addRow("%s creator", qPrintable(state)) << state << u"creator"_s << u"position"_s;
            QTest::addRow("%s assignee", qPrintable(state)) << state << u"courier"_s << u"position"_s;
            QTest::addRow("%s other courier", qPrintable(state)) << state << u"other"_s << u"job_not_found"_s;
            QTest::addRow("%s outsider", qPrintable(state)) << state << u"outsider"_s << u"job_not_found"_s;
        }
        // After delivery, or before anyone accepts, there is no position to show; the answer is
        // 200 with a null location.
        QTest::addRow("delivered creator") << u"delivered"_s << u"creator"_s << u"none"_s;
        QTest::addRow("delivered assignee") << u"delivered"_s << u"courier"_s << u"none"_s;
        QTest::addRow("offered creator") << u"offered"_s << u"creator"_s << u"none"_s;
        QTest::addRow("offered other courier") << u"offered"_s << u"other"_s << u"job_not_found"_s;
    }

    // Builds the job in state, has the courier report a position, then reads tracking and the job
    // record as who.
    void trackingPrivacy()
    {
        QFETCH(QString, state);
        QFETCH(QString, who);
        QFETCH(QString, outcome);

        const QString id = jobIn(state);
        QVERIFY(!id.isEmpty());
        // Stamped one second in the past, so the returned observed_at must be the courier's stamp,
        // not the time the service received the position.
        const qint64 observed = nowMs() - 1000;
        QCOMPARE(sendFix(u"courier"_s, kNearLat, kNearLon, observed).status, 200);
        const HttpResult result = m_http->get(u"performers/jobs/"_s + id + u"/tracking"_s, token(who));
        // The job record is read too, so the refused rows show that both reads hide the job with
        // the same code.
        const HttpResult record = m_http->get(u"performers/jobs/"_s + id, token(who));
        if (outcome == "position"_L1) {
            const QJsonObject location = result.json.value(u"location"_s).toObject();
            QCOMPARE(location.value(u"observed_at"_s).toInteger(), observed);
            // The latitude comes back exactly as sent.
            QCOMPARE(location.value(u"lat"_s).toDouble(), kNearLat);
            QCOMPARE(location.value(u"qa"_s).toInt(), 0);
        } else if (outcome == "none"_L1) {
            QCOMPARE(result.status, 200);
            QVERIFY(result.json.value(u"location"_s).isNull());
        } else {
            QCOMPARE(result.status, 404);
            QCOMPARE(result.error(), outcome);
            QCOMPARE(record.error(), outcome);
        }
        finish(id);
    }

    void fixRules_data()
    {
        QTest::addColumn<qint64>("ageMs"); // negative: ahead of the service's clock
        QTest::addColumn<bool>("mocked");
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("error");

        // Positions up to 45 s old are accepted and 46 s old are refused; positions ahead of the
        // clock are accepted at 5 s and refused at 12 s. Both refusals are location_stale.
        QTest::addRow("now") << qint64(0) << false << u"courier"_s << QString();
        QTest::addRow("45 s old") << qint64(45'000) << false << u"courier"_s << QString();
        QTest::addRow("46 s old") << qint64(46'000) << false << u"courier"_s << u"location_stale"_s;
        QTest::addRow("5 s ahead") << qint64(-5'000) << false << u"courier"_s << QString();
        QTest::addRow("12 s ahead") << qint64(-12'000) << false << u"courier"_s << u"location_stale"_s;
        // The courier may send mocked positions; third may not and gets mock_location_rejected.
        QTest::addRow("mocked, allowed") << qint64(0) << true << u"courier"_s << QString();
        QTest::addRow("mocked, refused") << qint64(0) << true << u"third"_s << u"mock_location_rejected"_s;
    }

    // Starts work for who if it has no stream yet, then sends one position of the row's age at the
    // near point.
    void fixRules()
    {
        QFETCH(qint64, ageMs);
        QFETCH(bool, mocked);
        QFETCH(QString, who);
        QFETCH(QString, error);

        if (m_streams.value(who).isEmpty())
            QVERIFY(startWork(who));
        const HttpResult result = sendFix(who, kNearLat, kNearLon, nowMs() - ageMs, mocked);
        QCOMPARE(result.error(), error);
        // Expected status: 200 with no error, 403 for a refused mock, otherwise 409. For the "46 s
        // old" row the error is location_stale, so 409.
        QCOMPARE(result.status, error.isEmpty() ? 200 : (error == "mock_location_rejected"_L1 ? 403 : 409));
    }

    void streamsAndSequence()
    {
        // A new stream, with the sequence back at 0.
        QVERIFY(startWork(u"courier"_s));
        QCOMPARE(sendFix(u"courier"_s, kNearLat, kNearLon, nowMs()).status, 200);
        // A repeated sequence number is a late copy.
        m_seq[u"courier"_s] -= 1;
        // sendFix adds one again, so this report repeats the number just used and is refused;
        // afterwards the counter is back in step.
        QCOMPARE(sendFix(u"courier"_s, kNearLat, kNearLon, nowMs()).error(), u"location_stale"_s);
        // A new working session ends the old one.
        const QString old = m_streams.value(u"courier"_s);
        QVERIFY(startWork(u"courier"_s));
        QVERIFY(old != m_streams.value(u"courier"_s));
        // A report on the old stream is refused as work_session_changed even with a high sequence
        // number.
        const HttpResult late = m_http->post(u"performers/me/location"_s,
                                             {{u"stream"_s, old}, {u"seq"_s, 99}, {u"lat"_s, kNearLat},
                                              {u"lon"_s, kNearLon}, {u"accuracy"_s, 5}, {u"observed_at"_s, nowMs()},
                                              {u"mocked"_s, false}},
                                             token(u"courier"_s));
        QCOMPARE(late.error(), u"work_session_changed"_s);
        // Switching off needs the current stream and revision.
        const QJsonObject current = profile(u"courier"_s);
        // Switching off with the old stream is refused even though the revision is current.
        QCOMPARE(m_http->post(u"performers/me/work"_s,
                              {{u"enabled"_s, false}, {u"stream"_s, old}, {u"revision"_s, current.value(u"revision"_s)}},
                              token(u"courier"_s)).error(),
                 u"work_session_changed"_s);
        // The current stream with an out-of-date revision is refused as performer_stale.
        QCOMPARE(m_http->post(u"performers/me/work"_s,
                              {{u"enabled"_s, false}, {u"stream"_s, current.value(u"stream"_s)},
                               {u"revision"_s, u"0"_s}},
                              token(u"courier"_s)).error(),
                 u"performer_stale"_s);
        // With both stream and revision current, work stops.
        QCOMPARE(m_http->post(u"performers/me/work"_s,
                              {{u"enabled"_s, false}, {u"stream"_s, current.value(u"stream"_s)},
                               {u"revision"_s, current.value(u"revision"_s)}},
                              token(u"courier"_s)).status, 200);
        // A courier who is not working has no stream in its profile.
        QVERIFY(!profile(u"courier"_s).contains(u"stream"_s));
        // Working again, so later tests have a stream to send positions on.
        QVERIFY(startWork(u"courier"_s));
    }

    // The card is picked by the start of its name; if none matches, the lambda reports not
    // available.
    void availabilityFollowsFixFreshness()
    {
        auto available = [this] {
            for (const QJsonValue &card :
                 m_http->get(u"performers/search"_s, token(u"outsider"_s)).json.value(u"profiles"_s).toArray()) {
                if (card.toObject().value(u"name"_s).toString().startsWith(u"Айбек"_s))
                    return card.toObject().value(u"available"_s).toBool();
            }
            return false;
        };
        // A new stream has no position yet, so the card shows not available.
        QVERIFY(startWork(u"courier"_s));
        QVERIFY(!available());
        // A position 44 s old lies inside the 45 s window that fixRules checks, which is enough to
        // make the card available.
        QCOMPARE(sendFix(u"courier"_s, kNearLat, kNearLon, nowMs() - 44'000).status, 200);
        QVERIFY(available());
    }

    // Radius must be a whole number from 1000 to 50000; 999, 50001, 0, 2500.5 and a string are
    // refused as invalid_radius. The zero row stands for a radius field whose text did not read as
    // a number. Professions must be a non-empty list of known keys.
    void profileRules_data()
    {
        QTest::addColumn<QJsonValue>("radius");
        QTest::addColumn<QJsonValue>("professions");
        QTest::addColumn<QString>("error");

        // courier is a known profession, so the radius rows differ only in radius.
        const QJsonValue courier = QJsonArray{u"courier"_s};
        QTest::addRow("1 km") << QJsonValue(1000) << courier << QString();
        QTest::addRow("50 km") << QJsonValue(50000) << courier << QString();
        QTest::addRow("999 m") << QJsonValue(999) << courier << u"invalid_radius"_s;
        QTest::addRow("0 (typed abc)") << QJsonValue(0) << courier << u"invalid_radius"_s;
        QTest::addRow("50001 m") << QJsonValue(50001) << courier << u"invalid_radius"_s;
        QTest::addRow("fraction") << QJsonValue(2500.5) << courier << u"invalid_radius"_s;
        QTest::addRow("text") << QJsonValue(u"3000"_s) << courier << u"invalid_radius"_s;
        QTest::addRow("no profession") << QJsonValue(3000) << QJsonValue(QJsonArray()) << u"invalid_professions"_s;
        QTest::addRow("unknown profession") << QJsonValue(3000) << QJsonValue(QJsonArray{u"pilot"_s})
                                            << u"invalid_professions"_s;
    }

    // Updates the plumber's profile with the row's radius and professions, sending the revision
    // read just before.
    void profileRules()
    {
        QFETCH(QJsonValue, radius);
        QFETCH(QJsonValue, professions);
        QFETCH(QString, error);

        // Read again for each row, so the revision sent is current.
        const QJsonObject before = profile(u"plumber"_s);
        QJsonObject body{{u"name"_s, u"Бакыт, сантехник"_s},     {u"description"_s, u"Смесители"_s},
                         {u"professions"_s, professions},         {u"district"_s, u"Ленинский"_s},
                         {u"radius_m"_s, radius},                 {u"transport"_s, u"car"_s},
                         {u"published"_s, true},                  {u"revision"_s, before.value(u"revision"_s)}};
        const HttpResult result = m_http->post(u"performers/me"_s, body, token(u"plumber"_s));
        QCOMPARE(result.error(), error);
        const QJsonObject after = profile(u"plumber"_s);
        // On success the radius is stored and the revision changes.
        if (error.isEmpty()) {
            QCOMPARE(after.value(u"radius_m"_s).toInt(), radius.toInt());
            QVERIFY(after.value(u"revision"_s) != before.value(u"revision"_s));
            // The revision just used is stale now.
            QCOMPARE(m_http->post(u"performers/me"_s, body, token(u"plumber"_s)).error(), u"performer_stale"_s);
        } else {
            // A refused update leaves the whole profile as it was, revision included.
            QCOMPARE(after, before);
        }
    }

    // What the job form sends beside its points and addresses.
    void jobCreationChoices_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("mode");

        // A job without a route mode is stored with car.
        QTest::addRow("no mode") << u"route_mode"_s << QJsonValue(QJsonValue::Undefined) << QString() << u"car"_s;
        QTest::addRow("by bicycle") << u"route_mode"_s << QJsonValue(u"bicycle"_s) << QString() << u"bicycle"_s;
        QTest::addRow("by car") << u"route_mode"_s << QJsonValue(u"car"_s) << QString() << u"car"_s;
        // scooter is not an allowed route mode, and a number in its place is a malformed request.
        QTest::addRow("by scooter") << u"route_mode"_s << QJsonValue(u"scooter"_s) << u"invalid_route_mode"_s
                                    << QString();
        QTest::addRow("mode not a text") << u"route_mode"_s << QJsonValue(2) << u"invalid_request"_s << QString();
        // Districts must be known ones, and a missing dropoff district is refused the same way.
        QTest::addRow("a district elsewhere") << u"pickup_district"_s << QJsonValue(u"Москва"_s)
                                              << u"invalid_request"_s << QString();
        QTest::addRow("no dropoff district") << u"dropoff_district"_s << QJsonValue(QJsonValue::Undefined)
                                             << u"invalid_request"_s << QString();
        // Coordinates must be numbers; text is refused as invalid_coordinates.
        QTest::addRow("a point as text") << u"dropoff_lat"_s << QJsonValue(u"42.87"_s) << u"invalid_coordinates"_s
                                         << QString();
    }

    // Creates a job with one field changed or removed; accepted rows check what was stored and
    // then cancel the job.
    void jobCreationChoices()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(QString, error);
        QFETCH(QString, mode);

        // The counter shared with createJob keeps keys unique, so no row replays an earlier job.
        QJsonObject body = jobBody(u"courier-choice-"_s + QString::number(++m_keys));
        if (value.isUndefined())
            body.remove(key);
        else
            body.insert(key, value);
        const HttpResult result = m_http->post(u"performers/jobs"_s, body, token(u"creator"_s));
        if (!error.isEmpty()) {
            QCOMPARE(result.error(), error);
            return;
        }
        QCOMPARE(result.status, 200);
        const QString id = result.json.value(u"job"_s).toObject().value(u"id"_s).toString();
        const QJsonObject stored = job(id, u"creator"_s);
        QCOMPARE(stored.value(u"route_mode"_s).toString(), mode);
        QCOMPARE(stored.value(u"pickup_district"_s).toString(), u"Первомайский"_s);
        QCOMPARE(stored.value(u"pickup_lat"_s).toDouble(), kPickupLat);
        finish(id);
    }

    void jobCreationKeys()
    {
        // One fixed key, reused on purpose within this test.
        const QJsonObject body = jobBody(u"courier-1700000000000000"_s);
        // A refused creation keeps nothing: the corrected form goes through with the same key.
        QJsonObject wrong = body;
        wrong.insert(u"pickup_address"_s, u"ab"_s);
        // The short address is refused and the key is not used up, so the corrected body below is
        // created normally.
        QCOMPARE(m_http->post(u"performers/jobs"_s, wrong, token(u"creator"_s)).error(), u"address_required"_s);
        const HttpResult first = m_http->post(u"performers/jobs"_s, body, token(u"creator"_s));
        QCOMPARE(first.status, 200);
        // The same body with the same key returns the first job again instead of creating a
        // second.
        const HttpResult again = m_http->post(u"performers/jobs"_s, body, token(u"creator"_s));
        QCOMPARE(again.status, 200);
        QCOMPARE(again.json.value(u"job"_s).toObject().value(u"id"_s), first.json.value(u"job"_s).toObject().value(u"id"_s));
        QJsonObject other = body;
        other.insert(u"description"_s, u"Другое"_s);
        // The same key with different content is refused as idempotency_conflict.
        QCOMPARE(m_http->post(u"performers/jobs"_s, other, token(u"creator"_s)).error(), u"idempotency_conflict"_s);
        // Keys belong to their account.
        QCOMPARE(m_http->post(u"performers/jobs"_s, other, token(u"outsider"_s)).status, 200);

        // A dropoff at latitude 40.5 is about 2.38° or 264 km south of the pickup, which makes the
        // trip too long.
        QJsonObject far = jobBody(u"far"_s);
        far.insert(u"dropoff_lat"_s, 40.5);
        QCOMPARE(m_http->post(u"performers/jobs"_s, far, token(u"creator"_s)).error(), u"trip_too_far"_s);
        QJsonObject nowhere = jobBody(u"nowhere"_s);
        // Latitude 95 is outside the valid range.
        nowhere.insert(u"pickup_lat"_s, 95);
        QCOMPARE(m_http->post(u"performers/jobs"_s, nowhere, token(u"creator"_s)).error(), u"invalid_coordinates"_s);
        // Only the creator's accepted job is ended; the far and out-of-range ones were refused.
        finish(first.json.value(u"job"_s).toObject().value(u"id"_s).toString());
    }
};

// Runs the test object without a GUI application.
QTEST_GUILESS_MAIN(ServicePerformersTest)
#include "tst_service_performers.moc"
