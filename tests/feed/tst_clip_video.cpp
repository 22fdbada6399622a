// The clip of a video post with a player double: when it makes a player,
// plays and pauses, the taps and the sound switch, the view stopwatch with a
// controllable clock, the limit on live players; then the view in an
// offscreen window, where visibility is measured for real.

#include "feed/clip_policy.h"
#include "feed/clip_video.h"
#include "feed/live_clip_players.h"

#include "clip_doubles.h"
#include "client_fixture.h"
#include "view_harness.h"

#include <QBuffer>
#include <QPainter>
#include <QQuickItem>
#include <QtTest>

using namespace kovra;
using namespace kovra::test;
using namespace std::chrono_literals;

namespace {

// Builds the poster that viewInAWindow serves, as PNG bytes drawn in memory on each call.
QByteArray posterPng()
{
    // A vertical still: a light frame with a dark band, so a screenshot
    // shows where the picture ends.
    QImage image(QSize(360, 640), QImage::Format_RGB32);
    image.fill(QColor(0x3a, 0x6e, 0x8f));
    QPainter painter(&image);
    painter.fillRect(QRect(0, 260, 360, 120), QColor(0x1c, 0x2a, 0x33));
    painter.setPen(QPen(Qt::white, 6));
    painter.drawRect(QRect(3, 3, 354, 634));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Delivers pending deleteLater() events at once, so players a clip has released are destroyed and
// their entries in the factory's list turn null before the test counts them.
void flushDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}

class TestClipVideo : public QObject
{
    Q_OBJECT

    ClientFixture client;
    FakePlayerFactory players;
    std::unique_ptr<LiveClipPlayers> registry;
    FakeLifecycle lifecycle;
    RecordingOpener opener;
    // The time each clip's now() returns, in milliseconds; viewStopwatch sets it step by step.
    qint64 clock = 0;

    // Every clip made here shares the one factory, registry, lifecycle and opener, which is how
    // livePlayerLimit sees one clip's player taken by another.
    std::unique_ptr<ClipVideo> makeClip(const QString &url = QStringLiteral("media/files/clip.mp4"))
    {
        auto clip = std::make_unique<ClipVideo>();
        clip->setPlayerFactory(players.factory());
        clip->setRegistry(registry.get());
        clip->setLifecycle(&lifecycle);
        clip->setOpener(&opener);
        ClipVideo::Timing timing;
        timing.viewTick = 1h; // the tests run the view rule themselves
        // A short hint time, so the QTRY waits in tapShowsTheHintBriefly see the hint vanish
        // quickly.
        timing.hint = 20ms;
        timing.now = [this] { return clock; };
        clip->setTiming(timing);
        clip->setApi(client.api.get());
        clip->setUrl(url);
        clip->setPosterUrl(QStringLiteral("media/files/clip.jpg"));
        return clip;
    }

    // A clip on screen in an active list, its player ready and playing.
    std::unique_ptr<ClipVideo> playingClip()
    {
        // Active and 0.9 visible make the clip build a player; ready then starts it, as the
        // playbackPolicy rows show.
        auto clip = makeClip();
        clip->setActive(true);
        clip->setVisibleFraction(0.9);
        players.last()->becomeReady();
        return clip;
    }

    // Runs one step of a script on a clip: "active 1", "visible 0.7",
    // "foreground 0", "ready", "fail", "tap", "buffering 1".
    void step(ClipVideo &clip, const QString &line)
    {
        // A step without a value gives an empty value, which "active" and "foreground" read as
        // false.
        const QStringList words = line.split(QLatin1Char(' '));
        const QString verb = words.value(0);
        const QString value = words.value(1);
        if (verb == QLatin1String("active"))
            clip.setActive(value == QLatin1String("1"));
        else if (verb == QLatin1String("visible"))
            clip.setVisibleFraction(value.toDouble());
        else if (verb == QLatin1String("foreground"))
            lifecycle.enter(value == QLatin1String("1"));
        else if (verb == QLatin1String("ready"))
            qobject_cast<FakeClipPlayer *>(clip.player())->becomeReady();
        else if (verb == QLatin1String("fail"))
            qobject_cast<FakeClipPlayer *>(clip.player())->fail();
        else if (verb == QLatin1String("tap"))
            clip.toggle();
        else if (verb == QLatin1String("buffering"))
            qobject_cast<FakeClipPlayer *>(clip.player())->setBuffering(value == QLatin1String("1"));
        else
            QFAIL(qPrintable(QStringLiteral("unknown step ") + line));
    }

private slots:
    void init()
    {
        client.setUpClient();
        // A fresh factory for each test, so `made` counts only this test's players.
        players = FakePlayerFactory();
        // Room for three live players, the limit the livePlayerLimit rows rely on.
        registry = std::make_unique<LiveClipPlayers>(3);
        opener = RecordingOpener();
        clock = 0;
    }

    void cleanup()
    {
        // Runs pending deletions while the registry and the client still exist.
        flushDeletes();
        registry.reset();
        client.tearDownClient();
    }

    // When a clip makes its player and whether it plays, step by step.
    void playbackPolicy_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("made");       // players made
        QTest::addColumn<bool>("playing");   // the last player plays
        QTest::addColumn<bool>("pausedByUser");

        // The threshold lies strictly above 0.65: 0.6 and 0.65 make no player, while 0.7 does.
        QTest::newRow("60 % visible does not start") << QStringList{"active 1", "visible 0.6"} << 0 << false << false;
        QTest::newRow("70 % visible starts and plays")
            << QStringList{"active 1", "visible 0.7", "ready"} << 1 << true << false;
        // Building a player does not play it; playing waits for the ready step.
        QTest::newRow("still starting: nothing plays yet") << QStringList{"active 1", "visible 0.7"} << 1 << false << false;
        QTest::newRow("exactly 65 % is not on screen") << QStringList{"active 1", "visible 0.65"} << 0 << false << false;
        QTest::newRow("scrolled away pauses")
            << QStringList{"active 1", "visible 0.7", "ready", "visible 0.3"} << 1 << false << false;
        QTest::newRow("scrolled back resumes with the same player")
            << QStringList{"active 1", "visible 0.7", "ready", "visible 0.3", "visible 0.9"} << 1 << true << false;
        // A user pause survives visibility changes: the clip stays paused even when 0.9 visible
        // again.
        QTest::newRow("a user pause outlasts scrolling away and back")
            << QStringList{"active 1", "visible 0.7", "ready", "tap", "visible 0.2", "visible 0.9"} << 1 << false << true;
        QTest::newRow("a second tap resumes")
            << QStringList{"active 1", "visible 0.7", "ready", "tap", "tap"} << 1 << true << false;
        QTest::newRow("list switched away pauses")
            << QStringList{"active 1", "visible 0.7", "ready", "active 0"} << 1 << false << false;
        QTest::newRow("list back on screen resumes")
            << QStringList{"active 1", "visible 0.7", "ready", "active 0", "active 1"} << 1 << true << false;
        QTest::newRow("list back while the clip is off screen stays paused")
            << QStringList{"active 1", "visible 0.7", "ready", "active 0", "visible 0.1", "active 1"} << 1 << false
            << false;
        QTest::newRow("comments opened while starting: ready but paused")
            << QStringList{"active 1", "visible 0.7", "active 0", "ready"} << 1 << false << false;
        QTest::newRow("comments closed again: plays")
            << QStringList{"active 1", "visible 0.7", "active 0", "ready", "active 1"} << 1 << true << false;
        QTest::newRow("inactive list never makes a player") << QStringList{"active 0", "visible 0.9"} << 0 << false << false;
        QTest::newRow("background pauses")
            << QStringList{"active 1", "visible 0.7", "ready", "foreground 0"} << 1 << false << false;
        QTest::newRow("foreground again resumes")
            << QStringList{"active 1", "visible 0.7", "ready", "foreground 0", "foreground 1"} << 1 << true << false;
        QTest::newRow("in the background no player is made")
            << QStringList{"foreground 0", "active 1", "visible 0.9"} << 0 << false << false;
        // A tap starts even a clip below the threshold, here 0.5 visible.
        QTest::newRow("a tap starts a clip that shows too little")
            << QStringList{"active 1", "visible 0.5", "tap", "ready"} << 1 << true << false;
        // A tap before ready does not count as a user pause, so the clip plays once ready.
        QTest::newRow("a tap while starting is ignored")
            << QStringList{"active 1", "visible 0.7", "tap", "ready"} << 1 << true << false;
        // After a failure no later step builds a second player; made stays 1.
        QTest::newRow("a failed clip never tries again")
            << QStringList{"active 1", "visible 0.7", "fail", "visible 0.2", "visible 0.9", "tap", "active 0", "active 1"}
            << 1 << false << false;
    }

    void playbackPolicy()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, made);
        QFETCH(bool, playing);
        QFETCH(bool, pausedByUser);

        auto clip = makeClip();
        for (const QString &line : steps)
            step(*clip, line);
        QCOMPARE(players.made.size(), made);
        // Flushing first makes players.last() null if the clip has released its player, so the
        // playing check then reads false.
        flushDeletes();
        FakeClipPlayer *player = players.last();
        QCOMPARE(player && player->playing, playing);
        QCOMPARE(clip->pausedByUser(), pausedByUser);
        if (player) {
            // The player gets the relative url resolved against the fake service's base address.
            QCOMPARE(player->source, QUrl(client.fake->baseUrl() + QStringLiteral("media/files/clip.mp4")));
            // Each new player is set to volume 0, not left at the fake's -1.
            QCOMPARE(player->volume, 0.0f);
        }
    }

    void failureShowsMessageAndOpensOutside()
    {
        auto clip = makeClip();
        clip->setActive(true);
        clip->setVisibleFraction(0.8);
        QVERIFY(clip->starting());
        players.last()->fail();
        QVERIFY(!clip->starting());
        QCOMPARE(clip->error(), QStringLiteral("Видео не удалось воспроизвести в этом приложении."));
        // The opener receives the full address, resolved like the player's source, not the
        // relative url.
        clip->openExternally();
        QCOMPARE(opener.addresses, QList<QUrl>{QUrl(client.fake->baseUrl() + QStringLiteral("media/files/clip.mp4"))});
    }

    void anotherAddressStartsAfresh()
    {
        auto clip = makeClip();
        clip->setActive(true);
        clip->setVisibleFraction(0.8);
        players.last()->fail();
        QCOMPARE(clip->error(), ClipVideo::kFailure);

        // Changing the url clears the failure and builds a new player at once, because the clip is
        // still active and visible.
        clip->setUrl(QStringLiteral("media/files/edited.mp4"));
        QCOMPARE(clip->error(), QString());
        QCOMPARE(players.made.size(), 2);
        QCOMPARE(players.last()->source, QUrl(client.fake->baseUrl() + QStringLiteral("media/files/edited.mp4")));
        players.last()->becomeReady();
        QVERIFY(players.last()->playing);
        QCOMPARE(registry->live(), 1);
    }

    void startThatNeverEndsFails()
    {
        auto clip = makeClip();
        ClipVideo::Timing timing;
        timing.viewTick = 1h;
        // With a 30 ms start limit a player that never becomes ready ends in kFailure, and the
        // registry counts no live player.
        timing.startLimit = 30ms;
        clip->setTiming(timing);
        clip->setActive(true);
        clip->setVisibleFraction(0.8);
        QVERIFY(clip->starting());
        QTRY_COMPARE(clip->error(), ClipVideo::kFailure);
        QVERIFY(!clip->starting());
        QCOMPARE(registry->live(), 0);
    }

    void muteWorksOnlyOnceInitialised()
    {
        auto clip = makeClip();
        clip->setActive(true);
        clip->setVisibleFraction(0.8);
        // Before ready the toggle leaves the clip muted at volume 0; only after ready does it
        // switch between 0 and 1.
        clip->toggleMute();
        QVERIFY(clip->muted());
        QCOMPARE(players.last()->volume, 0.0f);

        players.last()->becomeReady();
        clip->toggleMute();
        QVERIFY(!clip->muted());
        QCOMPARE(players.last()->volume, 1.0f);
        clip->toggleMute();
        QVERIFY(clip->muted());
        QCOMPARE(players.last()->volume, 0.0f);
    }

    void tapShowsTheHintBriefly()
    {
        auto clip = playingClip();
        // The pause tap shows the hint, which goes after the 20 ms hint time; the resume tap shows
        // it again.
        clip->toggle();
        QVERIFY(clip->pausedByUser());
        QTRY_VERIFY(!clip->hintVisible());
        clip->toggle();
        QVERIFY(!clip->pausedByUser());
        QVERIFY(clip->hintVisible());
        QTRY_VERIFY(!clip->hintVisible());
    }

    void posterUntilFirstFrame()
    {
        auto clip = makeClip();
        QCOMPARE(clip->posterSource(), QUrl(client.fake->baseUrl() + QStringLiteral("media/files/clip.jpg")));
        clip->setActive(true);
        clip->setVisibleFraction(0.8);
        players.last()->becomeReady();
        QVERIFY(clip->initialised());
        // Ready alone keeps the poster; showsVideo turns true only with the first frame.
        QVERIFY(!clip->showsVideo());
        players.last()->showFrame();
        QVERIFY(clip->showsVideo());
    }

    // The view stopwatch: steps at given clock times, with "tick" running
    // the view rule; the time of the one report (or -1).
    void viewStopwatch_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("reportedAt");

        // Counting starts at the first tick: 1999 ms is too short, 2000 reports.
        QTest::newRow("two seconds of steady playback")
            << QStringList{"0 tick", "1000 tick", "1999 tick", "2000 tick"} << 2000;
        // Buffering at 1500 drops the 1.5 s counted; counting restarts at the first tick after
        // buffering ends (2600), so 2600 + 2000 = 4600 reports and 4599 does not.
        QTest::newRow("buffering after 1.5 s restarts the count")
            << QStringList{"0 tick", "1500 buffering 1", "1600 tick", "2500 buffering 0", "2600 tick", "4000 tick",
                           "4599 tick", "4600 tick"}
            << 4600;
        // Counting restarts at the 1800 tick after returning to the foreground, so 1800 + 2000 =
        // 3800 reports.
        QTest::newRow("the background resets the count")
            << QStringList{"0 tick", "1500 foreground 0", "1600 tick", "1700 foreground 1", "1800 tick", "3799 tick",
                           "3800 tick"}
            << 3800;
        QTest::newRow("scrolling away resets the count")
            << QStringList{"0 tick", "1500 visible 0.2", "1600 tick", "1700 visible 0.9", "1800 tick", "3800 tick"}
            << 3800;
        // After the resume tap, the 3000 tick is only 1200 ms in and reports nothing; 3800 does.
        QTest::newRow("a user pause resets the count")
            << QStringList{"0 tick", "1500 tap", "1600 tick", "1700 tap", "1800 tick", "3000 tick", "3800 tick"}
            << 3800;
        QTest::newRow("an inactive list never counts")
            << QStringList{"0 active 0", "0 tick", "2000 tick", "5000 tick"} << -1;
        // A clip reports only one view: the second two-second stretch, 2300 to 4300, and later
        // ticks add nothing.
        QTest::newRow("a second stretch reports nothing more")
            << QStringList{"0 tick", "2000 tick", "2100 visible 0.2", "2200 visible 0.9", "2300 tick", "4300 tick",
                           "9000 tick"}
            << 2000;
    }

    void viewStopwatch()
    {
        QFETCH(QStringList, steps);
        QFETCH(int, reportedAt);

        auto clip = playingClip();
        QList<qint64> reports;
        connect(clip.get(), &ClipVideo::viewQualified, this, [this, &reports] { reports.append(clock); });
        for (const QString &line : steps) {
            // The first word is the clock time in milliseconds; the rest is either "tick" or a
            // step.
            clock = line.section(QLatin1Char(' '), 0, 0).toLongLong();
            const QString rest = line.section(QLatin1Char(' '), 1);
            if (rest == QLatin1String("tick"))
                clip->checkView();
            else
                step(*clip, rest);
        }
        // Exactly one report at reportedAt, or none when it is -1.
        QCOMPARE(reports, reportedAt < 0 ? QList<qint64>{} : QList<qint64>{reportedAt});
    }

    // The limit on live players, three here: which clips hold one after
    // the steps ("<clip> <step>"), and how many players were made in all.
    void livePlayerLimit_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("holders");
        QTest::addColumn<int>("made");

        // Each clip in turn becomes visible and ready, then all leave in the order 1, 2, 3, so
        // clip 1 is the least recently visible.
        const QStringList threeSeenThenGone{"1 visible 0.9", "1 ready", "2 visible 0.9", "2 ready", "3 visible 0.9",
                                            "3 ready", "1 visible 0.1", "2 visible 0.1", "3 visible 0.1"};
        // The fourth clip takes clip 1's player: holders 2, 3 and 4, with four players made.
        QTest::newRow("the fourth clip releases the least recently visible")
            << threeSeenThenGone + QStringList{"4 visible 0.9"} << "234" << 4;
        // Clip 1 coming back builds a fifth player and takes the one of clip 2, now the least
        // recently visible.
        QTest::newRow("the released clip starts again when it comes back")
            << threeSeenThenGone + QStringList{"4 visible 0.9", "4 ready", "1 visible 0.9"} << "134" << 5;
        // Clip 2 has left the screen, so clip 4 takes its player even though clip 1 became visible
        // earlier.
        QTest::newRow("a clip on screen is kept over one that left")
            << QStringList{"1 visible 0.9", "2 visible 0.9", "3 visible 0.9", "2 visible 0.1", "4 visible 0.9"}
            << "134" << 4;
        // The fourth clip takes clip 1's player; later visibility changes among four visible clips
        // build no new players, so the count stays 4.
        QTest::newRow("four on screen together take no players from each other without end")
            << QStringList{"1 visible 0.9", "2 visible 0.9", "3 visible 0.9", "4 visible 0.9", "1 visible 0.95",
                           "2 visible 0.95", "3 visible 0.95", "4 visible 0.95"}
            << "234" << 4;
        // A tap on the released clip 1 builds a fifth player and takes clip 2's.
        QTest::newRow("a tap brings a released clip back")
            << QStringList{"1 visible 0.9", "2 visible 0.9", "3 visible 0.9", "4 visible 0.9", "1 tap"} << "134" << 5;
        // Clip 1's failure frees its place, so clips 2, 3 and 4 fit within three with nothing
        // released.
        QTest::newRow("a failed clip frees its place")
            << QStringList{"1 visible 0.9", "1 fail", "2 visible 0.9", "3 visible 0.9", "4 visible 0.9"} << "234" << 4;
    }

    void livePlayerLimit()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, holders);
        QFETCH(int, made);

        // All four clips are active from the start; the steps name them 1 to 4.
        std::vector<std::unique_ptr<ClipVideo>> clips;
        for (int i = 0; i < 4; ++i) {
            clips.push_back(makeClip(QStringLiteral("media/files/clip%1.mp4").arg(i + 1)));
            clips.back()->setActive(true);
        }
        for (const QString &line : steps)
            step(*clips.at(line.section(QLatin1Char(' '), 0, 0).toInt() - 1), line.section(QLatin1Char(' '), 1));
        flushDeletes();

        QString holding;
        int alive = 0;
        for (int i = 0; i < 4; ++i) {
            if (clips[i]->player())
                holding += QString::number(i + 1);
        }
        for (const auto &player : players.made)
            alive += player ? 1 : 0;
        QCOMPARE(holding, holders);
        QCOMPARE(players.made.size(), made);
        QCOMPARE(registry->live(), int(holders.size()));
        QCOMPARE(alive, int(holders.size())); // released players are gone, not merely paused
    }

    void clipHeightRule_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("screenHeight");
        QTest::addColumn<double>("height");

        // A narrow card gets the 9:16 frame height: width 300 gives 533.3.
        QTest::newRow("narrow card: the 9:16 frame") << 300.0 << 1000.0 << 300.0 * 16 / 9;
        // Here the frame would be 1066.7, taller than the 800 screen, so the height is the smaller
        // 592.
        QTest::newRow("wide card: what the screen leaves") << 600.0 << 800.0 << 592.0;
        // A 300 high screen would leave less than 240, so 240 holds.
        QTest::newRow("very low screen: never below 240") << 600.0 << 300.0 << 240.0;
        // Width 90 gives a 160 frame, below 240, and the frame wins over the minimum.
        QTest::newRow("narrower than 240 tall: the frame wins") << 90.0 << 300.0 << 160.0;
    }

    void clipHeightRule()
    {
        QFETCH(double, width);
        QFETCH(double, screenHeight);
        QFETCH(double, height);
        // QCOMPARE on doubles compares fuzzily, so 300.0 * 16 / 9 matches despite rounding.
        QCOMPARE(clipHeight(width, screenHeight), height);
    }

    // The view in a scrolled list in an offscreen window: 60 % of it in
    // view is not on screen, 70 % is; the poster shows, the sound switch is
    // disabled while there is no player.
    void viewInAWindow()
    {
        const QByteArray still = posterPng();
        // Serves only the poster; every other request, the clip's video among them, gets 404.
        client.fake->setHandler([&still](const RecordedRequest &request) {
            if (request.target.endsWith(QLatin1String("media/files/clip.jpg"))) {
                Answer answer = Answer::json(200, still);
                answer.contentType = "image/png";
                return answer;
            }
            return Answer::json(404, "{\"error\":\"not_found\"}");
        });

        ViewHarness harness;
        QVERIFY2(harness.load(QUrl::fromLocalFile(QStringLiteral(KOVRA_FEED_TESTS "/ClipScene.qml")),
                              {{"api", QVariant::fromValue(client.api.get())}}),
                 qPrintable(harness.errors()));
        auto *clip = harness.root()->findChild<ClipVideo *>();
        QVERIFY(clip);
        auto *flick = harness.root()->findChild<QQuickItem *>(QStringLiteral("flick"));
        QVERIFY(flick);
        const double height = clip->height();
        // The scene's clip is 360 wide in an 800 high window, the sizes passed to clipHeight.
        QCOMPARE(height, clipHeight(360, 800));

        // The clip starts at 800 in the content, just below the window.
        flick->setProperty("contentY", 0.6 * height);
        // 60 % of the clip scrolled into view must not count as on screen; 70 % below must.
        QTRY_COMPARE(flick->property("contentY").toDouble(), 0.6 * height);
        // Gives the visibility measure time to run, so the check that follows cannot pass just
        // because nothing has been measured yet.
        QTest::qWait(50);
        QVERIFY(!clip->onScreen());
        flick->setProperty("contentY", 0.7 * height);
        QTRY_VERIFY(clip->onScreen());

        // Centres the clip in the 800 high window: the clip starts at 800 in the content, minus
        // half of the space it leaves free.
        flick->setProperty("contentY", 800 - (800 - height) / 2);
        auto *poster = harness.root()->findChild<QQuickItem *>(QStringLiteral("poster"));
        QVERIFY(poster);
        QTRY_COMPARE(poster->property("status").toInt(), 1); // Image.Ready
        // The list is not active: no player, however visible the clip is.
        QCOMPARE(clip->phase(), ClipVideo::Phase::Idle);
        auto *mute = harness.root()->findChild<QQuickItem *>(QStringLiteral("mute"));
        QVERIFY(mute);
        // With no player the sound switch is disabled.
        QVERIFY(!mute->isEnabled());
        QCOMPARE(mute->property("toolTip").toString(), QStringLiteral("Включить звук"));
        QVERIFY(ViewHarness::save(harness.grab(), QStringLiteral("clip_poster")));
    }
};

QTEST_MAIN(TestClipVideo)
#include "tst_clip_video.moc"
