/*
 * Drives the update UI against a local release server. Each test builds an UpdateService whose
 * installed package is 1.4.0 build 20 and lets it read a served manifest, then checks the banner
 * gate, the update page or the QML views built on them. init gives every test a fresh server,
 * secret store, temp folder and navigation stack. The service and gate are made inside each test,
 * and the gate needs the service and navigation to exist first. The secret store outlives a
 * rebuilt service within one test, which is how a dismissal is carried across a simulated restart.
 */
#include "core/application_lifecycle.h"
#include "core/navigation.h"
#include "core/system_opener.h"
#include "updates/update_gate.h"
#include "updates/update_page.h"
#include "updates/update_service.h"

#include "coro_wait.h"
#include "memory_secret_store.h"
#include "release_server.h"
#include "view_harness.h"

#include <QCryptographicHash>
#include <QFile>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

using namespace kovra;
using namespace kovra::test;
using namespace std::chrono_literals;

namespace {

// Adds nothing to ApplicationLifecycle; it only gives the gate a lifecycle object to hold.
class FakeLifecycle : public ApplicationLifecycle
{
};

// Stands in for the desktop opener: every file path or address it is asked to open is appended to
// opened, and each call returns succeed, so a test can set it to false to make opening fail.
class RecordingOpener : public SystemOpener
{
public:
    bool openFile(const QString &path) override
    {
        opened.append(path);
        return succeed;
    }
    bool openAddress(const QUrl &address) override
    {
        opened.append(address.toString());
        return succeed;
    }
    QStringList opened;
    bool succeed = true;
};

// Content of the served installer; at 300,000 bytes it shows on the page as 0.3 MB (300000 /
// 1048576 ≈ 0.29).
const QByteArray kInstaller = QByteArray(300'000, 'k');

// Builds a 1.5.0 manifest with a single Linux .deb entry, splicing in the build, byte count and
// hex SHA-256; the count defaults to the real installer size, so usually only the build or digest
// varies.
QByteArray manifest(int build, const QByteArray &digest, qint64 bytes = kInstaller.size())
{
    return QStringLiteral(R"({"version":"1.5.0","build":%1,"files":[{"name":"Kovra-1.5.0-Linux-x64.deb","bytes":%2,"sha256":"%3"}]})")
        .arg(build)
        .arg(bytes)
        .arg(QString::fromLatin1(digest))
        .toUtf8();
}

// Lower-case hex SHA-256, the form the manifest's sha256 field carries here.
QByteArray digestOf(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

}

class TestUpdateUi : public QObject
{
    Q_OBJECT

    std::unique_ptr<ReleaseServer> server;
    // Created once per test in init and handed to every service made in that test, so what one
    // service writes the next one sees.
    std::shared_ptr<MemorySecretStore> secrets;
    // Root for download temp files; tests look in its kovra-updates subfolder to see what a
    // download left behind.
    std::unique_ptr<QTemporaryDir> temp;
    std::unique_ptr<UpdateService> service;
    std::unique_ptr<Navigation> navigation;
    FakeLifecycle lifecycle;

    // A service (installed 1.4.0 build 20) that has checked the manifest once.
    void makeService(const QByteArray &manifestBody)
    {
        // Serving under the same name again replaces the earlier manifest, which is how a test
        // publishes a newer build.
        server->serve(QStringLiteral("manifest.json"), Served::file(manifestBody));
        UpdateService::Dependencies dependencies;
        dependencies.secrets = secrets;
        dependencies.downloadArea = QUrl(server->area());
        // Installed 1.4.0 build 20, so manifest build 20 counts as equal and builds 21 and 22 as
        // newer.
        dependencies.package = [] { return PackageInfo{QStringLiteral("1.4.0"), QStringLiteral("20")}; };
        dependencies.clock = [] { return std::chrono::steady_clock::now(); };
        // Downloads go under this test's temp folder.
        dependencies.downloads.tempRoot = temp->path();
        service = std::make_unique<UpdateService>(dependencies);
        waitVoid(service->initialize());
        waitVoid(service->check(true));
    }

    void makeService(int build)
    {
        // The installer is served first, so the manifest built from its digest always points at
        // matching bytes.
        server->serve(QStringLiteral("Kovra-1.5.0-Linux-x64.deb"), Served::file(kInstaller));
        makeService(manifest(build, digestOf(kInstaller)));
    }

    // Wires the gate to the current service, navigation and fake lifecycle with a one-hour period;
    // makeService must run first, since the options take service.get().
    std::unique_ptr<UpdateGate> makeGate()
    {
        UpdateGate::Options options;
        options.period = 1h;
        options.service = service.get();
        options.navigation = navigation.get();
        options.lifecycle = &lifecycle;
        auto gate = std::make_unique<UpdateGate>(options);
        // Started before it is returned, so callers can read bannerShown at once.
        gate->start();
        return gate;
    }

private Q_SLOTS:
    void init()
    {
        server = std::make_unique<ReleaseServer>();
        secrets = std::make_shared<MemorySecretStore>();
        temp = std::make_unique<QTemporaryDir>();
        // A fresh stack per test, so a page pushed in one row cannot hide the banner in another.
        navigation = std::make_unique<Navigation>(nullptr);
    }

    void cleanup()
    {
        // The service goes first, then the server whose address it was given, then navigation.
        service.reset();
        server.reset();
        navigation.reset();
    }

    // Each row pairs a manifest build with a step taken after the gate starts; build 20 equals the
    // installed build, 21 is newer.
    void bannerConditions_data()
    {
        QTest::addColumn<int>("build");
        QTest::addColumn<QString>("step");
        QTest::addColumn<bool>("shown");

        QTest::newRow("newer release") << 21 << "" << true;
        QTest::newRow("same build") << 20 << "" << false;
        QTest::newRow("checks switched off") << 21 << "off" << false;
        QTest::newRow("dismissed") << 21 << "dismiss" << false;
        // The dismissal covers 1.5.0 build 21; the step then serves build 22, which is not the
        // dismissed one, so the banner returns.
        QTest::newRow("higher build after dismissal") << 21 << "dismiss-then-newer" << true;
        QTest::newRow("a page opened above") << 21 << "page" << false;
        QTest::newRow("that page closed again") << 21 << "page-closed" << true;
    }

    void bannerConditions()
    {
        QFETCH(int, build);
        QFETCH(QString, step);
        QFETCH(bool, shown);
        makeService(build);
        auto gate = makeGate();
        QObject above;
        if (step == "off") {
            waitVoid(service->setEnabled(false));
        } else if (step.startsWith("dismiss")) {
            // Dismissal rows first confirm the banner was up, so a hidden banner afterwards is due
            // to dismiss.
            QVERIFY(gate->bannerShown());
            waitVoid(service->dismiss());
            // The stored key joins version and build, here 1.5.0 and 21.
            QCOMPARE(secrets->items.value(UpdateService::kDismissedKey), QStringLiteral("1.5.0+21"));
            if (step == "dismiss-then-newer") {
                // Same installer under build 22, re-checked so the service sees the newer release.
                server->serve(QStringLiteral("manifest.json"), Served::file(manifest(22, digestOf(kInstaller))));
                waitVoid(service->check(true));
            }
        } else if (step.startsWith("page")) {
            // Any object pushed as a Page above the gate hides the banner; closing it brings the
            // banner back in the page-closed row.
            navigation->push(&above, Navigation::Kind::Page);
            if (step == "page-closed")
                navigation->close(&above);
        }
        QCOMPARE(gate->bannerShown(), shown);
        if (shown)
            QCOMPARE(gate->bannerText(), QStringLiteral("Доступна Kovra 1.5.0"));
    }

    void dismissalSurvivesARestart()
    {
        makeService(21);
        // The dismissal lands in secrets, which the rebuilt service below reuses.
        waitVoid(service->dismiss());
        makeService(21); // a new process: the same keyring
        auto gate = makeGate();
        // The release is still reported available; only the banner stays hidden.
        QVERIFY(service->available());
        QVERIFY(!gate->bannerShown());
    }

    void sizeLine_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::addColumn<QString>("shown");
        // mebibytes divides by 1,048,576 and keeps one decimal: 262,144,000 bytes is exactly 250,
        // and 1 byte is about 0.000001, shown as 0.0.
        QTest::newRow("250 MiB") << qint64(262'144'000) << "250.0";
        QTest::newRow("one byte") << qint64(1) << "0.0";
        // 1,101,005 bytes is 1.0500002 MiB and rounds up to 1.1; one byte less is 1.0499992 and
        // rounds down to 1.0.
        QTest::newRow("rounds half up") << qint64(1'101'005) << "1.1";
        QTest::newRow("just below half") << qint64(1'101'004) << "1.0";
        // 2,097,151 bytes is 1.999999 MiB, so rounding reaches 2.0 rather than stopping at 1.9.
        QTest::newRow("just under 2") << qint64(2'097'151) << "2.0";
    }

    void sizeLine()
    {
        QFETCH(qint64, bytes);
        QFETCH(QString, shown);
        QCOMPARE(UpdatePage::mebibytes(bytes), shown);
    }

    // Full happy path: the page shows the installed and offered versions and the installer size,
    // downloads, the written file is compared byte for byte, then it is handed to the opener.
    void downloadAndOpen()
    {
        makeService(21);
        RecordingOpener opener;
        UpdatePage page(service.get(), nullptr, &opener);
        page.open();
        QCOMPARE(page.installedLine(), QStringLiteral("Установлено: 1.4.0 (20)"));
        QCOMPARE(page.availableLine(), QStringLiteral("Доступна 1.5.0 (21)"));
        QCOMPARE(page.installerLine(),
                 QStringLiteral("Официальный установщик: 0.3 МБ. После скачивания проверяется SHA-256."));
        QVERIFY(page.showsDownload());

        // The awaited download comes back falsy with no page error; the page then offers open
        // instead of download, with progress at 1.0.
        QVERIFY(!waitVoid(page.runDownload()));
        QVERIFY(page.error().isEmpty());
        QVERIFY(page.showsOpen());
        QVERIFY(!page.showsDownload());
        QCOMPARE(page.progress(), 1.0);
        QFile file(*page.downloadedPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), kInstaller);

        // install passes the downloaded path to the opener once; with succeed false the second
        // call must set kOpenFailed.
        page.install();
        QCOMPARE(opener.opened, QStringList{*page.downloadedPath()});
        opener.succeed = false;
        page.install();
        QCOMPARE(page.error(), UpdatePage::kOpenFailed);
    }

    // Two ways a download can fail: bytes of the right size but wrong content, or a transfer
    // cancelled partway.
    void failedOrCancelledDownloadOffersItAgain_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("wrong digest") << false;
        QTest::newRow("cancelled") << true;
    }

    void failedOrCancelledDownloadOffersItAgain()
    {
        QFETCH(bool, cancel);
        makeService(21);
        if (cancel) {
            Served stalled = Served::file(kInstaller);
            // stallAfter of 1000 keeps the transfer unfinished, so progress is above zero while it
            // is still downloading and can be cancelled.
            stalled.stallAfter = 1000;
            server->serve(QStringLiteral("Kovra-1.5.0-Linux-x64.deb"), stalled);
        } else {
            // Same length as the real installer but all 'x', so only the SHA-256 check can reject
            // it.
            server->serve(QStringLiteral("Kovra-1.5.0-Linux-x64.deb"), Served::file(QByteArray(kInstaller.size(), 'x')));
        }
        UpdatePage page(service.get(), nullptr, nullptr);
        auto running = page.runDownload();
        if (cancel) {
            QTRY_VERIFY(page.downloading() && page.progress() > 0);
            page.cancelDownload();
        }
        // The result is falsy here too, so both failures show only through kDownloadFailed, with
        // download offered again and no open button.
        QVERIFY(!waitVoid(std::move(running)));
        QCOMPARE(page.error(), UpdatePage::kDownloadFailed);
        QVERIFY(page.showsDownload());
        QVERIFY(!page.showsOpen());
        // Not even a partial file may remain in the kovra-updates folder.
        QVERIFY(QDir(temp->path() + QStringLiteral("/kovra-updates")).entryList(QDir::Files).isEmpty());
    }

    void releaseWithoutAnInstallerForThisSystem()
    {
        // The only listed file is a macOS zip with a well-formed 64-character digest, not the
        // Linux .deb the other tests serve.
        makeService(QStringLiteral(R"({"version":"1.5.0","build":21,"files":[{"name":"Kovra-1.5.0-macOS-universal.zip","bytes":10,"sha256":"%1"}]})")
                        .arg(QString(64, QLatin1Char('a')))
                        .toUtf8());
        UpdatePage page(service.get());
        QCOMPARE(page.availableLine(), QStringLiteral("Доступна 1.5.0 (21)"));
        // The version and build are still announced, but with no matching installer the page shows
        // no size line and no download.
        QVERIFY(page.installerLine().isEmpty());
        QVERIFY(!page.showsDownload());
    }

    // Pictures: the banner over the sign-in screen, and the page idle,
    // downloading and downloaded.
    void screenshots()
    {
        makeService(21);
        auto gate = makeGate();
        // A throwaway folder holds a wrapper that places UpdateGateView over a mock sign-in card,
        // so the banner is captured in context.
        QTemporaryDir qml;
        QFile wrapper(qml.path() + QStringLiteral("/GateOverSignIn.qml"));
        QVERIFY(wrapper.open(QIODevice::WriteOnly));
        wrapper.write(R"(import QtQuick
import Kovra.Updates
import Kovra.Theme
UpdateGateView {
    id: root
    Rectangle { anchors.fill: parent; color: KovraTheme.background
        IndustrialSurface { anchors.centerIn: parent; width: 460; height: 300; padding: 28
            Column { spacing: 14
                KovraBrand { size: 112 }
                KovraHeading { text: "Вход в Kovra"; font.pixelSize: 27; font.bold: true } } } }
})");
        wrapper.close();
        {
            // This block ends the first harness before the page shots make their own.
            ViewHarness harness;
            // The gate reaches the QML as its gate property.
            QVERIFY2(harness.load(QUrl::fromLocalFile(wrapper.fileName()),
                                  {{QStringLiteral("gate"), QVariant::fromValue(gate.get())}}),
                     qPrintable(harness.errors()));
            QVERIFY(harness.showsText(QStringLiteral("Доступна Kovra 1.5.0")));
            QVERIFY(harness.showsText(QStringLiteral("Подробнее")));
            QVERIFY(ViewHarness::save(harness.grab(), QStringLiteral("update-banner")));
        }

        RecordingOpener opener;
        UpdatePage page(service.get(), nullptr, &opener);
        // Each shot loads the page's registered view with page as viewState, checks the given text
        // is on screen, and saves the picture under name.
        auto shoot = [&](const QString &name, const QString &expected) {
            ViewHarness harness;
            QVERIFY2(harness.load(Navigation::viewSource(&UpdatePage::staticMetaObject),
                                  {{QStringLiteral("viewState"), QVariant::fromValue(&page)}}),
                     qPrintable(harness.errors()));
            QVERIFY2(harness.showsText(expected), qPrintable(expected));
            QVERIFY(ViewHarness::save(harness.grab(), name));
        };
        shoot(QStringLiteral("update-page-idle"), QStringLiteral("Скачать обновление"));

        Served stalled = Served::file(kInstaller);
        // Stalling after a third of 300,000 bytes, 100,000, gives progress of about 0.33, past the
        // 0.3 the wait below needs.
        stalled.stallAfter = kInstaller.size() / 3;
        server->serve(QStringLiteral("Kovra-1.5.0-Linux-x64.deb"), stalled);
        auto running = page.runDownload();
        QTRY_VERIFY(page.progress() > 0.3);
        shoot(QStringLiteral("update-page-downloading"), QStringLiteral("Отменить скачивание"));
        // The cancelled download is awaited to its end before the full file is served, so the last
        // shot comes from a new download.
        page.cancelDownload();
        waitVoid(std::move(running));

        server->serve(QStringLiteral("Kovra-1.5.0-Linux-x64.deb"), Served::file(kInstaller));
        QVERIFY(!waitVoid(page.runDownload()));
        shoot(QStringLiteral("update-page-downloaded"), QStringLiteral("Открыть скачанный установщик"));
    }
};

// QTEST_MAIN sets up a GUI application, which the QML harness and grabs need.
QTEST_MAIN(TestUpdateUi)
#include "tst_update_ui.moc"
