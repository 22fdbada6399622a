// The delivery job page against a scripted service: the buttons each party
// gets in each state, the fix line, a refused step, and the job's map.

#include "client_fixture.h"
#include "coro_wait.h"
#include "scripted_performers.h"
#include "view_harness.h"

#include "core/coroutine_lifetime.h"
#include "core/navigation.h"
#include "performers/courier_job_page.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTest>

using namespace kovra;
using namespace kovra::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Job j-1 at revision "3", with districts but no coordinates or addresses; the two flags pick the
// viewer's party.
QVariantMap jobRecord(const QString &status, bool creator, bool assignee)
{
    return {{u"id"_s, u"j-1"_s},         {u"status"_s, status},           {u"revision"_s, u"3"_s},
            {u"is_creator"_s, creator},  {u"is_assignee"_s, assignee},    {u"pickup_district"_s, u"Ленинский"_s},
            {u"dropoff_district"_s, u"Октябрьский"_s}};
}

// A job whose points the viewer may see.
QVariantMap placedJob(const QString &status, const QVariant &routeMode = {})
{
    // Same record as the creator's, plus the two points, the addresses and a performer; route_mode
    // is added only when it is given.
    QVariantMap job = jobRecord(status, true, false);
    job.insert(u"pickup_lat"_s, 42.8768);
    job.insert(u"pickup_lon"_s, 74.6032);
    job.insert(u"dropoff_lat"_s, 42.8705);
    job.insert(u"dropoff_lon"_s, 74.6101);
    job.insert(u"pickup_address"_s, u"пр. Чуй, 155, вход со двора"_s);
    job.insert(u"dropoff_address"_s, u"ул. Киевская, 77, офис 4"_s);
    job.insert(u"performer"_s, QVariantMap{{u"name"_s, u"Айбек, курьер на велосипеде"_s}});
    if (routeMode.isValid())
        job.insert(u"route_mode"_s, routeMode);
    return job;
}

// A courier fix with accuracy 6.4 and a fixed millisecond timestamp, as the tracking answer
// carries it.
QJsonObject fixAt(double lat, double lon)
{
    return {{u"lat"_s, lat}, {u"lon"_s, lon}, {u"accuracy"_s, 6.4},
            {u"observed_at"_s, QDateTime(QDate(2026, 3, 5), QTime(7, 8, 9, 45)).toMSecsSinceEpoch()}};
}

}

class CourierJobPageTest : public QObject
{
    Q_OBJECT

    ClientFixture m_client;
    std::unique_ptr<ScriptedPerformers> m_script;
    std::unique_ptr<Navigation> m_navigation;

    // Builds a page from the given record on the test's navigation; refreshes happen only when a
    // test calls refreshVisibleData.
    std::unique_ptr<CourierJobPage> page(const QVariantMap &job)
    {
        CourierJobPage::Options options;
        options.navigation = m_navigation.get();
        // An hour-long period keeps a timed refresh from running during a test.
        options.refreshPeriod = 1h;
        options.route.debounce = 10ms;
        return std::make_unique<CourierJobPage>(m_client.api.get(), job, options);
    }

    // Bodies of all route requests so far, in order, whatever their method.
    QList<QJsonObject> routeRequests() const
    {
        QList<QJsonObject> bodies;
        for (const RecordedRequest &request : m_client.fake->requests()) {
            if (request.target.endsWith(u"/performers/route"_s))
                bodies.append(QJsonDocument::fromJson(request.body).object());
        }
        return bodies;
    }

    // The job as the service gives it now, with the courier's fix (or none).
    void serve(const QVariantMap &job, const QJsonValue &fix)
    {
        // Both the job and its tracking answer are set because one refresh reads both.
        m_script->set(u"GET performers/jobs/j-1"_s, {{u"job"_s, QJsonObject::fromVariantMap(job)}});
        m_script->set(u"GET performers/jobs/j-1/tracking"_s, {{u"location"_s, fix}});
    }

private slots:
    // Every test starts with a scripted route answer of three points, 1250 m and 301 s.
    void init()
    {
        m_client.setUpClient();
        m_script = std::make_unique<ScriptedPerformers>(*m_client.fake);
        m_navigation = std::make_unique<Navigation>(nullptr);
        // The key has no job id, so every job page gets this answer.
        m_script->set(u"POST performers/route"_s,
                      {{u"geometry"_s, QJsonArray{QJsonArray{42.8768, 74.6032}, QJsonArray{42.8740, 74.6070},
                                                  QJsonArray{42.8705, 74.6101}}},
                       {u"distance_m"_s, 1250},
                       {u"duration_s"_s, 301}});
    }

    // The script goes before teardown because its handler captures it.
    void cleanup()
    {
        m_navigation.reset();
        m_script.reset();
        m_client.tearDownClient();
    }

    // Each row gives a status and the viewer's party, with the title, next-step label and cancel
    // right expected. Creators never get a next step; the unknown status falls back to a generic
    // title.
    void buttonsByPartyAndState_data()
    {
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("creator");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("next");
        QTest::addColumn<bool>("cancel");

        QTest::addRow("assignee accepted") << u"accepted"_s << false << u"Принята"_s << u"Еду за посылкой"_s << true;
        QTest::addRow("assignee on_way") << u"on_way"_s << false << u"Еду за посылкой"_s << u"Посылка у курьера"_s << true;
        QTest::addRow("assignee picked_up") << u"picked_up"_s << false << u"Посылка у курьера"_s << u"Доставлена"_s << false;
        QTest::addRow("assignee delivered") << u"delivered"_s << false << u"Доставлена"_s << QString() << false;
        QTest::addRow("creator offered") << u"offered"_s << true << u"Ищем исполнителя"_s << QString() << true;
        QTest::addRow("creator on_way") << u"on_way"_s << true << u"Еду за посылкой"_s << QString() << true;
        QTest::addRow("creator picked_up") << u"picked_up"_s << true << u"Посылка у курьера"_s << QString() << false;
        QTest::addRow("creator cancelled") << u"cancelled"_s << true << u"Отменена"_s << QString() << false;
        QTest::addRow("unknown state") << u"lost"_s << true << u"Доставка"_s << QString() << false;
    }

    void buttonsByPartyAndState()
    {
        QFETCH(QString, status);
        QFETCH(bool, creator);
        QFETCH(QString, title);
        QFETCH(QString, next);
        QFETCH(bool, cancel);

        // The assignee flag is the opposite of the creator flag.
        const auto shown = page(jobRecord(status, creator, !creator));
        QCOMPARE(shown->title(), title);
        QCOMPARE(shown->nextLabel(), next);
        QCOMPARE(shown->canCancel(), cancel);
        // offered() is true only for the offered status.
        QCOMPARE(shown->offered(), status == "offered"_L1);
        // Without an address, the pickup line shows the district.
        QCOMPARE(shown->pickupLine(), u"Забрать: Ленинский"_s);
    }

    // The qa flag in the tracking answer adds a control-point prefix before the GPS part.
    void fixLine_data()
    {
        QTest::addColumn<int>("qa");
        QTest::addColumn<QString>("prefix");

        // The accuracy of 6.6 appears rounded as 7 м.
        QTest::addRow("plain") << 0 << u"GPS · точность 7 м · "_s;
        QTest::addRow("control point") << 1 << u"QA: контрольная точка · GPS · точность 7 м · "_s;
    }

    void fixLine()
    {
        QFETCH(int, qa);
        QFETCH(QString, prefix);

        const auto shown = page(jobRecord(u"on_way"_s, true, false));
        // Until a refresh brings a fix, the line says that no fresh position is available.
        QCOMPARE(shown->fixLine(), u"Свежая геопозиция исполнителя сейчас недоступна."_s);
        const QDateTime observed(QDate(2026, 3, 5), QTime(7, 8, 9, 45));
        m_script->set(u"GET performers/jobs/j-1"_s, {{u"job"_s, QJsonObject::fromVariantMap(jobRecord(u"on_way"_s, true, false))}});
        m_script->set(u"GET performers/jobs/j-1/tracking"_s,
                      {{u"location"_s, QJsonObject{{u"lat"_s, 42.87}, {u"lon"_s, 74.6}, {u"accuracy"_s, 6.6},
                                                   {u"observed_at"_s, observed.toMSecsSinceEpoch()}, {u"qa"_s, qa}}}});
        // The refresh must finish without waitVoid reporting anything.
        QVERIFY(!waitVoid(shown->refreshVisibleData()));
        // The millisecond timestamp appears as the local date and time down to milliseconds, after
        // the prefix.
        QCOMPARE(shown->fixLine(), prefix + u"2026-03-05 07:08:09.045"_s);
    }

    // The transition is refused with 409 job_stale while the service already has the job as
    // cancelled.
    void aStaleStepShowsTheMessageUntilTheRefresh()
    {
        const auto shown = page(jobRecord(u"accepted"_s, false, true));
        m_script->fail(u"POST performers/jobs/j-1/transition"_s, 409, "job_stale");
        // Meanwhile the creator called it off.
        m_script->set(u"GET performers/jobs/j-1"_s,
                      {{u"job"_s, QJsonObject::fromVariantMap(jobRecord(u"cancelled"_s, false, true))}});
        m_script->set(u"GET performers/jobs/j-1/tracking"_s, {{u"location"_s, QJsonValue::Null}});
        // After the refusal the page keeps its old state and the stale message, and it is no
        // longer busy.
        const auto moved = wait(shown->transition(u"on_way"_s));
        QCOMPARE(moved.value, std::optional(false));
        QCOMPARE(shown->error(), u"Заявка изменилась. Дождитесь актуального состояния."_s);
        QCOMPARE(shown->title(), u"Принята"_s);
        QVERIFY(!shown->isBusy());
        // Only the refresh brings in the cancelled job: the title changes, and both the next step
        // and cancelling go away.
        QVERIFY(!waitVoid(shown->refreshVisibleData()));
        QCOMPARE(shown->title(), u"Отменена"_s);
        QVERIFY(shown->nextLabel().isEmpty());
        QVERIFY(!shown->canCancel());
    }

    // next() sends the record's revision with the following status and then shows the job from the
    // answer.
    void aStepSendsTheRevisionAndTakesTheAnswer()
    {
        const auto shown = page(jobRecord(u"on_way"_s, false, true));
        QVariantMap after = jobRecord(u"picked_up"_s, false, true);
        after.insert(u"revision"_s, u"4"_s);
        m_script->set(u"POST performers/jobs/j-1/transition"_s, {{u"job"_s, QJsonObject::fromVariantMap(after)}});
        m_script->set(u"GET performers/jobs/j-1"_s, {{u"job"_s, QJsonObject::fromVariantMap(after)}});
        m_script->set(u"GET performers/jobs/j-1/tracking"_s, {{u"location"_s, QJsonValue::Null}});
        shown->next();
        // The label moves on because the page took the picked_up job from the answer.
        QTRY_COMPARE(shown->nextLabel(), u"Доставлена"_s);
        // The transition is the first request, so the page sent nothing before next().
        const RecordedRequest &posted = m_client.fake->requests().first();
        // The revision sent is the record's "3", not the "4" in the answer.
        QCOMPARE(QJsonDocument::fromJson(posted.body).object(),
                 QJsonObject({{u"status"_s, u"picked_up"_s}, {u"revision"_s, u"3"_s}}));
    }

    // Each row is a job and a tracking answer, with the expected number of map points (-1 for no
    // map) and mode.
    void theMapShowsTheJobsPoints_data()
    {
        QTest::addColumn<QVariantMap>("job");
        QTest::addColumn<QJsonValue>("fix");
        QTest::addColumn<int>("points");
        QTest::addColumn<QString>("mode");

        // The record has no coordinates, so there is no map even with a fix.
        QTest::addRow("no coordinates") << jobRecord(u"offered"_s, true, false) << QJsonValue(fixAt(42.874, 74.599))
                                        << -1 << QString();
        // With a null fix only pickup and dropoff are shown, and a job without route_mode maps as
        // car.
        QTest::addRow("no courier yet") << placedJob(u"offered"_s) << QJsonValue(QJsonValue::Null) << 2 << u"car"_s;
        // A fix with a place adds a third point.
        QTest::addRow("the courier on the way") << placedJob(u"on_way"_s, u"walk"_s)
                                                << QJsonValue(fixAt(42.874, 74.599)) << 3 << u"walk"_s;
        // A fix without lat and lon adds no point.
        QTest::addRow("a fix without a place") << placedJob(u"on_way"_s, u"bicycle"_s)
                                               << QJsonValue(QJsonObject{{u"accuracy"_s, 9}}) << 2 << u"bicycle"_s;
    }

    void theMapShowsTheJobsPoints()
    {
        QFETCH(QVariantMap, job);
        QFETCH(QJsonValue, fix);
        QFETCH(int, points);
        QFETCH(QString, mode);

        const auto shown = page(job);
        serve(job, fix);
        QVERIFY(!waitVoid(shown->refreshVisibleData()));
        if (points < 0) {
            QVERIFY(!shown->routeMap());
            return;
        }
        QVERIFY(shown->routeMap());
        QCOMPARE(shown->routeMap()->points().size(), points);
        QCOMPARE(shown->routeMap()->mode(), mode);
        // Read-only: no taps, no selector.
        QVERIFY(!shown->routeMap()->tapEnabled());
        QVERIFY(!shown->routeMap()->showsModes());
        QTRY_COMPARE(shown->routeMap()->summary(), u"1.3 км · ≈ 6 мин\nРасчётное время, без учёта пробок"_s);
        // Exactly one route request, made from the job's two points and mode; the courier's fix is
        // not in it.
        QCOMPARE(routeRequests(), QList<QJsonObject>{QJsonObject({{u"pickup_lat"_s, 42.8768},
                                                                  {u"pickup_lon"_s, 74.6032},
                                                                  {u"dropoff_lat"_s, 42.8705},
                                                                  {u"dropoff_lon"_s, 74.6101},
                                                                  {u"mode"_s, mode}})});
    }

    // Three fresh fixes move the map's last point each time. No new route is scheduled, the
    // summary stays, and the route is asked for only once.
    void theCourierMovesWithoutANewRoute()
    {
        const QVariantMap job = placedJob(u"picked_up"_s, u"bicycle"_s);
        const auto shown = page(job);
        serve(job, fixAt(42.8740, 74.5990));
        QVERIFY(!waitVoid(shown->refreshVisibleData()));
        QTRY_VERIFY(!shown->routeMap()->summary().isEmpty());
        for (int step = 1; step <= 3; ++step) {
            // Each step moves the fix 0.0003 further east, so step 3 is at 74.5999.
            serve(job, fixAt(42.8740, 74.5990 + 0.0003 * step));
            QVERIFY(!waitVoid(shown->refreshVisibleData()));
            QCOMPARE(shown->routeMap()->points().last().lon, 74.5990 + 0.0003 * step);
            QVERIFY(!shown->routeMap()->scheduled());
            QVERIFY(!shown->routeMap()->summary().isEmpty());
        }
        // Route requests are counted only after LiveFrames::count() is back to zero.
        QTRY_COMPARE(LiveFrames::count(), 0);
        QCOMPARE(routeRequests().size(), 1);
    }

    // The fix's accuracy of 6.4 appears as 6 м.
    void onScreenWithTheCourier()
    {
        const QVariantMap job = placedJob(u"picked_up"_s, u"bicycle"_s);
        const auto shown = page(job);
        serve(job, fixAt(42.8740, 74.5990));
        QVERIFY(!waitVoid(shown->refreshVisibleData()));
        QTRY_VERIFY(!shown->routeMap()->summary().isEmpty());
        ViewHarness harness;
        QVERIFY2(harness.load(Navigation::viewSource(&CourierJobPage::staticMetaObject),
                              {{u"viewState"_s, QVariant::fromValue(shown.get())}}),
                 qPrintable(harness.errors()));
        QVERIFY(harness.showsText(u"Посылка у курьера"_s));
        QVERIFY(harness.showsText(u"1.3 км · ≈ 6 мин\nРасчётное время, без учёта пробок"_s));
        QVERIFY(harness.showsText(u"Исполнитель: Айбек, курьер на велосипеде"_s));
        QVERIFY(harness.showsText(u"GPS · точность 6 м · "_s, true));
        // No selector on the job page.
        QVERIFY(!harness.showsText(u"Пешком"_s));
        QVERIFY(ViewHarness::save(harness.grab(), u"job-page-map"_s));
    }

    // With no refresh and no coordinates, the page has no route map and shows no loading text; the
    // pickup line still shows the district.
    void aJobWithoutPointsShowsNoMap()
    {
        const auto shown = page(jobRecord(u"offered"_s, true, false));
        ViewHarness harness;
        QVERIFY2(harness.load(Navigation::viewSource(&CourierJobPage::staticMetaObject),
                              {{u"viewState"_s, QVariant::fromValue(shown.get())}}),
                 qPrintable(harness.errors()));
        QVERIFY(harness.showsText(u"Забрать: Ленинский"_s));
        QVERIFY(!harness.showsText(u"Строим маршрут по дорогам…"_s));
        QVERIFY(!shown->routeMap());
    }
};

// Runs the slots of CourierJobPageTest as a test executable with its own application object.
QTEST_MAIN(CourierJobPageTest)
#include "tst_courier_job_page.moc"
