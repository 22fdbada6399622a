// A real clip played by the real player in a real window (Xvfb with OpenGL;
// offscreen windows draw no video): ffmpeg records a short clip like the
// demo's, a local HTTP server serves it with byte ranges, and the clip's
// video output must receive pictures that change. One view is reported.

#include "feed/clip_video.h"
#include "feed/live_clip_players.h"

#include "client_fixture.h"
#include "view_harness.h"

#include <QProcess>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtTest>

using namespace kovra;
using namespace kovra::test;

namespace {

// An answer for a byte range of `file`, or the whole of it.
Answer fileAnswer(const QByteArray &file, const RecordedRequest &request)
{
    Answer answer;
    answer.contentType = "video/mp4";
    answer.extraHeaders.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
    const QRegularExpressionMatch range =
        QRegularExpression(QStringLiteral("^bytes=(\\d+)-(\\d*)$")).match(QString::fromLatin1(request.header("range")));
    if (!range.hasMatch()) {
        answer.body = file;
        return answer;
    }
    const qint64 first = range.captured(1).toLongLong();
    const qint64 last = range.captured(2).isEmpty() ? file.size() - 1
                                                    : qMin<qint64>(range.captured(2).toLongLong(), file.size() - 1);
    if (first >= file.size() || last < first) {
        answer.status = 416;
        answer.body.clear();
        return answer;
    }
    answer.status = 206;
    answer.body = file.mid(first, last - first + 1);
    answer.extraHeaders.append(qMakePair(QByteArray("Content-Range"),
                                         "bytes " + QByteArray::number(first) + '-' + QByteArray::number(last)
                                             + '/' + QByteArray::number(file.size())));
    return answer;
}

}

class TestClipPlayback : public QObject
{
    Q_OBJECT

    QTemporaryDir folder;
    QByteArray clipBytes;
    ClientFixture client;

private slots:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        // Like the demo's clip: a moving test pattern with a tone, vertical,
        // its index first so that it plays while it loads.
        const QString path = folder.filePath(QStringLiteral("clip.mp4"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"),
                     {"-v", "error", "-y", "-f", "lavfi", "-i", "testsrc=size=180x320:rate=25:duration=3", "-f",
                      "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=3", "-c:v", "libx264", "-preset",
                      "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k", "-threads", "1", "-shortest",
                      "-movflags", "+faststart", "-f", "mp4", path});
        QVERIFY2(ffmpeg.waitForFinished(60'000), "ffmpeg did not finish");
        QVERIFY2(ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0,
                 ffmpeg.readAllStandardError().constData());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        clipBytes = file.readAll();
        QVERIFY(clipBytes.size() > 1000);
    }

    void init()
    {
        client.setUpClient();
        client.fake->setHandler([this](const RecordedRequest &request) {
            if (request.target.endsWith(QLatin1String("/media/files/clip.mp4")))
                return fileAnswer(clipBytes, request);
            return Answer::json(404, "{\"error\":\"not_found\"}");
        });
    }

    void cleanup() { client.tearDownClient(); }

    void playsAndShowsChangingFrames()
    {
        ViewHarness harness;
        QVERIFY2(harness.load(QUrl::fromLocalFile(QStringLiteral(KOVRA_FEED_TESTS "/PlayingClipScene.qml")),
                              {{"api", QVariant::fromValue(client.api.get())}}),
                 qPrintable(harness.errors()));
        auto *clip = harness.root()->findChild<ClipVideo *>();
        QVERIFY(clip);
        auto *output = harness.root()->findChild<QQuickItem *>(QStringLiteral("output"));
        QVERIFY(output);
        auto *sink = output->property("videoSink").value<QVideoSink *>();
        QVERIFY(sink);
        QSignalSpy views(clip, &ClipVideo::viewQualified);

        // Pictures as they reach the output; two that differ show that the
        // clip really plays rather than showing one still.
        QList<QImage> pictures;
        connect(sink, &QVideoSink::videoFrameChanged, this, [&pictures](const QVideoFrame &frame) {
            if (frame.isValid() && pictures.size() < 40)
                pictures.append(frame.toImage());
        });
        const auto differs = [&pictures] {
            for (qsizetype i = 1; i < pictures.size(); ++i) {
                if (!pictures[i].isNull() && pictures[i] != pictures.first())
                    return true;
            }
            return false;
        };

        QTRY_VERIFY_WITH_TIMEOUT(clip->initialised() || !clip->error().isEmpty(), 20'000);
        QCOMPARE(clip->error(), QString());
        QVERIFY(clip->player()->isPlaying());
        QTRY_VERIFY_WITH_TIMEOUT(differs(), 20'000);
        QTRY_VERIFY(clip->showsVideo());
        QCOMPARE(LiveClipPlayers::shared().live(), 1);
        QVERIFY(!pictures.first().isNull());
        QCOMPARE(pictures.first().size(), QSize(180, 320));
        QVERIFY(ViewHarness::save(harness.grab(), QStringLiteral("clip_playing")));

        // Two seconds of playback make one view.
        QTRY_COMPARE_WITH_TIMEOUT(views.size(), 1, 15'000);

        // The list leaves the screen: the clip pauses.
        harness.root()->setProperty("active", false);
        QTRY_VERIFY(!clip->player()->isPlaying());
    }
};

QTEST_MAIN(TestClipPlayback)
#include "tst_clip_playback.moc"
