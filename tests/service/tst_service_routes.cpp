// Road routes ("performers/route") over the demo map by routino's router run
// as a separate program: a route for each mode, the refusals, the
// per-account limit, the bound on routes at once, and a router that is
// missing, fails or hangs.

#include "service_process.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <csignal>

using namespace kovra::servicetest;
using namespace Qt::StringLiterals;

namespace {

struct Point
{
    double lat;
    double lon;
};

double metresBetween(Point a, Point b)
{
    const double k = M_PI / 180.0;
    const double h = std::pow(std::sin((b.lat - a.lat) * k / 2), 2)
        + std::cos(a.lat * k) * std::cos(b.lat * k) * std::pow(std::sin((b.lon - a.lon) * k / 2), 2);
    return 2 * 6371008.8 * std::asin(std::sqrt(h));
}

QJsonObject routeBody(Point from, Point to, const QString &mode)
{
    return {{u"pickup_lat"_s, from.lat}, {u"pickup_lon"_s, from.lon},
            {u"dropoff_lat"_s, to.lat},  {u"dropoff_lon"_s, to.lon},
            {u"mode"_s, mode}};
}

// On проспект Чуй by проспект Манаса, and on улица Ахунбаева by улица Шопокова.
constexpr Point kOnChuy{42.8767, 74.5905};
constexpr Point kOnAkhunbaeva{42.8582, 74.6160};

// A stand-in for the router: a shell script with `body`, in `dir`.
QString writeRouter(const QString &dir, const QString &name, const QString &body)
{
    const QString path = QDir(dir).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/sh\n" + body.toUtf8() + '\n');
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QString realRouter()
{
    return QStandardPaths::findExecutable(u"routino-router"_s);
}

} // namespace

class ServiceRoutesTest : public QObject
{
    Q_OBJECT

    // The tokens of two accounts.
    struct Accounts
    {
        QString owner;
        QString courier;
    };

    // A new account, registered with the code the service logs.
    static QString registerAccount(ServiceProcess &service, const QString &account)
    {
        ServiceHttp http(service.port());
        const HttpResult challenge = http.post(u"auth/register/request"_s, {{u"account"_s, account},
                                                                          {u"password"_s, u"route-pass"_s},
                                                                          {u"channel"_s, u"email"_s}});
        const HttpResult verified = http.post(u"auth/register/verify"_s,
                                              {{u"challenge_id"_s, challenge.json.value(u"challenge_id"_s)},
                                               {u"code"_s, service.waitForCode(account)}});
        return verified.json.value(u"token"_s).toString();
    }

    // A service of its own with `arguments` (and no demo data, whose
    // pictures and clip are not needed here), with two accounts.
    static bool startService(ServiceProcess &service, const QStringList &arguments, Accounts *accounts)
    {
        if (!service.start(arguments))
            return false;
        accounts->owner = registerAccount(service, u"sender@example.kg"_s);
        accounts->courier = registerAccount(service, u"rider@example.kg"_s);
        return !accounts->owner.isEmpty() && !accounts->courier.isEmpty();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_scripts.isValid());
        QVERIFY2(!realRouter().isEmpty(), "routino-router is not installed");
        QVERIFY2(startService(m_service, {}, &m_accounts), qPrintable(m_service.failure()));
    }

    // Between two demo streets, every mode follows the roads: the line starts
    // and ends by the two points, is longer than the straight line, and its
    // time fits the mode's pace through a city.
    void routeForEachMode_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<double>("slowestKmh");
        QTest::addColumn<double>("fastestKmh");
        QTest::newRow("walk") << u"walk"_s << 3.0 << 7.0;
        QTest::newRow("bicycle") << u"bicycle"_s << 8.0 << 22.0;
        QTest::newRow("car") << u"car"_s << 15.0 << 50.0;
    }

    void routeForEachMode()
    {
        QFETCH(QString, mode);
        QFETCH(double, slowestKmh);
        QFETCH(double, fastestKmh);
        ServiceHttp http(m_service.port());
        const HttpResult result = http.post(u"performers/route"_s, routeBody(kOnChuy, kOnAkhunbaeva, mode), m_accounts.owner);
        QCOMPARE(result.status, 200);
        const QJsonArray geometry = result.json.value("geometry"_L1).toArray();
        QVERIFY(geometry.size() >= 3);
        for (const QJsonValue &pair : geometry) {
            const QJsonArray latLon = pair.toArray();
            QCOMPARE(latLon.size(), 2);
            // Latitude first: the demo map lies around 42.87 N, 74.60 E.
            QVERIFY(std::abs(latLon.at(0).toDouble() - 42.87) < 0.05);
            QVERIFY(std::abs(latLon.at(1).toDouble() - 74.60) < 0.05);
        }
        const auto point = [&](qsizetype i) {
            const QJsonArray latLon = geometry.at(i).toArray();
            return Point{latLon.at(0).toDouble(), latLon.at(1).toDouble()};
        };
        QVERIFY(metresBetween(point(0), kOnChuy) < 300);
        QVERIFY(metresBetween(point(geometry.size() - 1), kOnAkhunbaeva) < 300);

        const double distance = result.json.value("distance_m"_L1).toDouble();
        const double duration = result.json.value("duration_s"_L1).toDouble();
        const double straight = metresBetween(kOnChuy, kOnAkhunbaeva);
        QVERIFY2(distance > straight && distance < 2 * straight, qPrintable(QString::number(distance)));
        double along = 0;
        for (qsizetype i = 1; i < geometry.size(); ++i)
            along += metresBetween(point(i - 1), point(i));
        QVERIFY2(std::abs(along - distance) < 25, qPrintable(u"%1 vs %2"_s.arg(along).arg(distance)));
        QVERIFY(duration > 0);
        const double kmh = distance / duration * 3.6;
        QVERIFY2(kmh >= slowestKmh && kmh <= fastestKmh, qPrintable(QString::number(kmh)));
    }

    // Cars stay on the streets; walkers may cut through the park.
    void carsKeepOffFootways()
    {
        // On Дубовый парк's alley, and on улица Фрунзе by улица Абдрахманова.
        const Point alley{42.8800, 74.6118};
        const Point frunze{42.8821, 74.6140};
        ServiceHttp http(m_service.port());
        const HttpResult walk = http.post(u"performers/route"_s, routeBody(alley, frunze, u"walk"_s), m_accounts.owner);
        const HttpResult car = http.post(u"performers/route"_s, routeBody(alley, frunze, u"car"_s), m_accounts.owner);
        QCOMPARE(walk.status, 200);
        QCOMPARE(car.status, 200);
        const QJsonArray walkStart = walk.json.value("geometry"_L1).toArray().first().toArray();
        const QJsonArray carStart = car.json.value("geometry"_L1).toArray().first().toArray();
        QVERIFY(metresBetween({walkStart.at(0).toDouble(), walkStart.at(1).toDouble()}, alley) < 5);
        QVERIFY(metresBetween({carStart.at(0).toDouble(), carStart.at(1).toDouble()}, alley) > 50);
    }

    // The demo's delivery jobs lie on the demo map: each has a route in its
    // own mode, so their job pages show one.
    void demoJobsHaveRoutes()
    {
        ServiceProcess service;
        QVERIFY2(service.start({u"--demo"_s}), qPrintable(service.failure()));
        ServiceHttp http(service.port());
        const QString owner = http.login(u"owner@kovra.local"_s, u"kovra-demo"_s);
        const QJsonArray jobs = http.get(u"performers/jobs"_s, owner).json.value("jobs"_L1).toArray();
        QVERIFY(!jobs.isEmpty());
        for (const QJsonValue &value : jobs) {
            const QJsonObject job = value.toObject();
            const QJsonObject body{{u"pickup_lat"_s, job.value("pickup_lat"_L1)},
                                   {u"pickup_lon"_s, job.value("pickup_lon"_L1)},
                                   {u"dropoff_lat"_s, job.value("dropoff_lat"_L1)},
                                   {u"dropoff_lon"_s, job.value("dropoff_lon"_L1)},
                                   {u"mode"_s, job.value("route_mode"_L1)}};
            const HttpResult route = http.post(u"performers/route"_s, body, owner);
            QVERIFY2(route.status == 200, qPrintable(job.value("dropoff_address"_L1).toString() + u": "_s + route.error()));
        }
    }

    void refused_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::newRow("unknown mode") << routeBody(kOnChuy, kOnAkhunbaeva, u"plane"_s) << 400 << u"invalid_route_mode"_s;
        QJsonObject noMode = routeBody(kOnChuy, kOnAkhunbaeva, u"walk"_s);
        noMode.remove(u"mode"_s);
        QTest::newRow("no mode") << noMode << 400 << u"invalid_route_mode"_s;
        QJsonObject textLatitude = routeBody(kOnChuy, kOnAkhunbaeva, u"walk"_s);
        textLatitude.insert(u"pickup_lat"_s, u"42.87"_s);
        QTest::newRow("latitude as text") << textLatitude << 400 << u"invalid_coordinates"_s;
        QTest::newRow("latitude past the pole") << routeBody({91, 74.6}, kOnAkhunbaeva, u"walk"_s) << 400
                                                << u"invalid_coordinates"_s;
        QTest::newRow("pickup in Moscow") << routeBody({55.7558, 37.6173}, kOnAkhunbaeva, u"car"_s) << 422
                                          << u"route_out_of_coverage"_s;
        QTest::newRow("dropoff in Urumqi") << routeBody(kOnChuy, {43.8256, 87.6168}, u"car"_s) << 422
                                           << u"route_out_of_coverage"_s;
        QTest::newRow("zero point") << routeBody({0, 0}, kOnAkhunbaeva, u"walk"_s) << 422 << u"route_out_of_coverage"_s;
        // Osh has no road on the demo map; a field 650 m east of its last
        // street is too far from any road to meet there.
        QTest::newRow("point without roads") << routeBody({40.5140, 72.8161}, kOnAkhunbaeva, u"walk"_s) << 422
                                             << u"route_unreachable"_s;
        QTest::newRow("650 m from a road") << routeBody(kOnChuy, {42.8700, 74.6370}, u"walk"_s) << 422
                                           << u"route_unreachable"_s;
    }

    void refused()
    {
        QFETCH(QJsonObject, body);
        QFETCH(int, status);
        QFETCH(QString, code);
        ServiceHttp http(m_service.port());
        const HttpResult result = http.post(u"performers/route"_s, body, m_accounts.owner);
        QCOMPARE(result.status, status);
        QCOMPARE(result.error(), code);
        QCOMPARE(result.json.keys(), QStringList{u"error"_s});
    }

    void signInRequired()
    {
        ServiceHttp http(m_service.port());
        const HttpResult result = http.post(u"performers/route"_s, routeBody(kOnChuy, kOnAkhunbaeva, u"walk"_s));
        QCOMPARE(result.status, 401);
        QCOMPARE(result.error(), u"login_required"_s);
    }

    // Each account has its own allowance a minute; refused requests (a bad
    // mode) use none of it.
    void minuteLimit()
    {
        ServiceProcess service;
        Accounts accounts;
        QVERIFY2(startService(service, {u"--route-minute-limit"_s, u"2"_s}, &accounts), qPrintable(service.failure()));
        ServiceHttp http(service.port());
        const QJsonObject good = routeBody(kOnChuy, kOnAkhunbaeva, u"bicycle"_s);
        QCOMPARE(http.post(u"performers/route"_s, routeBody(kOnChuy, kOnAkhunbaeva, u"boat"_s), accounts.owner).error(),
                 u"invalid_route_mode"_s);
        QCOMPARE(http.post(u"performers/route"_s, good, accounts.owner).status, 200);
        QCOMPARE(http.post(u"performers/route"_s, good, accounts.owner).status, 200);
        const HttpResult third = http.post(u"performers/route"_s, good, accounts.owner);
        QCOMPARE(third.status, 429);
        QCOMPARE(third.error(), u"route_rate_limit"_s);
        QCOMPARE(http.post(u"performers/route"_s, good, accounts.courier).status, 200);
    }

    // With one route at a time, a second while the first runs is refused as
    // busy; the first still completes. The stand-in router waits for a
    // signal file before it hands over to the real one.
    void busy()
    {
        const QDir dir(m_scripts.path());
        const QString started = dir.filePath(u"started"_s);
        const QString release = dir.filePath(u"release"_s);
        const QString router = writeRouter(
            m_scripts.path(), u"held-router"_s,
            u"touch '%1'\nwhile [ ! -e '%2' ]; do sleep 0.05; done\nexec '%3' \"$@\""_s.arg(started, release, realRouter()));
        ServiceProcess service;
        Accounts accounts;
        QVERIFY2(startService(service, {u"--router"_s, router, u"--routes-at-once"_s, u"1"_s}, &accounts),
                 qPrintable(service.failure()));

        QNetworkAccessManager network;
        ServiceHttp http(service.port());
        QNetworkRequest request(http.api(u"performers/route"_s));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json; charset=utf-8");
        request.setRawHeader("Authorization", "Bearer " + accounts.owner.toUtf8());
        QNetworkReply *first = network.post(
            request, QJsonDocument(routeBody(kOnChuy, kOnAkhunbaeva, u"car"_s)).toJson(QJsonDocument::Compact));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), 10000);

        const HttpResult second =
            http.post(u"performers/route"_s, routeBody(kOnChuy, kOnAkhunbaeva, u"walk"_s), accounts.courier);
        QCOMPARE(second.status, 503);
        QCOMPARE(second.error(), u"router_busy"_s);

        QFile releaseFile(release);
        QVERIFY(releaseFile.open(QIODevice::WriteOnly));
        releaseFile.close();
        QTRY_VERIFY_WITH_TIMEOUT(first->isFinished(), 10000);
        QCOMPARE(first->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QVERIFY(QJsonDocument::fromJson(first->readAll()).object().value("geometry"_L1).toArray().size() >= 2);
        delete first;
        // The seat is free again.
        QCOMPARE(http.post(u"performers/route"_s, routeBody(kOnChuy, kOnAkhunbaeva, u"walk"_s), accounts.courier).status,
                 200);
    }

    // A router that cannot run, fails or hangs leaves the service answering
    // "router_unavailable"; a hanging one is stopped at the time limit.
    void routerUnavailable_data()
    {
        QTest::addColumn<QString>("script"); // empty: no router at all
        QTest::newRow("missing program") << QString();
        QTest::newRow("crashes") << u"kill -SEGV $$"_s;
        QTest::newRow("fails") << u"echo 'Error: out of memory' >&2\nexit 3"_s;
        QTest::newRow("answers nonsense") << u"echo 'not a route'"_s;
        QTest::newRow("hangs") << u"echo $$ > '%1/hung.pid'\nexec sleep 60"_s.arg(m_scripts.path());
    }

    void routerUnavailable()
    {
        QFETCH(QString, script);
        const QString router = script.isEmpty() ? QDir(m_scripts.path()).filePath(u"no-such-router"_s)
                                                : writeRouter(m_scripts.path(), u"bad-router"_s, script);
        ServiceProcess service;
        Accounts accounts;
        QVERIFY2(startService(service, {u"--router"_s, router, u"--route-timeout-ms"_s, u"500"_s}, &accounts),
                 qPrintable(service.failure()));
        ServiceHttp http(service.port());
        const HttpResult result =
            http.post(u"performers/route"_s, routeBody(kOnChuy, kOnAkhunbaeva, u"car"_s), accounts.owner);
        QCOMPARE(result.status, 503);
        QCOMPARE(result.error(), u"router_unavailable"_s);

        QFile pidFile(QDir(m_scripts.path()).filePath(u"hung.pid"_s));
        if (pidFile.open(QIODevice::ReadOnly)) {
            const pid_t pid = pid_t(pidFile.readAll().trimmed().toInt());
            pidFile.remove();
            QVERIFY(pid > 0);
            QTRY_VERIFY_WITH_TIMEOUT(::kill(pid, 0) != 0, 5000);
        }
        // The rest of the service is unaffected.
        QCOMPARE(http.get(u"performers/me"_s, accounts.owner).status, 200);
    }

    // Without its routing database the service starts, and routes are unavailable.
    void withoutRoutingDatabase()
    {
        QTemporaryDir empty;
        QVERIFY(empty.isValid());
        ServiceProcess service;
        Accounts accounts;
        QVERIFY2(startService(service, {u"--map"_s, empty.path()}, &accounts), qPrintable(service.failure()));
        ServiceHttp http(service.port());
        const HttpResult result =
            http.post(u"performers/route"_s, routeBody(kOnChuy, kOnAkhunbaeva, u"walk"_s), accounts.owner);
        QCOMPARE(result.status, 503);
        QCOMPARE(result.error(), u"router_unavailable"_s);
    }

private:
    QTemporaryDir m_scripts;
    ServiceProcess m_service;
    Accounts m_accounts;
};

QTEST_GUILESS_MAIN(ServiceRoutesTest)
#include "tst_service_routes.moc"
