/*
 * Runs the real kovra-service as a child process serving a temporary download folder, writes an
 * installer and a manifest into that folder, and points an UpdateService at the service's loopback
 * address to check for and download the release. The process is started once for the whole class
 * and stopped at the end. Each test builds its own UpdateService with installed build 1 and a
 * fresh secret store. Downloads land in a shared temp folder whose kovra-updates subfolder is
 * checked for leftover .part files.
 */
#include "updates/update_service.h"

#include "coro_wait.h"
#include "memory_secret_store.h"
#include "service_process.h"

#include <QCryptographicHash>
#include <QDir>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace kovra;
using namespace kovra::test;

// The client's update check and download against the real kovra-service
// serving a download folder, as scripts/release.sh publishes into it.
class TestUpdatesEndToEnd : public QObject
{
    Q_OBJECT

    QTemporaryDir downloads;
    QTemporaryDir temp;
    servicetest::ServiceProcess service;
    // Random installer content, filled once in initTestCase.
    QByteArray installer;

    // Writes bytes under name in the served folder; the write must return the full length.
    void publish(const QString &name, const QByteArray &bytes)
    {
        QFile file(QDir(downloads.path()).filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    // Digest and size come from describes, not from a published file, so a manifest can describe
    // an installer never written.
    void publishManifest(int build, const QString &name, const QByteArray &describes)
    {
        publish("manifest.json",
                QStringLiteral(R"({"version":"0.2.0","build":%1,"files":[{"name":"%2","bytes":%3,"sha256":"%4"}]})")
                    .arg(build)
                    .arg(name)
                    .arg(describes.size())
                    .arg(QString::fromLatin1(QCryptographicHash::hash(describes, QCryptographicHash::Sha256).toHex()))
                    .toUtf8());
    }

    std::unique_ptr<UpdateService> makeUpdates()
    {
        UpdateService::Dependencies dependencies;
        dependencies.secrets = std::make_shared<MemorySecretStore>();
        // The port is read from the running service, so this works only after initTestCase has
        // started it.
        dependencies.downloadArea = QUrl(QStringLiteral("http://127.0.0.1:%1/downloads/kovra/").arg(service.port()));
        dependencies.package = [] { return PackageInfo{"0.1.0", "1"}; };
        dependencies.downloads.tempRoot = temp.path();
        return std::make_unique<UpdateService>(dependencies);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(downloads.isValid());
        QVERIFY(temp.isValid());
        // A little over 3 MiB; seed 5 makes the content the same on every run.
        installer.resize(3 * 1024 * 1024 + 17);
        QRandomGenerator(5).fillRange(reinterpret_cast<quint32 *>(installer.data()), installer.size() / 4);
        // --downloads points the service at the folder publish writes to.
        QVERIFY2(service.start({"--downloads", downloads.path()}), qPrintable(service.failure()));
    }

    void cleanupTestCase() { QVERIFY(service.stop()); }

    void findsAndDownloadsNewerBuild()
    {
        publish("Kovra-0.2.0-Linux-x64.deb", installer);
        // Manifest build 2 against installed build 1, so the release counts as newer.
        publishManifest(2, "Kovra-0.2.0-Linux-x64.deb", installer);

        auto updates = makeUpdates();
        waitVoid(updates->initialize());
        waitVoid(updates->check());
        QVERIFY2(updates->error().isEmpty(), qPrintable(updates->error()));
        QVERIFY(updates->available());
        QCOMPARE(updates->latestBuild(), qint64(2));

        std::unique_ptr<DownloadTask> task(updates->createDownloadTask());
        const auto outcome = wait(task->download(*updates->installer()));
        QVERIFY(!outcome.error);
        QFile downloaded(*outcome.value);
        QVERIFY(downloaded.open(QIODevice::ReadOnly));
        QCOMPARE(downloaded.readAll(), installer);
        // A finished download leaves only the final file, with no .part beside it.
        QVERIFY(!QFile::exists(*outcome.value + ".part"));
    }

    // A manifest that names a file the folder does not hold: found, offered,
    // and the download fails cleanly.
    void missingInstaller()
    {
        // Build 3 names a zip that was never published in the folder.
        publishManifest(3, "Kovra-0.2.0-macOS-universal.zip", installer);
        auto updates = makeUpdates();
        waitVoid(updates->initialize());
        waitVoid(updates->check(true));
        QVERIFY(updates->available());

        // Downloads the manifest's first file directly rather than through installer().
        ReleaseFile zip = updates->latestRelease()->files.first();
        std::unique_ptr<DownloadTask> task(updates->createDownloadTask());
        const auto outcome = wait(task->download(zip));
        QVERIFY(outcome.error);
        // The failed transfer must not leave a .part file in kovra-updates.
        QVERIFY(!QFile::exists(QDir(temp.path()).filePath("kovra-updates/Kovra-0.2.0-macOS-universal.zip.part")));
    }
};

QTEST_GUILESS_MAIN(TestUpdatesEndToEnd)
#include "tst_updates_e2e.moc"
