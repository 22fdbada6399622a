/*
 * Exercises the update service against a local release server, mostly through data-driven Qt
 * tests. Each test function gets a fresh ReleaseServer and in-memory secret store from init().
 * makeService then builds an UpdateService with injected package info and a clock that reads the
 * member `now`. Tests run initialize() and check() to completion through waitVoid. They then
 * assert on the service's state and on the requests the server recorded. The certificate authority
 * is created once and trusted for the whole process, so TLS servers built from its server identity
 * are accepted while its stranger identity is not.
 */
#include "core/app_info.h"
#include "updates/update_service.h"

#include "coro_wait.h"
#include "memory_secret_store.h"
#include "release_server.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace kovra;
using namespace kovra::test;
using namespace std::chrono_literals;

// Registering Served as a metatype is what lets it be a QTest data column and be read back with
// QFETCH in checkFailures.
Q_DECLARE_METATYPE(kovra::test::Served)

namespace {

// Sixty-four characters, the length of a hex SHA-256 digest; only the shape matters to the
// manifest, not the value.
const QString kDigest = QString(64, QLatin1Char('c'));

// Builds a manifest with one Linux package entry named after the version; with padTo it grows the
// body to exactly that many bytes.
QByteArray manifestBody(const QString &version, int build, qsizetype padTo = 0)
{
    QByteArray body = QStringLiteral(R"({"version":"%1","build":%2,"files":[{"name":"Kovra-%1-Linux-x64.deb","bytes":1000,"sha256":"%3"}]})")
                          .arg(version)
                          .arg(build)
                          .arg(kDigest)
                          .toUtf8();
    // Padding only happens when padTo exceeds the current size, so the default 0 leaves the body
    // alone. The spaces go before the closing brace, keeping the JSON valid. For example, a
    // 150-byte body with padTo 32768 gets 32618 spaces.
    if (padTo > body.size())
        body.insert(body.size() - 1, QByteArray(padTo - body.size(), ' '));
    return body;
}

// A valid manifest whose response head is held back 20 s, far beyond the 400 ms head limit of
// shortLimits, so only the timeout can end the check.
Served slowHead()
{
    Served served = Served::file(manifestBody("1.4.0", 22));
    served.headDelayMs = 20'000;
    return served;
}

// A valid manifest that stops flowing after its first bytes, so the chunk-gap limit rather than
// the head limit is what fails the check.
Served stalledBody()
{
    Served served = Served::file(manifestBody("1.4.0", 22));
    served.stallAfter = 10;
    return served;
}

// A response with the given status code and, by default, an empty JSON object as its body.
Served status(int code, const QByteArray &body = "{}")
{
    Served served = Served::file(body);
    served.status = code;
    return served;
}

}

class TestUpdateService : public QObject
{
    Q_OBJECT

    QTemporaryDir certificates;
    // Created once in initTestCase; it supplies both the trusted server identity and the stranger
    // identity.
    TestCertificateAuthority authority;
    // Replaced per test function in init and swapped for a TLS server by tests that need one; the
    // area address is taken from whichever server is current.
    std::unique_ptr<ReleaseServer> server;
    // Shared with every service a test builds, so tests can preset or inspect items and make reads
    // or writes fail, and a second service sees what the first stored.
    std::shared_ptr<MemorySecretStore> secrets;
    // The service's clock; tests move it forward with `now +=` to cross the throttle window.
    std::chrono::steady_clock::time_point now;

    // By default the installed package is 1.4.0 with build text "20". The construction throws
    // std::invalid_argument for an area the service rejects, as downloadAreaRule relies on.
    std::unique_ptr<UpdateService> makeService(const QString &area, UpdateService::Limits limits = {},
                                               PackageInfo package = {"1.4.0", "20"})
    {
        UpdateService::Dependencies dependencies;
        dependencies.secrets = secrets;
        dependencies.downloadArea = QUrl(area);
        dependencies.package = [package] { return package; };
        // Captures the test object rather than a copy of `now`, so later changes to `now` are seen
        // by the service.
        dependencies.clock = [this] { return now; };
        dependencies.limits = limits;
        return std::make_unique<UpdateService>(dependencies);
    }

    // Limits short enough that the slow-head and stalled-body cases fail within a fraction of a
    // second.
    static UpdateService::Limits shortLimits()
    {
        UpdateService::Limits limits;
        limits.head = 400ms;
        limits.chunkGap = 400ms;
        return limits;
    }

    // An initialised service against `server` that already knows 1.4.0+21.
    std::unique_ptr<UpdateService> serviceWithRelease()
    {
        server->serve("manifest.json", Served::file(manifestBody("1.4.0", 21)));
        auto service = makeService(server->area());
        waitVoid(service->initialize());
        waitVoid(service->check());
        // qFatal aborts the run, since every test built on this service assumes release 1.4.0+21
        // is already known.
        if (!service->hasLatest())
            qFatal("the first check should have found a release");
        return service;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(certificates.isValid());
        QString error;
        QVERIFY2(authority.create(certificates.path(), &error), qPrintable(error));
        // Trust is process-wide and set before any test, so every HTTPS server built from the
        // authority's server identity is accepted.
        authority.trustForThisProcess();
    }

    void init()
    {
        server = std::make_unique<ReleaseServer>();
        secrets = std::make_shared<MemorySecretStore>();
        // Every test function starts from the same clock value.
        now = std::chrono::steady_clock::time_point{} + 1000h;
    }

    void cleanup()
    {
        // The server is dropped after each test function, so no served file or recorded request
        // carries over to the next.
        server.reset();
    }

    void initialize_data()
    {
        QTest::addColumn<QString>("storedCheck");     // "-" : nothing stored
        QTest::addColumn<QString>("storedDismissed"); // "-" : nothing stored
        QTest::addColumn<bool>("keyringLocked");
        QTest::addColumn<QString>("buildText");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("dismissed");
        QTest::addColumn<qint64>("installedBuild");

        QTest::newRow("nothing stored") << "-" << "-" << false << "20" << true << "" << qint64(20);
        QTest::newRow("checks off") << "off" << "-" << false << "20" << false << "" << qint64(20);
        QTest::newRow("checks on") << "on" << "-" << false << "20" << true << "" << qint64(20);
        // Only the exact lowercase "off" turns checks off.
        QTest::newRow("anything but off is on") << "OFF" << "-" << false << "20" << true << "" << qint64(20);
        QTest::newRow("a closed banner") << "on" << "1.4.0+21" << false << "20" << true << "1.4.0+21" << qint64(20);
        // A build text that is not a number yields installed build 0, while the version is still
        // taken as given.
        QTest::newRow("build that is not a number") << "-" << "-" << false << "20a" << true << "" << qint64(0);
        // When reads fail, both stored values are ignored: checks stay on and nothing counts as
        // dismissed.
        QTest::newRow("locked keyring keeps the defaults")
            << "off" << "1.4.0+21" << true << "20" << true << "" << qint64(20);
    }

    void initialize()
    {
        QFETCH(QString, storedCheck);
        QFETCH(QString, storedDismissed);
        QFETCH(bool, keyringLocked);
        QFETCH(QString, buildText);
        QFETCH(bool, enabled);
        QFETCH(QString, dismissed);
        QFETCH(qint64, installedBuild);

        if (storedCheck != "-")
            secrets->items.insert(UpdateService::kCheckKey, storedCheck);
        if (storedDismissed != "-")
            secrets->items.insert(UpdateService::kDismissedKey, storedDismissed);
        secrets->failReads = keyringLocked;

        auto service = makeService(server->area(), {}, {"1.4.0", buildText});
        QSignalSpy changed(service.get(), &UpdateService::changed);
        QVERIFY(!waitVoid(service->initialize()));

        QCOMPARE(service->installedVersion(), QStringLiteral("1.4.0"));
        QCOMPARE(service->installedBuild(), installedBuild);
        QCOMPARE(service->enabled(), enabled);
        QCOMPARE(service->dismissed(), dismissed);
        // Initialization announces its loaded state with exactly one changed signal and makes no
        // network request.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(server->received().size(), 0);
    }

    // A successful check over HTTP and over HTTPS with a trusted authority.
    void checkFindsRelease_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::newRow("http") << false;
        QTest::newRow("https") << true;
    }

    void checkFindsRelease()
    {
        QFETCH(bool, tls);
        // Swaps the plain HTTP server for one presenting the trusted authority's certificate.
        if (tls)
            server = std::make_unique<ReleaseServer>(authority.serverIdentity());
        server->serve("manifest.json", Served::file(manifestBody("1.4.0", 21)));
        auto service = makeService(server->area());
        waitVoid(service->initialize());

        QList<bool> checkingSeen;
        // Records checking() at each change, so the comparison below proves exactly two
        // notifications: one as the check starts and one as it ends.
        connect(service.get(), &UpdateService::changed, this,
                [&] { checkingSeen.append(service->checking()); });
        QVERIFY(!waitVoid(service->check()));

        QCOMPARE(checkingSeen, (QList<bool>{true, false}));
        QVERIFY(service->error().isEmpty());
        QCOMPARE(service->latestVersion(), QStringLiteral("1.4.0"));
        QCOMPARE(service->latestBuild(), qint64(21));
        QVERIFY(service->available());
        // The installer's address is the package name resolved inside the download area.
        QCOMPARE(service->installer()->address, QUrl(server->addressOf("Kovra-1.4.0-Linux-x64.deb")));

        // A single GET for the manifest, asking caches not to answer, and sending neither
        // credentials nor cookies.
        QCOMPARE(server->received().size(), 1);
        const ReceivedRequest &request = server->received().first();
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.target, QStringLiteral("/downloads/kovra/manifest.json"));
        QCOMPARE(request.headers.value("cache-control"), QByteArray("no-cache"));
        QVERIFY(!request.headers.contains("authorization"));
        QVERIFY(!request.headers.contains("cookie"));
    }

    // Every failing answer ends in the one error text, and the release found
    // before stays known.
    void checkFailures_data()
    {
        // "stranger" means a server whose certificate comes from an authority the process does not
        // trust.
        QTest::addColumn<QString>("serverKind"); // http, https, stranger
        QTest::addColumn<Served>("manifest");
        QTest::addColumn<bool>("shortLimits");

        // The redirect points at elsewhere.json, which serves a valid newer manifest, so following
        // the redirect would show up as a hit there.
        Served redirect = status(301);
        redirect.headers.append(qMakePair(QByteArray("Location"), QByteArray("/downloads/kovra/elsewhere.json")));

        Served truncated = Served::file(manifestBody("1.4.0", 22));
        truncated.framing = Served::Framing::Announced;
        // Announces 50 bytes more than are sent, so the connection ends before the promised
        // length.
        truncated.announced = truncated.body.size() + 50;

        QTest::newRow("404") << "http" << status(404) << false;
        // A valid manifest under an error status must still fail; the status alone decides.
        QTest::newRow("500 with a valid manifest") << "http" << status(500, manifestBody("1.4.0", 22)) << false;
        QTest::newRow("redirect refused") << "http" << redirect << false;
        QTest::newRow("redirect refused, https") << "https" << redirect << false;
        QTest::newRow("slow head") << "http" << slowHead() << true;
        QTest::newRow("stalled body") << "http" << stalledBody() << true;
        QTest::newRow("stalled body, https") << "https" << stalledBody() << true;
        QTest::newRow("body shorter than announced") << "http" << truncated << false;
        QTest::newRow("invalid UTF-8") << "http" << Served::file("{\"version\":\"1.4.0\xff\",\"build\":22}") << false;
        QTest::newRow("not JSON") << "http" << Served::file("{\"version\":") << false;
        QTest::newRow("JSON array") << "http" << Served::file("[]") << false;
        // A two-part version such as "1.4" is refused even though the JSON is well formed.
        QTest::newRow("refused by the release rules") << "http" << Served::file(manifestBody("1.4", 22)) << false;
        QTest::newRow("certificate of an unknown authority")
            << "stranger" << Served::file(manifestBody("1.4.0", 22)) << false;
    }

    void checkFailures()
    {
        QFETCH(QString, serverKind);
        QFETCH(Served, manifest);
        QFETCH(bool, shortLimits);

        // The earlier release comes from a healthy area; then the area answers badly.
        if (serverKind == "https")
            server = std::make_unique<ReleaseServer>(authority.serverIdentity());
        // This service already checked at the current `now`, so later checks here must be forced
        // to get past the throttle.
        auto service = serviceWithRelease();
        if (shortLimits)
            service->setLimits(TestUpdateService::shortLimits());

        // The stranger case needs a new server and therefore a new service with no earlier
        // release, which is why it expects hasLatest() to be false.
        if (serverKind == "stranger") {
            // Same area address, another server: only its certificate differs.
            auto stranger = std::make_unique<ReleaseServer>(authority.strangerIdentity());
            stranger->serve("manifest.json", manifest);
            server = std::move(stranger);
            service = makeService(server->area());
            waitVoid(service->initialize());
        } else {
            server->serve("manifest.json", manifest);
            server->serve("elsewhere.json", Served::file(manifestBody("1.4.0", 23)));
        }

        // Forced so the throttle from the earlier successful check does not skip the request.
        QVERIFY(!waitVoid(service->check(true)));
        QCOMPARE(service->error(), UpdateService::kCheckFailed);
        QVERIFY(!service->checking());
        // Zero hits on elsewhere.json shows redirects are never followed, on HTTP and HTTPS alike.
        QCOMPARE(server->hits("elsewhere.json"), 0);
        if (serverKind != "stranger") {
            // A failed check keeps the release found before, build 21, still offered.
            QCOMPARE(service->latestBuild(), qint64(21));
            QVERIFY(service->available());
        } else {
            QVERIFY(!service->hasLatest());
        }
    }

    // The cap is on the bytes received, whatever the framing says.
    void manifestSize_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("framing");
        QTest::addColumn<bool>("accepted");

        const int exact = int(Served::Framing::Exact);
        const int missing = int(Served::Framing::Missing);
        const int chunked = int(Served::Framing::Chunked);
        // The limit is 32,768 bytes received, enforced the same way with an exact length, with no
        // length, and with chunked framing.
        QTest::newRow("32,768 bytes") << 32768 << exact << true;
        QTest::newRow("32,769 bytes") << 32769 << exact << false;
        QTest::newRow("32,768 bytes, no length") << 32768 << missing << true;
        QTest::newRow("32,769 bytes, no length") << 32769 << missing << false;
        QTest::newRow("32,768 bytes, chunked") << 32768 << chunked << true;
        QTest::newRow("32,769 bytes, chunked") << 32769 << chunked << false;
    }

    void manifestSize()
    {
        QFETCH(int, bytes);
        QFETCH(int, framing);
        QFETCH(bool, accepted);

        Served served = Served::file(manifestBody("1.4.0", 21, bytes));
        // Confirms the padding produced exactly the byte count under test.
        QCOMPARE(served.body.size(), bytes);
        served.framing = Served::Framing(framing);
        server->serve("manifest.json", served);
        auto service = makeService(server->area());
        waitVoid(service->initialize());
        waitVoid(service->check());

        // Acceptance shows both ways: a latest release is known and no error is set; on rejection
        // neither holds.
        QCOMPARE(service->hasLatest(), accepted);
        QCOMPARE(service->error().isEmpty(), accepted);
    }

    // Which checks reach the download area: the switch, the throttle (also
    // after a failure), `force`, and an unknown installed version.
    void whenChecksRun_data()
    {
        // Steps: "check" is automatic, "force" is check(true), "fail" runs one automatic check
        // against a 404, "+N" advances the clock N seconds, and "off"/"unknown" only shape the
        // setup.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("requests");

        QTest::newRow("two automatic checks") << QStringList{"check", "check"} << 1;
        QTest::newRow("4 min 59 s later") << QStringList{"check", "+299", "check"} << 1;
        // The throttle window is 300 s: a check at 299 s is skipped and one at 300 s goes out.
        QTest::newRow("5 min later") << QStringList{"check", "+300", "check"} << 2;
        // A failed check starts the throttle just as a successful one does, so only the failing
        // request is counted at 299 s.
        QTest::newRow("after a failure, 4 min 59 s later") << QStringList{"fail", "check", "+299", "check"} << 1;
        QTest::newRow("after a failure, 5 min later") << QStringList{"fail", "check", "+300", "check"} << 2;
        QTest::newRow("forced within the throttle") << QStringList{"check", "force"} << 2;
        // A forced check also restarts the window, so the automatic check 10 s later is skipped.
        QTest::newRow("forced, then automatic") << QStringList{"force", "+10", "check"} << 1;
        QTest::newRow("checks off") << QStringList{"off", "check"} << 0;
        // Forcing reaches the area even with checks switched off.
        QTest::newRow("checks off, forced") << QStringList{"off", "force"} << 1;
        // With no installed version, no check is ever sent, forced or not.
        QTest::newRow("no installed version") << QStringList{"unknown", "force", "check"} << 0;
    }

    void whenChecksRun()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, requests);

        server->serve("manifest.json", Served::file(manifestBody("1.4.0", 21)));
        if (steps.contains("off"))
            secrets->items.insert(UpdateService::kCheckKey, "off");
        auto service = makeService(server->area(), {},
                                   steps.contains("unknown") ? PackageInfo{} : PackageInfo{"1.4.0", "20"});
        waitVoid(service->initialize());

        for (const QString &step : steps) {
            if (step == "check") {
                waitVoid(service->check());
            } else if (step == "force") {
                waitVoid(service->check(true));
            } else if (step == "fail") {
                // The failing request counts as a hit; the healthy manifest is restored afterwards
                // so later steps fail only by the throttle.
                server->serve("manifest.json", status(404));
                waitVoid(service->check());
                QCOMPARE(service->error(), UpdateService::kCheckFailed);
                server->serve("manifest.json", Served::file(manifestBody("1.4.0", 21)));
            } else if (step.startsWith('+')) {
                now += std::chrono::seconds(step.mid(1).toInt());
            }
        }
        QCOMPARE(server->hits("manifest.json"), requests);
    }

    // A check asked for while one runs returns at once, forced or not.
    void overlappingChecks()
    {
        Served slow = Served::file(manifestBody("1.4.0", 21));
        // The 200 ms head delay keeps the first check in flight while the second is asked for.
        slow.headDelayMs = 200;
        server->serve("manifest.json", slow);
        auto service = makeService(server->area());
        waitVoid(service->initialize());

        // The task is started but not awaited, and checking() must already be true at that point.
        QCoro::Task<void> first = service->check();
        QVERIFY(service->checking());
        // The overlapping forced check finishes at once without a request and leaves the first one
        // running.
        QVERIFY(!waitVoid(service->check(true)));
        QVERIFY(service->checking());
        QVERIFY(!waitVoid(std::move(first)));
        QVERIFY(!service->checking());
        QCOMPARE(server->hits("manifest.json"), 1);
        QVERIFY(service->hasLatest());
    }

    void setEnabled_data()
    {
        QTest::addColumn<bool>("value");
        QTest::addColumn<bool>("keyringRefuses");
        QTest::addColumn<QString>("stored"); // "-" : nothing stored
        QTest::addColumn<int>("requests");   // after one automatic check

        QTest::newRow("off") << false << false << "off" << 1;
        // Enabling runs a check straight away, even though the setup's check at the same `now`
        // would otherwise throttle it; hence two requests.
        QTest::newRow("on checks at once, throttle or not") << true << false << "on" << 2;
        // A refused write still changes the in-memory value and raises no error; nothing is
        // stored.
        QTest::newRow("keyring refuses: silent, the value holds") << false << true << "-" << 1;
    }

    void setEnabled()
    {
        QFETCH(bool, value);
        QFETCH(bool, keyringRefuses);
        QFETCH(QString, stored);
        QFETCH(int, requests);

        auto service = serviceWithRelease();
        // Writes fail only from here on, after the setup has stored nothing.
        secrets->failWrites = keyringRefuses;
        QSignalSpy changed(service.get(), &UpdateService::changed);

        QVERIFY(!waitVoid(service->setEnabled(value)));
        QCOMPARE(service->enabled(), value);
        // At least one change notification, whether or not the value was stored.
        QVERIFY(changed.count() >= 1);
        QCOMPARE(secrets->items.value(UpdateService::kCheckKey, "-"), stored);
        QCOMPARE(server->hits("manifest.json"), requests);
    }

    // The closed banner is remembered per release, across restarts; a higher
    // build is a new release.
    void dismiss()
    {
        auto service = serviceWithRelease();
        QVERIFY(!service->latestDismissed());
        // Dismissal stores the release as version plus build, "1.4.0+21".
        QVERIFY(!waitVoid(service->dismiss()));
        QCOMPARE(service->dismissed(), QStringLiteral("1.4.0+21"));
        QCOMPARE(secrets->items.value(UpdateService::kDismissedKey), QStringLiteral("1.4.0+21"));
        QVERIFY(service->latestDismissed());
        // Dismissing only hides the banner; the release stays available.
        QVERIFY(service->available());

        // The second service shares the same secret store, standing in for a restart.
        auto restarted = serviceWithRelease();
        QCOMPARE(restarted->dismissed(), QStringLiteral("1.4.0+21"));
        QVERIFY(restarted->latestDismissed());

        server->serve("manifest.json", Served::file(manifestBody("1.4.0", 22)));
        // Moves past the 300 s window so the automatic check goes out.
        now += 300s;
        waitVoid(restarted->check());
        QCOMPARE(restarted->latestBuild(), qint64(22));
        // The stored dismissal names build 21, so build 22 counts as a new, undismissed release.
        QVERIFY(!restarted->latestDismissed());
        QVERIFY(restarted->available());
    }

    void dismissWithoutRelease()
    {
        auto service = makeService(server->area());
        waitVoid(service->initialize());
        // With no release known, dismissal succeeds but records and stores nothing.
        QVERIFY(!waitVoid(service->dismiss()));
        QVERIFY(service->dismissed().isEmpty());
        QVERIFY(!secrets->items.contains(UpdateService::kDismissedKey));
    }

    // One service per process, on the build's download area.
    void sharedInstance()
    {
        // The shared instance is the same object on every call and uses the build's configured
        // download area.
        UpdateService *service = UpdateService::shared();
        QVERIFY(service);
        QCOMPARE(UpdateService::shared(), service);
        QCOMPARE(service->downloadArea(), QUrl(AppInfo::downloadArea()));
        // A download task created from the service carries the same download area in its
        // configuration.
        QCOMPARE(service->createDownloadTask(service)->config().downloadArea, service->downloadArea());
    }

    // An update area must be HTTPS unless it is on this machine.
    void downloadAreaRule_data()
    {
        QTest::addColumn<QString>("area");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("https") << "https://kovra.kg/downloads/kovra/" << true;
        QTest::newRow("http to loopback") << "http://127.0.0.1:8787/downloads/kovra/" << true;
        QTest::newRow("no final slash") << "https://kovra.kg/downloads/kovra" << true;
        QTest::newRow("http to another machine") << "http://kovra.kg/downloads/kovra/" << false;
        QTest::newRow("ftp") << "ftp://kovra.kg/downloads/kovra/" << false;
    }

    void downloadAreaRule()
    {
        QFETCH(QString, area);
        QFETCH(bool, accepted);
        bool built = false;
        try {
            auto service = makeService(area);
            built = true;
            // An accepted area always ends with a slash, even when given without one.
            QCOMPARE(service->downloadArea().toString().endsWith('/'), true);
        } catch (const std::invalid_argument &) {
        }
        // The catch leaves built false, so a rejected area shows up as built not matching
        // accepted.
        QCOMPARE(built, accepted);
    }
};

// Runs the tests under a non-GUI application object, whose event loop drives the network and the
// coroutines.
QTEST_GUILESS_MAIN(TestUpdateService)
#include "tst_update_service.moc"
