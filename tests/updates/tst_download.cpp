#include "updates/download_task.h"
#include "updates/update_service.h"

#include "coro_wait.h"
#include "memory_secret_store.h"
#include "release_server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QPointer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

using namespace kovra;
using namespace kovra::test;
using namespace std::chrono_literals;

// Registers Served with the meta-type system so failures_data can hold it in a column and QFETCH
// can copy it back out.
Q_DECLARE_METATYPE(kovra::test::Served)

namespace {

// Installer name used for every scripted file; fileFor and the path helpers derive from it, and
// the wrongAddress rows replace it to test names the task must refuse.
const QString kName = QStringLiteral("Kovra-1.4.0-Linux-x64.deb");

QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Seed 42 makes the bytes identical on every run, so the digest the manifest claims is stable.
    // fillRange writes size / 4 32-bit words; for 300 * 1024 bytes that is 76800 words, which
    // covers the whole buffer.
    QRandomGenerator generator(42);
    generator.fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

QString sha256Of(const QByteArray &bytes)
{
    // Lower-case hexadecimal SHA-256, the form the manifest stores in ReleaseFile::sha256.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

struct Failure
{
    UpdateFailure::Kind kind;
    QString reason;
};

// Unwraps an exception_ptr into its kind and reason; nullopt means the download succeeded. Any
// other exception type becomes Format with a reason no row expects, so the reason comparison still
// fails.
std::optional<Failure> failureOf(const std::exception_ptr &error)
{
    if (!error)
        return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const UpdateFailure &failure) {
        return Failure{failure.kind(), failure.reason()};
    } catch (...) {
        return Failure{UpdateFailure::Kind::Format, QStringLiteral("<not an UpdateFailure>")};
    }
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file reads as an empty array, which never equals the payload.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}

class TestDownload : public QObject
{
    Q_OBJECT

    QTemporaryDir certificates;
    // Built once for the whole run in initTestCase; rows that need HTTPS take server identities
    // from it.
    TestCertificateAuthority authority;
    std::unique_ptr<ReleaseServer> server;
    std::unique_ptr<QTemporaryDir> temp;
    // The installer body for every case: 307200 deterministic bytes, so the 64 KiB stall points
    // used below fall inside it.
    const QByteArray payload = randomBytes(300 * 1024);

    // Reads the area from whatever server is current, so it must run after a test swaps in a TLS
    // server; default Limits come from DownloadTask itself.
    DownloadTask::Config config(DownloadTask::Limits limits = {}) const
    {
        return DownloadTask::Config{QUrl(server->area()), temp->path(), limits};
    }

    // Manifest entry that exactly describes content: same size, lower-case digest and an address
    // inside the area; tests change one field of it to make a bad case.
    ReleaseFile fileFor(const QByteArray &content) const
    {
        ReleaseFile file;
        file.name = kName;
        file.bytes = content.size();
        file.sha256 = sha256Of(content);
        file.address = QUrl(server->addressOf(kName));
        return file;
    }

    // Layout the task is expected to use: a kovra-updates folder under the temp root, the final
    // name inside it, and that name plus .part while bytes arrive.
    QString updatesFolder() const { return QDir(temp->path()).filePath("kovra-updates"); }
    QString finalPath() const { return QDir(updatesFolder()).filePath(kName); }
    QString partialPath() const { return finalPath() + ".part"; }

    // Seeds the final path with older content so failure cases can show it survives; a failing
    // QVERIFY here returns only from this helper, not from the calling test.
    void placeOlderFile(const QByteArray &content)
    {
        QVERIFY(QDir().mkpath(updatesFolder()));
        QFile older(finalPath());
        QVERIFY(older.open(QIODevice::WriteOnly));
        older.write(content);
    }

    // Nothing of a failed download is left: no partial file, and the final
    // name holds what it held before (or nothing).
    void verifyNothingLeft(const QByteArray &before = QByteArray())
    {
        QVERIFY(!QFile::exists(partialPath()));
        // A null array means no older file was placed; an empty but non-null one would be compared
        // as content instead.
        if (before.isNull())
            QVERIFY(!QFile::exists(finalPath()));
        else
            QCOMPARE(readFile(finalPath()), before);
    }

    // 400 ms for the head and for each gap between chunks, so the 20 s head delay and the
    // open-ended stall in the failure rows time out quickly.
    static DownloadTask::Limits shortLimits()
    {
        DownloadTask::Limits limits;
        limits.head = 400ms;
        limits.chunkGap = 400ms;
        return limits;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(certificates.isValid());
        QString error;
        QVERIFY2(authority.create(certificates.path(), &error), qPrintable(error));
        // Installed before any test opens a TLS connection, so serverIdentity is trusted while
        // strangerIdentity, signed by nobody trusted, is not.
        authority.trustForThisProcess();
    }

    void init()
    {
        // Each function starts with a plain HTTP server and an empty temp root; HTTPS cases
        // replace the server afterwards.
        server = std::make_unique<ReleaseServer>();
        temp = std::make_unique<QTemporaryDir>();
        QVERIFY(temp->isValid());
    }

    void cleanup()
    {
        // Dropping both gives the next function a new port, an empty request log and no files left
        // from this one.
        server.reset();
        temp.reset();
    }

    void downloads_data()
    {
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("olderFile");

        QTest::newRow("http") << false << false;
        QTest::newRow("https") << true << false;
        // Plain HTTP with an older file already at the final name, so success must overwrite it.
        QTest::newRow("replaces an older file") << false << true;
    }

    // The verified file under its own name, progress up to the whole size.
    void downloads()
    {
        QFETCH(bool, tls);
        QFETCH(bool, olderFile);
        // Replaces the plain server before serve and config run, since both read from the current
        // server.
        if (tls)
            server = std::make_unique<ReleaseServer>(authority.serverIdentity());
        server->serve(kName, Served::file(payload));
        if (olderFile)
            placeOlderFile("an installer of an older build");

        DownloadTask task(config());
        QList<QPair<qint64, qint64>> reports;
        // wait runs the coroutine to its end; the callback records every (received, total) pair
        // the task reports.
        const auto outcome = wait(task.download(fileFor(payload), [&](qint64 received, qint64 total) {
            reports.append({received, total});
        }));

        QVERIFY(!outcome.error);
        QCOMPARE(*outcome.value, finalPath());
        QCOMPARE(readFile(finalPath()), payload);
        QVERIFY(!QFile::exists(partialPath()));
        QVERIFY(!reports.isEmpty());
        // The last report must be the full size over the full size: 307200 of 307200.
        QCOMPARE(reports.last(), (QPair<qint64, qint64>(payload.size(), payload.size())));
        // Received counts must strictly increase: no report repeats or goes backwards.
        for (qsizetype i = 1; i < reports.size(); ++i)
            QVERIFY(reports[i].first > reports[i - 1].first);
        QCOMPARE(task.received(), qint64(payload.size()));
        QVERIFY(!task.running());

        // The first recorded request must target the exact file under the area and carry no
        // authorization header.
        const ReceivedRequest &request = server->received().first();
        QCOMPARE(request.target, "/downloads/kovra/" + kName);
        QVERIFY(!request.headers.contains("authorization"));
    }

    void failures_data()
    {
        QTest::addColumn<QString>("serverKind"); // http, https, stranger
        QTest::addColumn<Served>("served");
        QTest::addColumn<bool>("wrongDigest");
        QTest::addColumn<bool>("shortLimits");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("reason");

        // The manifest describes `payload`; the server sends this or something near it.
        const QByteArray &body = payload;
        // Reason text shared by every row that expects a size mismatch.
        const QString mismatch = QStringLiteral("Размер установщика не совпадает");
        const int sizeMismatch = int(UpdateFailure::Kind::SizeMismatch);

        // Exact framing over payload plus one byte: Content-Length comes out one more than the
        // manifest's size.
        Served oneMoreAnnounced = Served::file(body + "x");
        // Chunked body of payload plus one byte while Content-Length announces exactly the payload
        // size, so the body runs one byte past its own length.
        Served pastItsLength = Served::file(body + "x");
        pastItsLength.framing = Served::Framing::Chunked;
        pastItsLength.announced = body.size();
        // Announces the full size but sends 100 bytes fewer before closing; expected as a
        // Transport failure with an empty reason.
        Served shorter = Served::file(body.left(body.size() - 100));
        shorter.framing = Served::Framing::Announced;
        shorter.announced = body.size();
        // Correct bytes but no Content-Length at all; the row still expects a size mismatch.
        Served noLength = Served::file(body);
        noLength.framing = Served::Framing::Missing;
        // A 404 with a small JSON body and a 302 toward a file the server does serve; both rows
        // expect a size mismatch, and the hits check on elsewhere.deb shows the redirect was not
        // followed.
        Served notFound = Served::file("{\"error\":\"not_found\"}");
        notFound.status = 404;
        Served redirect = Served::file({});
        redirect.status = 302;
        redirect.headers.append(qMakePair(QByteArray("Location"), QByteArray("/downloads/kovra/elsewhere.deb")));
        // Head withheld for 20 s, far past the 400 ms head limit of shortLimits.
        Served slowHead = Served::file(body);
        slowHead.headDelayMs = 20'000;
        // Sends 65536 body bytes, then keeps the connection open and silent, so only the chunk-gap
        // limit can end it.
        Served stalled = Served::file(body);
        stalled.stallAfter = 64 * 1024;

        // Bytes arrive intact but the manifest digest is replaced, so only the digest check can
        // fail.
        QTest::newRow("wrong digest") << "http" << Served::file(body) << true << false
                                      << int(UpdateFailure::Kind::Format) << releaseReasons::digestMismatch;
        QTest::newRow("one byte more than announced")
            << "http" << oneMoreAnnounced << false << false << sizeMismatch << mismatch;
        QTest::newRow("one byte past its own length")
            << "http" << pastItsLength << false << false << int(UpdateFailure::Kind::SizeExceeded)
            << QStringLiteral("Размер установщика превышен");
        QTest::newRow("body shorter than announced")
            << "http" << shorter << false << false << int(UpdateFailure::Kind::Transport) << "";
        QTest::newRow("no length") << "http" << noLength << false << false << sizeMismatch << mismatch;
        QTest::newRow("404") << "http" << notFound << false << false << sizeMismatch << mismatch;
        QTest::newRow("redirect refused") << "http" << redirect << false << false << sizeMismatch << mismatch;
        QTest::newRow("slow head") << "http" << slowHead << false << true << int(UpdateFailure::Kind::TimedOut)
                                   << "";
        QTest::newRow("stalled body") << "http" << stalled << false << true << int(UpdateFailure::Kind::TimedOut)
                                      << "";
        QTest::newRow("stalled body, https") << "https" << stalled << false << true
                                             << int(UpdateFailure::Kind::TimedOut) << "";
        QTest::newRow("wrong digest, https") << "https" << Served::file(body) << true << false
                                             << int(UpdateFailure::Kind::Format) << releaseReasons::digestMismatch;
        // Served under an identity the process does not trust, so the TLS handshake fails;
        // expected as Transport with an empty reason.
        QTest::newRow("certificate of an unknown authority")
            << "stranger" << Served::file(body) << false << false << int(UpdateFailure::Kind::Transport) << "";
    }

    // Each failure is the right one, and an older verified file of the same
    // name survives it untouched.
    void failures()
    {
        QFETCH(QString, serverKind);
        QFETCH(Served, served);
        QFETCH(bool, wrongDigest);
        QFETCH(bool, shortLimits);
        QFETCH(int, kind);
        QFETCH(QString, reason);

        // Any other serverKind, here only http, keeps the plain server made by init.
        if (serverKind == "https")
            server = std::make_unique<ReleaseServer>(authority.serverIdentity());
        else if (serverKind == "stranger")
            server = std::make_unique<ReleaseServer>(authority.strangerIdentity());
        server->serve(kName, served);
        // The redirect target exists, so following the redirect would show up as a hit on it.
        server->serve("elsewhere.deb", Served::file(payload));

        ReleaseFile file = fileFor(payload);
        if (wrongDigest)
            file.sha256 = sha256Of("something else");

        const QByteArray older = "an installer of an older build";
        // Every failure row starts with an older file at the final name, which verifyNothingLeft
        // then expects unchanged.
        placeOlderFile(older);

        // Only rows flagged shortLimits get the 400 ms limits; the rest run with DownloadTask's
        // default Limits.
        DownloadTask task(config(shortLimits ? TestDownload::shortLimits() : DownloadTask::Limits{}));
        const auto outcome = wait(task.download(file));
        const std::optional<Failure> failure = failureOf(outcome.error);
        QVERIFY2(failure, "the download should have failed");
        QCOMPARE(int(failure->kind), kind);
        QCOMPARE(failure->reason, reason);
        verifyNothingLeft(older);
        QCOMPARE(server->hits("elsewhere.deb"), 0);
        QVERIFY(!task.running());
    }

    // The address must be in the configured area; nothing is requested and
    // nothing is created otherwise.
    void wrongAddress_data()
    {
        QTest::addColumn<QString>("name");
        // %1 is replaced with the origin and %2 with the port, in that order, before the URL is
        // parsed.
        QTest::addColumn<QString>("address"); // %1: origin of the area

        QTest::newRow("another host") << kName << "http://localhost:%2/downloads/kovra/" + kName;
        QTest::newRow("another port") << kName << "http://127.0.0.1:1/downloads/kovra/" + kName;
        QTest::newRow("another scheme") << kName << "https://127.0.0.1:%2/downloads/kovra/" + kName;
        QTest::newRow("user information") << kName << "http://kovra@127.0.0.1:%2/downloads/kovra/" + kName;
        QTest::newRow("query") << kName << "%1/downloads/kovra/" + kName + "?mirror=1";
        QTest::newRow("empty query") << kName << "%1/downloads/kovra/" + kName + "?";
        QTest::newRow("fragment") << kName << "%1/downloads/kovra/" + kName + "#part";
        QTest::newRow("another folder") << kName << "%1/downloads/other/" + kName;
        QTest::newRow("another file") << kName << "%1/downloads/kovra/Kovra-1.4.0-macOS-universal.zip";
        QTest::newRow("escaped name") << kName << "%1/downloads/kovra/Kovra-1.4.0-Linux-x64%2Edeb";
        // These two rows change the name as well as the address: a name with a parent step, and
        // one that is only an extension.
        QTest::newRow("name leaving the folder") << "../" + kName << "%1/downloads/kovra/../" + kName;
        QTest::newRow("hidden name") << ".deb" << "%1/downloads/kovra/.deb";
    }

    void wrongAddress()
    {
        QFETCH(QString, name);
        QFETCH(QString, address);

        server->serve(kName, Served::file(payload));
        ReleaseFile file = fileFor(payload);
        file.name = name;
        // Port of the running server, for rows that keep it but change host, scheme or user
        // information.
        const QString port = QString::number(QUrl(server->area()).port());
        file.address = QUrl(QString(address).replace("%1", server->origin()).replace("%2", port));
        // Guards the fixture: each row must still yield a valid URL, so a refusal comes from the
        // task rather than from parsing.
        QVERIFY(file.address.isValid());

        DownloadTask task(config());
        const std::optional<Failure> failure = failureOf(wait(task.download(file)).error);
        QVERIFY(failure);
        QCOMPARE(failure->kind, UpdateFailure::Kind::UntrustedAddress);
        QCOMPARE(failure->reason, QStringLiteral("Недоверенный адрес"));
        // Refusal happens before any network or disk work: no request reached the server and the
        // updates folder was never created.
        QCOMPARE(server->received().size(), 0);
        QVERIFY(!QFileInfo::exists(updatesFolder()));
    }

    void cancel_data()
    {
        QTest::addColumn<QString>("when");
        QTest::newRow("before the download") << "before";
        QTest::newRow("while waiting for the head") << "head";
        QTest::newRow("in the middle of the body") << "body";
        QTest::newRow("with the last chunk") << "last";
    }

    // A cancel at any moment ends in "Скачивание отменено" with neither the
    // partial nor a new final file.
    void cancel()
    {
        QFETCH(QString, when);

        Served served = Served::file(payload);
        // silent makes the server read the request and never answer, so the task waits on the head
        // until cancelled.
        if (when == "head")
            served.silent = true;
        // The body stops after 64 KiB, so progress arrives while the download can only end by
        // cancellation or timeout.
        if (when == "body")
            served.stallAfter = 64 * 1024;
        server->serve(kName, served);

        DownloadTask task(config());
        // Counts cancelledChanged emissions; exactly one is expected whatever the moment of
        // cancellation.
        QSignalSpy cancelled(&task, &DownloadTask::cancelledChanged);
        // Cancelling before download() starts must keep the request from being sent: hits stays 0.
        if (when == "before")
            task.cancel();
        auto progress = [&](qint64 received, qint64 total) {
            // In body mode the first progress report cancels; in last mode only the report where
            // received equals total, after the final byte but before the task finishes.
            if (when == "body" || (when == "last" && received == total))
                task.cancel();
        };
        // While the server holds the request and sends nothing, cancel.
        QTimer poll;
        // The 10 ms poll cancels only once the server has recorded the request, so the cancel
        // lands while the task waits for the head.
        if (when == "head") {
            connect(&poll, &QTimer::timeout, &task, [&] {
                if (server->hits(kName) > 0)
                    task.cancel();
            });
            poll.start(10);
        }
        const std::optional<Failure> failure = failureOf(wait(task.download(fileFor(payload), progress)).error);
        QVERIFY(failure);
        QCOMPARE(failure->kind, UpdateFailure::Kind::Cancelled);
        QCOMPARE(failure->reason, QStringLiteral("Скачивание отменено"));
        QCOMPARE(cancelled.count(), 1);
        QVERIFY(task.cancelled());
        // Only the before case never reaches the server; every other moment sent exactly one
        // request.
        QCOMPARE(server->hits(kName), when == "before" ? 0 : 1);
        verifyNothingLeft();
    }

    // The page may go away mid-download and take its task with it: the
    // download ends as cancelled and still cleans up.
    void taskDeletedMidDownload()
    {
        Served served = Served::file(payload);
        served.stallAfter = 64 * 1024;
        server->serve(kName, served);

        // Heap task held through QPointer, which becomes null when the progress callback deletes
        // it.
        QPointer<DownloadTask> task = new DownloadTask(config());
        // The first progress report deletes the task while its own download is still running; wait
        // must still get a Cancelled outcome and cleanup must still happen.
        const auto outcome = wait(task->download(fileFor(payload), [&](qint64, qint64) { delete task.data(); }));
        QVERIFY(task.isNull());
        const std::optional<Failure> failure = failureOf(outcome.error);
        QVERIFY(failure);
        QCOMPARE(failure->kind, UpdateFailure::Kind::Cancelled);
        verifyNothingLeft();
    }

    void privateFolder_data()
    {
        QTest::addColumn<QString>("before"); // what "kovra-updates" is before the download
        QTest::addColumn<bool>("downloads");

        QTest::newRow("missing: made for this user only") << "missing" << true;
        QTest::newRow("open to everyone: closed first") << "open" << true;
        QTest::newRow("a symbolic link: refused") << "link" << false;
    }

    // Installers lie in the shared temporary folder: nobody else may plant or
    // swap one in "kovra-updates".
    void privateFolder()
    {
        QFETCH(QString, before);
        QFETCH(bool, downloads);
        server->serve(kName, Served::file(payload));

        // Target for the symbolic-link case; it must stay empty, showing nothing was written
        // through the link.
        const QString elsewhere = QDir(temp->path()).filePath("elsewhere");
        if (before == "open") {
            QVERIFY(QDir().mkdir(updatesFolder()));
            // 0x7777 sets every read, write and execute flag for owner, user, group and others in
            // QFileDevice's layout, leaving the folder open to everyone.
            QVERIFY(QFile::setPermissions(updatesFolder(), QFileDevice::Permissions(0x7777)));
        } else if (before == "link") {
            QVERIFY(QDir().mkdir(elsewhere));
            // updatesFolder becomes a link to elsewhere; the task is expected to refuse it with a
            // FileSystem failure before sending any request.
            QVERIFY(QFile::link(elsewhere, updatesFolder()));
        }

        DownloadTask task(config());
        const auto outcome = wait(task.download(fileFor(payload)));
        if (!downloads) {
            const std::optional<Failure> failure = failureOf(outcome.error);
            QVERIFY(failure);
            QCOMPARE(failure->kind, UpdateFailure::Kind::FileSystem);
            QCOMPARE(server->received().size(), 0);
            QCOMPARE(QDir(elsewhere).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
            return;
        }
        QVERIFY(!outcome.error);
        // After success the folder may keep owner bits only: every group and other flag must be
        // cleared, including in the open case where all were set.
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup
            | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(QFileInfo(updatesFolder()).permissions() & others, QFileDevice::Permissions());
    }

    // The connection limit ends once the request is out: a head that takes
    // longer than it but less than the head limit is waited for.
    void connectLimitIsNotAHeadLimit()
    {
        Served served = Served::file(payload);
        // 2.5 s head delay is longer than the 1 s connect limit, yet success is expected, so the
        // connect limit must stop applying once the request is sent.
        served.headDelayMs = 2500;
        server->serve(kName, served);

        DownloadTask::Limits limits;
        limits.connect = 1000ms;
        DownloadTask task(config(limits));
        const auto outcome = wait(task.download(fileFor(payload)));
        QVERIFY(!outcome.error);
        QCOMPARE(readFile(*outcome.value), payload);
    }

    // The update service hands out tasks for its own download area, so a
    // release it found can be downloaded as it is.
    void serviceTaskDownloadsItsInstaller()
    {
        server->serve(kName, Served::file(payload));
        // Manifest listing exactly the payload's name, size and digest, at version 1.4.0 build 21.
        server->serve("manifest.json",
                      Served::file(QStringLiteral(R"({"version":"1.4.0","build":21,"files":[{"name":"%1","bytes":%2,"sha256":"%3"}]})")
                                       .arg(kName)
                                       .arg(payload.size())
                                       .arg(sha256Of(payload))
                                       .toUtf8()));
        UpdateService::Dependencies dependencies;
        dependencies.secrets = std::make_shared<MemorySecretStore>();
        dependencies.downloadArea = QUrl(server->area());
        // Installed 1.4.0 build 20: same version, lower build, which makes the manifest's build 21
        // an available update.
        dependencies.package = [] { return PackageInfo{"1.4.0", "20"}; };
        dependencies.downloads.tempRoot = temp->path();
        UpdateService service(dependencies);
        // initialize runs to completion before check, the order this test uses; waitVoid drives
        // each coroutine to its end.
        waitVoid(service.initialize());
        waitVoid(service.check());
        QVERIFY(service.available());

        // The task comes from the service, so its area and temp root are the dependencies above
        // rather than config().
        std::unique_ptr<DownloadTask> task(service.createDownloadTask());
        const auto outcome = wait(task->download(*service.installer()));
        QVERIFY(!outcome.error);
        QCOMPARE(readFile(*outcome.value), payload);
    }
};

QTEST_GUILESS_MAIN(TestDownload)
#include "tst_download.moc"
