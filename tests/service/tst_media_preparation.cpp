// The preparation entry point on its own, where the service cannot be made
// to misbehave: a tool that hangs is killed at its time limit, a stopping
// service cancels a tool under way, a missing tool or upload gives its code;
// in every case the upload is left as it was and the media folder empty.

#include "media/media_preparation.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <csignal>
#include <thread>

using namespace kovra::service::media;
using namespace Qt::StringLiterals;

class MediaPreparationTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // The media folder is recomputed from the temporary directory on each call, so every test
    // passes prepareMedia the same folder and leftNothing lists the files in that same place.
    QString mediaDir() const { return m_dir.filePath(u"media"_s); }

    // A stand-in for ffprobe that writes its process id and then hangs.
    QString hangingTool()
    {
        // Every call writes to the same path, so the script written in initTestCase is the one
        // each test later runs as its probe tool.
        const QString path = m_dir.filePath(u"hang.sh"_s);
        QFile script(path);
        if (!script.open(QIODevice::WriteOnly))
            return {};
        // exec replaces the shell with sleep under the same process id, so the id written to
        // hang.pid is the process whose end the tests check.
        script.write("#!/bin/sh\necho $$ > \"" + QFile::encodeName(m_dir.filePath(u"hang.pid"_s))
                     + "\"\nexec sleep 60\n");
        script.close();
        // Owner-only read, write and execute bits let prepareMedia run the path directly as a
        // program.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    qint64 hangingPid() const
    {
        QFile file(m_dir.filePath(u"hang.pid"_s));
        // Returns 0 when hang.pid does not exist, which means the tool has not started since init
        // removed the file; trimmed drops the newline that echo adds.
        return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 0;
    }

    QString upload(const QByteArray &bytes)
    {
        // Each call overwrites the same file, so a test works with a single upload at a time.
        const QString path = m_dir.filePath(u"clip.upload"_s);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
        return path;
    }

    static MediaAsset asset(const QString &purpose)
    {
        MediaAsset asset;
        asset.id = u"a"_s;
        asset.purpose = purpose;
        return asset;
    }

    void leftNothing(const QString &uploadPath, const QByteArray &bytes)
    {
        // Comparing the bytes shows the preparation neither moved, truncated nor rewrote the
        // upload.
        QVERIFY2(QDir(mediaDir()).entryList(QDir::Files).isEmpty(), "nothing is left in the media folder");
        QFile file(uploadPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), bytes);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The script is written once for all tests, and an empty path fails the whole run before
        // any test starts.
        QVERIFY(!hangingTool().isEmpty());
    }

    // Without this removal, a pid left by an earlier test would make hangingPid non-zero at once,
    // and the stopper thread would cancel before the tool had started.
    void init() { QFile::remove(m_dir.filePath(u"hang.pid"_s)); }

    void hangingToolIsKilledAtItsLimit()
    {
        const QByteArray bytes("not really a clip");
        const QString path = upload(bytes);
        PreparationOptions options;
        options.ffprobe = m_dir.filePath(u"hang.sh"_s);
        // A 300 ms limit against a 60 s sleep means only the timeout can end this run.
        options.probeTimeoutMs = 300;
        const PreparedMedia result = prepareMedia(asset(u"video"_s), path, mediaDir(), options);
        QCOMPARE(result.error, PreparationError::preparationTimeout);
        const qint64 pid = hangingPid();
        QVERIFY(pid > 0);
        // Signal 0 sends nothing and only checks whether the process id still exists; a non-zero
        // result means the tool is gone.
        QVERIFY2(::kill(pid_t(pid), 0) != 0, "the tool was killed");
        leftNothing(path, bytes);
    }

    void stoppingCancelsTheToolUnderWay()
    {
        const QByteArray bytes("not really a clip");
        const QString path = upload(bytes);
        std::atomic_bool cancel{false};
        PreparationOptions options;
        options.ffprobe = m_dir.filePath(u"hang.sh"_s);
        // The flag is shared by pointer: the stopper thread sets it while prepareMedia runs on
        // this thread.
        options.cancel = &cancel;
        // The thread polls up to 200 times at 25 ms, about 5 s, for the pid file, then sets cancel
        // even if the tool never appeared, so join cannot block forever.
        std::thread stopper([this, &cancel] {
            // Once the tool runs, the service stops.
            for (int i = 0; i < 200 && hangingPid() == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            cancel = true;
        });
        const PreparedMedia result = prepareMedia(asset(u"video"_s), path, mediaDir(), options);
        // The join comes before any check, because a failing QVERIFY returns early, and destroying
        // a thread that is still joinable calls std::terminate.
        stopper.join();
        QVERIFY(result.cancelled);
        QVERIFY(!result.ok());
        // A cancellation is told apart from a failure: cancelled is set and error stays empty.
        QVERIFY(result.error.isEmpty());
        // This shows the tool really ran, so the cancel reached a running process rather than
        // stopping the preparation before the tool started.
        QVERIFY(hangingPid() > 0);
        QVERIFY2(::kill(pid_t(hangingPid()), 0) != 0, "the tool was killed");
        leftNothing(path, bytes);
    }

    void missingToolOrUpload_data()
    {
        QTest::addColumn<QString>("purpose");
        QTest::addColumn<bool>("uploadThere");
        QTest::addColumn<QString>("error");
        QTest::newRow("no ffprobe") << u"video"_s << true << PreparationError::preparationFailed;
        QTest::newRow("video upload gone") << u"video"_s << false << PreparationError::uploadInterrupted;
        QTest::newRow("photo upload gone") << u"photo"_s << false << PreparationError::uploadInterrupted;
    }

    void missingToolOrUpload()
    {
        QFETCH(QString, purpose);
        QFETCH(bool, uploadThere);
        QFETCH(QString, error);
        // gone.upload is never written, so in those rows the upload path does not exist.
        const QString path = uploadThere ? upload("x") : m_dir.filePath(u"gone.upload"_s);
        PreparationOptions options;
        // Every row uses a tool that does not exist, yet the video row without an upload expects
        // uploadInterrupted, so a missing upload is the error reported when both are missing.
        options.ffprobe = m_dir.filePath(u"no-such-tool"_s);
        QCOMPARE(prepareMedia(asset(purpose), path, mediaDir(), options).error, error);
        QVERIFY(QDir(mediaDir()).entryList(QDir::Files).isEmpty());
    }
};

QTEST_GUILESS_MAIN(MediaPreparationTest)
#include "tst_media_preparation.moc"
