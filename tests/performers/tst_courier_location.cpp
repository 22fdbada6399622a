// The courier's GPS reporter against a scripted service, with a fake clock
// and a fake location source: the rate and age rules, failures, and
// switching working mode on and off.

#include "client_fixture.h"
#include "coro_wait.h"
#include "fake_position_source.h"

#include "performers/courier_location.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTest>

#include <cmath>

using namespace kovra;
using namespace kovra::test;
using namespace Qt::StringLiterals;

namespace {

// Every fake-clock time is this value plus an offset in milliseconds, so second 20 of a test is
// kStart + 20000; postedSeconds subtracts it again to turn post times back into whole seconds.
constexpr qint64 kStart = 1'700'000'000'000; // the fake clock's zero

// Compact serialization for the scripted answers built in init.
QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Reads a recorded request body as a JSON object; a body that does not parse as an object gives an
// empty object, so value() lookups on it come back undefined rather than failing.
QJsonObject bodyOf(const RecordedRequest &request)
{
    return QJsonDocument::fromJson(request.body).object();
}

}

// Each test gets a fresh client, scripted handler and tracker from init; cleanup destroys the
// tracker first because it was built on m_client.api.
class CourierLocationTest : public QObject
{
    Q_OBJECT

    ClientFixture m_client;
    // Only the tests move this value; the tracker's clock lambda reads it, so time stands still
    // between explicit assignments.
    qint64 m_now = kStart;
    // The tracker owns each source the factory makes, so this pointer is guarded and becomes null
    // if the tracker deletes the source; switchOn checks that it is still alive.
    QPointer<FakePositionSource> m_source;
    // Rebuilt by init and by startRefusals; reset in cleanup before the client is torn down.
    std::unique_ptr<CourierLocation> m_location;
    // How the service answers position posts; "" is success.
    QList<QByteArray> m_locationErrors;
    // The stream the profile lookup reports; stopLeavesAnotherDevicesSession changes it so the
    // tracker sees a session it did not open.
    QString m_serviceStream = u"stream-1"_s;

    // Keeps recording order, so entry i of the result is the i-th request to that path; rateAndAge
    // relies on this to check sequence numbers.
    QList<RecordedRequest> requestsTo(const QString &path) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : m_client.fake->requests()) {
            if (request.target == u"/kovra/api/"_s + path)
                found.append(request);
        }
        return found;
    }

    // Working mode on, with the fake source subscribed.
    bool switchOn()
    {
        // Starts from revision 7; the scripted service answers the switch-on with stream-1 and
        // revision 8, which later posts and the switch-off must carry.
        const std::exception_ptr error = waitVoid(m_location->start({{u"revision"_s, u"7"_s}}));
        // Success needs no exception, working mode reported on, and a live source that was
        // subscribed.
        return !error && m_location->working() && m_source && m_source->running;
    }

    // One fix at `second` on the fake clock, `ageS` old, and the post it
    // caused (if any) answered.
    void fixAt(double second, double speed, double ageS = 0)
    {
        // Converts the test's second to fake-clock milliseconds, e.g. second 4 gives kStart +
        // 4000.
        m_now = kStart + qint64(second * 1000);
        PositionFix fix;
        fix.lat = 42.8768;
        fix.lon = 74.6032;
        // A positive age puts the fix in the past; a negative one puts it ahead of the clock, e.g.
        // ageS -11 gives a timestamp 11 s after now.
        fix.timestampMs = m_now - qint64(ageS * 1000);
        fix.accuracy = 7.6;
        fix.speed = speed;
        m_source->send(fix);
        // Waits until any post this fix started has its answer, so the next fix sees a settled
        // tracker and the request count is final.
        QTRY_VERIFY(!m_location->sending());
    }

    // The fake-clock seconds at which positions were posted.
    QList<int> postedSeconds(const QList<qint64> &sentAt) const
    {
        QList<int> seconds;
        for (qint64 at : sentAt)
            seconds.append(int((at - kStart) / 1000));
        return seconds;
    }

private slots:
    void init()
    {
        // Each test starts from the default answers: every post succeeds and the service holds
        // stream-1.
        m_client.setUpClient();
        m_now = kStart;
        m_locationErrors.clear();
        m_serviceStream = u"stream-1"_s;
        m_client.fake->setHandler([this](const RecordedRequest &request) {
            // Strips the API prefix so the branches below compare bare paths.
            const QString path = request.target.mid(int(qstrlen("/kovra/api/")));
            if (path == "performers/me/work"_L1) {
                const bool on = bodyOf(request).value(u"enabled"_s).toBool();
                // Switching on answers with stream-1 and revision 8; switching off answers with
                // only revision 9.
                return Answer::json(200, json({{u"profile"_s, on ? QJsonObject{{u"stream"_s, u"stream-1"_s},
                                                                              {u"revision"_s, u"8"_s}}
                                                                 : QJsonObject{{u"revision"_s, u"9"_s}}}}));
            }
            // The profile lookup reports whatever stream the test set, always with revision 8.
            if (path == "performers/me"_L1) {
                return Answer::json(200, json({{u"profile"_s, QJsonObject{{u"stream"_s, m_serviceStream},
                                                                         {u"revision"_s, u"8"_s}}}}));
            }
            if (path == "performers/me/location"_L1) {
                // Answers to posts are taken from the list in order, one per post; once it is
                // empty, every later post succeeds.
                const QByteArray code = m_locationErrors.isEmpty() ? QByteArray() : m_locationErrors.takeFirst();
                if (code.isEmpty())
                    return Answer::json(200, R"({"active_job":false})");
                // Each non-empty code becomes a 409 carrying that error code.
                return Answer::json(409, R"({"error":")" + code + R"("})");
            }
            return Answer::json(404, R"({"error":"not_found"})");
        });
        CourierLocation::Options options;
        options.clock = [this] { return m_now; };
        // The factory records the raw pointer of each source it makes before handing ownership to
        // the tracker.
        options.source = [this] {
            auto source = std::make_unique<FakePositionSource>();
            m_source = source.get();
            return source;
        };
        m_location = std::make_unique<CourierLocation>(m_client.api.get(), options);
        // A freshly built tracker reports working mode off before start is called.
        QCOMPARE(m_location->status(), u"Рабочий режим выключен"_s);
    }

    void cleanup()
    {
        // Order matters: the tracker holds the client's API pointer, so it must go before the
        // client is torn down.
        m_location.reset();
        m_client.tearDownClient();
    }

    // Fixes at 1 Hz for a minute: which seconds of the fake clock post.
    void rateAndAge_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("ageS");
        QTest::addColumn<QList<QByteArray>>("failures"); // answers to the first posts
        QTest::addColumn<QList<int>>("posted");
        QTest::addColumn<QString>("status");

        const QList<QByteArray> none;
        // Standing still posts every 20 s, so 61 fixes post at 0, 20, 40 and 60.
        QTest::addRow("standing still") << 0.0 << 0.0 << none << QList<int>{0, 20, 40, 60}
                                        << u"GPS передан · точность 8 м"_s;
        // 0.7 m/s keeps the 20 s interval of a courier standing still.
        QTest::addRow("0.7 m/s is not fast") << 0.7 << 0.0 << none << QList<int>{0, 20, 40, 60}
                                             << u"GPS передан · точность 8 м"_s;
        // At 1.4 m/s the interval shrinks to 4 s: sixteen posts from 0 to 60.
        QTest::addRow("walking 1.4 m/s") << 1.4 << 0.0 << none
                                         << QList<int>{0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60}
                                         << u"GPS передан · точность 8 м"_s;
        // An unknown speed (NaN) is treated like standing still.
        QTest::addRow("speed unknown") << double(NAN) << 0.0 << none << QList<int>{0, 20, 40, 60}
                                       << u"GPS передан · точность 8 м"_s;
        // The age limit sits between these two rows: 45.9 s old still posts, 46.0 s does not, and
        // the status reports a stale fix.
        QTest::addRow("45 s old is sent") << 0.0 << 45.9 << none << QList<int>{0, 20, 40, 60}
                                          << u"GPS передан · точность 8 м"_s;
        QTest::addRow("46 s old is not") << 0.0 << 46.0 << none << QList<int>{} << u"GPS-точка устарела"_s;
        // Timestamps ahead of the clock are allowed up to some margin: 5 s ahead posts, 11 s ahead
        // is never sent and the tracker keeps waiting.
        QTest::addRow("11 s ahead is not") << 0.0 << -11.0 << none << QList<int>{}
                                           << u"Ожидаем свежую GPS-точку"_s;
        QTest::addRow("5 s ahead is") << 0.0 << -5.0 << none << QList<int>{0, 20, 40, 60}
                                      << u"GPS передан · точность 8 м"_s;
        // A refused post still counts: the next try waits the whole interval.
        QTest::addRow("refused, then fixes") << 1.4 << 0.0 << QList<QByteArray>{"location_stale", "location_stale"}
                                             << QList<int>{0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 60}
                                             << u"GPS передан · точность 8 м"_s;
        // A single refusal at second 0 still leaves the 20 s schedule of a courier standing still
        // unchanged.
        QTest::addRow("still, refused") << 0.0 << 0.0 << QList<QByteArray>{"mock_location_rejected"}
                                        << QList<int>{0, 20, 40, 60} << u"GPS передан · точность 8 м"_s;
    }

    void rateAndAge()
    {
        QFETCH(double, speed);
        QFETCH(double, ageS);
        QFETCH(QList<QByteArray>, failures);
        QFETCH(QList<int>, posted);
        QFETCH(QString, status);

        // These codes answer the first posts in order.
        m_locationErrors = failures;
        QVERIFY(switchOn());
        // Before any fix arrives, the status says the tracker is waiting for one.
        QCOMPARE(m_location->status(), u"Ожидаем свежую GPS-точку"_s);
        QList<qint64> sentAt;
        // Sixty-one fixes, one per second from 0 to 60 inclusive, so second 60 is itself a posting
        // second.
        for (int second = 0; second <= 60; ++second) {
            const qsizetype before = requestsTo(u"performers/me/location"_s).size();
            fixAt(second, speed, ageS);
            // A fix counts as posted when the number of location requests grew while it was
            // handled.
            if (requestsTo(u"performers/me/location"_s).size() > before)
                sentAt.append(m_now);
            // Checked only at second 0, because later successful posts replace the failure status.
            if (second == 0 && !failures.isEmpty())
                QVERIFY(m_location->status().startsWith(u"Точка не передана: "_s));
        }
        QCOMPARE(postedSeconds(sentAt), posted);
        QCOMPARE(m_location->status(), status);
        // Sequence numbers count every post of the session from 1.
        const QList<RecordedRequest> posts = requestsTo(u"performers/me/location"_s);
        for (qsizetype i = 0; i < posts.size(); ++i) {
            const QJsonObject body = bodyOf(posts[i]);
            QCOMPARE(body.value(u"seq"_s).toInteger(), i + 1);
            QCOMPARE(body.value(u"stream"_s).toString(), u"stream-1"_s);
            // observed_at is the fix timestamp, not the send time; e.g. in "5 s ahead" the post at
            // 20 carries kStart + 20000 + 5000.
            QCOMPARE(body.value(u"observed_at"_s).toInteger(), kStart + qint64(posted[i]) * 1000 - qint64(ageS * 1000));
        }
        // Refused posts never leave working mode.
        QVERIFY(m_location->working());
    }

    void onePostInFlight()
    {
        QVERIFY(switchOn());
        // The first post gets this answer and it is held until releaseHeld, keeping that post
        // open.
        Answer held = Answer::json(200, R"({"active_job":true})");
        held.held = true;
        m_client.fake->enqueue(held);
        m_now = kStart;
        PositionFix fix;
        fix.timestampMs = m_now;
        fix.speed = 3;
        fix.accuracy = 4;
        m_source->send(fix);
        // Waits until the post is actually open before sending more fixes.
        QTRY_COMPARE(m_client.fake->heldCount(), 1);
        // Fixes meanwhile are dropped, not queued.
        for (int second = 5; second < 30; second += 5) {
            // Fixes at 5 to 25 s arrive while the post is still open.
            m_now = kStart + second * 1000;
            fix.timestampMs = m_now;
            m_source->send(fix);
        }
        QCOMPARE(requestsTo(u"performers/me/location"_s).size(), 1);
        m_client.fake->releaseHeld();
        QTRY_VERIFY(!m_location->sending());
        // The status takes the accuracy of the fix that was posted, 4 m here.
        QCOMPARE(m_location->status(), u"GPS передан · точность 4 м"_s);
        // The interval counts from that post, not from the answer.
        fixAt(30, 3);
        // At speed 3 the post at 30 s is due because the interval started at 0, giving exactly two
        // posts.
        QCOMPARE(requestsTo(u"performers/me/location"_s).size(), 2);
    }

    // Decides which refusals end working mode: a changed session or an expired login ends it, a
    // stale location does not.
    void sessionEndedElsewhere_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<bool>("working");

        QTest::addRow("work_session_changed") << 409 << QByteArray("work_session_changed") << false;
        QTest::addRow("session expired") << 401 << QByteArray("login_required") << false;
        QTest::addRow("location_stale") << 409 << QByteArray("location_stale") << true;
    }

    void sessionEndedElsewhere()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, code);
        QFETCH(bool, working);

        QVERIFY(switchOn());
        // The first post gets this status and code instead of the scripted handler's answer.
        m_client.fake->enqueue(Answer::json(status, R"({"error":")" + code + R"("})"));
        int notified = 0;
        connect(m_location.get(), &CourierLocation::changed, this, [&notified] { ++notified; });
        fixAt(0, 0);
        QCOMPARE(m_location->working(), working);
        // The source stays subscribed exactly as long as working mode stays on.
        QCOMPARE(m_source->running, working);
        QVERIFY(m_location->status().startsWith(u"Точка не передана: "_s));
        // Listeners are told of the change in every case.
        QVERIFY(notified > 0);
    }

    void stopWhilePostInFlight()
    {
        QVERIFY(switchOn());
        Answer held = Answer::json(200, R"({"active_job":false})");
        held.held = true;
        m_client.fake->enqueue(held);
        PositionFix fix;
        fix.timestampMs = m_now;
        fix.accuracy = 5;
        m_source->send(fix);
        QTRY_COMPARE(m_client.fake->heldCount(), 1);
        // Stop finishes while the post is still open, without waiting for its answer.
        QVERIFY(!waitVoid(m_location->stop()));
        QCOMPARE(m_location->status(), u"Передача GPS остановлена"_s);
        QVERIFY(!m_location->working());
        QVERIFY(!m_source->running);
        m_client.fake->releaseHeld();
        QTRY_VERIFY(!m_location->sending());
        // The answer that arrives after stop does not overwrite the stopped status.
        QCOMPARE(m_location->status(), u"Передача GPS остановлена"_s);
        // The service still had this session: it was switched off there with the current revision.
        const QList<RecordedRequest> work = requestsTo(u"performers/me/work"_s);
        // Two requests to the work path: the switch-on and this switch-off.
        QCOMPARE(work.size(), 2);
        // The switch-off carries the stream and revision 8 from the switch-on answer, not the
        // revision 7 passed to start.
        QCOMPARE(bodyOf(work.last()), QJsonObject({{u"enabled"_s, false}, {u"stream"_s, u"stream-1"_s},
                                                   {u"revision"_s, u"8"_s}}));
        // A new session starts its numbering at 1 again, at once.
        QVERIFY(switchOn());
        // A fix at second 1 posts right away in the new session.
        fixAt(1, 0);
        QCOMPARE(bodyOf(requestsTo(u"performers/me/location"_s).last()).value(u"seq"_s).toInteger(), 1);
    }

    void stopLeavesAnotherDevicesSession()
    {
        QVERIFY(switchOn());
        // The service now reports a different stream, so stop must not switch that session off.
        m_serviceStream = u"stream-of-another-device"_s;
        QVERIFY(!waitVoid(m_location->stop()));
        QCOMPARE(requestsTo(u"performers/me/work"_s).size(), 1); // only the switch-on
        QCOMPARE(m_location->status(), u"Передача GPS остановлена"_s);
    }

    // Start refusals by location service state and permission; an empty message means start
    // succeeds.
    void startRefusals_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("permission");
        QTest::addColumn<int>("afterRequest");
        QTest::addColumn<QString>("message"); // empty: switched on

        // Permission values are stored as int so they fit a test column, and cast back in the
        // factory.
        const int denied = int(PositionSource::Permission::Denied);
        const int neverAgain = int(PositionSource::Permission::DeniedForever);
        const int granted = int(PositionSource::Permission::Granted);
        // With location services off, start refuses even though permission is granted.
        QTest::addRow("no location service") << false << granted << granted << u"Включите геолокацию телефона."_s;
        // A denied permission that the request then grants lets start go on.
        QTest::addRow("denied, then granted") << true << denied << granted << QString();
        QTest::addRow("denied, still denied") << true << denied << denied
                                              << u"Нет разрешения на геолокацию. Разрешите её в настройках устройства."_s;
        // Denied forever is refused even though afterRequest would grant it.
        QTest::addRow("denied forever") << true << neverAgain << granted
                                        << u"Нет разрешения на геолокацию. Разрешите её в настройках устройства."_s;
    }

    void startRefusals()
    {
        QFETCH(bool, enabled);
        QFETCH(int, permission);
        QFETCH(int, afterRequest);
        QFETCH(QString, message);

        // The source exists once start asks for it; set it up through the factory.
        CourierLocation::Options options;
        options.clock = [this] { return m_now; };
        // Capturing by reference is enough because start calls the factory and finishes inside
        // this function.
        options.source = [&] {
            auto source = std::make_unique<FakePositionSource>();
            source->enabled = enabled;
            source->current = PositionSource::Permission(permission);
            source->afterRequest = PositionSource::Permission(afterRequest);
            m_source = source.get();
            return source;
        };
        // Replaces the tracker built by init, with this factory instead.
        m_location = std::make_unique<CourierLocation>(m_client.api.get(), options);
        const std::exception_ptr error = waitVoid(m_location->start({{u"revision"_s, u"7"_s}}));
        if (message.isEmpty()) {
            QVERIFY(!error);
            QVERIFY(m_location->working());
            return;
        }
        QVERIFY(error);
        // Rethrows to read the message; an exception of any other type escapes the catch and fails
        // the test.
        try {
            std::rethrow_exception(error);
        } catch (const OrderApiException &failure) {
            QCOMPARE(failure.message(), message);
        }
        QVERIFY(!m_location->working());
        // A refused start never reached the service.
        QVERIFY(requestsTo(u"performers/me/work"_s).isEmpty());
    }

    void streamErrorKeepsSubscription()
    {
        QVERIFY(switchOn());
        // A source error changes the status but keeps the subscription, so the next fix posts and
        // restores the sent status.
        m_source->fail();
        QCOMPARE(m_location->status(), u"GPS недоступен. Проверьте разрешения и сигнал."_s);
        QVERIFY(m_source->running);
        fixAt(0, 0);
        QCOMPARE(m_location->status(), u"GPS передан · точность 8 м"_s);
    }

    void disposeSwitchesOffWithoutNotifying()
    {
        QVERIFY(switchOn());
        int notified = 0;
        connect(m_location.get(), &CourierLocation::changed, this, [&notified] { ++notified; });
        // Disposed before destruction, so no changed signal is emitted, yet the switch-off request
        // is still sent.
        m_location->dispose();
        m_location.reset();
        // The switch-off still reaches the service after the tracker is gone.
        QTRY_COMPARE(requestsTo(u"performers/me/work"_s).size(), 2);
        QCOMPARE(notified, 0);
    }
};

// The tests need an event loop but no GUI.
QTEST_GUILESS_MAIN(CourierLocationTest)
#include "tst_courier_location.moc"
