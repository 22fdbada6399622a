// The delivery job form against a scripted service: placing the two points,
// what a submission sends and keeps, and the form on screen.

#include "client_fixture.h"
#include "coro_wait.h"
#include "route_script.h"
#include "view_harness.h"

#include "core/coroutine_lifetime.h"
#include "core/error_catalogue.h"
#include "core/navigation.h"
#include "performers/courier_compose.h"

#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace kovra;
using namespace kovra::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Three nearby points: kThird moves a point that is already placed, and it shows which state a
// route request was built from.
const GeoPoint kFirst{42.8768, 74.6032};
const GeoPoint kSecond{42.8705, 74.6101};
const GeoPoint kThird{42.8741, 74.5990};

// Builds the status line the form should show for each pair of placed or missing points.
QString pointsLine(bool pickup, bool dropoff)
{
    return u"Забрать: "_s + (pickup ? u"отмечено"_s : u"выберите пин"_s) + u" · Доставить: "_s
           + (dropoff ? u"отмечено"_s : u"выберите пин"_s);
}

}

class CourierComposeTest : public QObject
{
    Q_OBJECT

    ClientFixture m_client;
    // Installed on the client's fake in init; its `other` handler answers the job posts.
    std::unique_ptr<RouteScript> m_script;
    std::unique_ptr<Navigation> m_navigation;
    QList<Answer> m_jobAnswers; // answers to "performers/jobs", in order; then m_jobDefault
    // Used once m_jobAnswers is empty; init sets it to a 200 with job j-9 in status offered.
    Answer m_jobDefault;

    // Builds a form on the test's navigation. The 10 ms default debounce lets route lookups finish
    // within QTRY waits, while 1h keeps them from running during a test.
    std::unique_ptr<CourierCompose> form(std::chrono::milliseconds debounce = 10ms)
    {
        CourierCompose::Options options;
        options.navigation = m_navigation.get();
        options.route.debounce = debounce;
        return std::make_unique<CourierCompose>(m_client.api.get(), options);
    }

    // Goes through the route map, as a tap on the screen would, so the form's placing rules apply.
    static void tap(CourierCompose &form, GeoPoint point) { form.routeMap()->tap(point.lat, point.lon); }

    // The two taps place the pickup and then the dropoff, because a fresh form starts placing the
    // pickup. District indexes 3 and 4 come back as district names in the posted body.
    static void fill(CourierCompose &form)
    {
        tap(form, kFirst);
        tap(form, kSecond);
        form.setPickupAddress(u"пр. Чуй, 155"_s);
        form.setDropoffAddress(u"ул. Киевская, 77"_s);
        form.setPickupDistrictIndex(3);
        form.setDropoffDistrictIndex(4);
        form.setInstructions(u"Конверт, лично в руки"_s);
    }

    // Keeps only POSTs to performers/jobs, so route requests and other traffic are left out of the
    // counts.
    QList<QJsonObject> jobBodies() const
    {
        QList<QJsonObject> bodies;
        for (const RecordedRequest &request : m_client.fake->requests()) {
            if (request.method == "POST" && request.target.endsWith(u"/performers/jobs"_s))
                bodies.append(bodyOf(request));
        }
        return bodies;
    }

private slots:
    // Every test gets a fresh client, route script and navigation. Job answers are reset, so
    // answers queued by one test never reach the next.
    void init()
    {
        m_client.setUpClient();
        m_script = std::make_unique<RouteScript>(*m_client.fake);
        m_navigation = std::make_unique<Navigation>(nullptr);
        m_jobAnswers.clear();
        m_jobDefault = Answer::json(200, R"({"job":{"id":"j-9","status":"offered"}})");
        // Job posts take the queued answers first and then m_jobDefault; any other request that is
        // not a route request gets a 404.
        m_script->other = [this](const RecordedRequest &request) {
            if (request.method == "POST" && request.target.endsWith(u"/performers/jobs"_s)) {
                if (!m_jobAnswers.isEmpty())
                    return m_jobAnswers.takeFirst();
                return m_jobDefault;
            }
            return Answer::json(404, R"({"error":"not_found"})");
        };
    }

    // The script and navigation go first because their handlers capture objects that the client's
    // teardown would outlive.
    void cleanup()
    {
        m_navigation.reset();
        m_script.reset();
        m_client.tearDownClient();
    }

    // Placing index 0 is the pickup and 1 the dropoff. Placing the pickup moves placing to 1,
    // while a tap made with placing at 1 keeps it there, so repeated taps keep moving the dropoff.
    void tapsPlacePickupThenDropoff()
    {
        const auto shown = form();
        QCOMPARE(shown->placing(), 0);
        QCOMPARE(shown->pointsLine(), pointsLine(false, false));
        tap(*shown, kFirst);
        QCOMPARE(shown->pickup(), std::optional(kFirst));
        QCOMPARE(shown->placing(), 1);
        QCOMPARE(shown->pointsLine(), pointsLine(true, false));
        tap(*shown, kSecond);
        QCOMPARE(shown->dropoff(), std::optional(kSecond));
        QCOMPARE(shown->pointsLine(), pointsLine(true, true));
        // A third tap moves the dropoff point; the pickup point stays.
        tap(*shown, kThird);
        QCOMPARE(shown->pickup(), std::optional(kFirst));
        QCOMPARE(shown->dropoff(), std::optional(kThird));
        QCOMPARE(shown->routeMap()->points(), (QList<GeoPoint>{kFirst, kThird}));
        // "Забрать" chosen again: the next tap moves the pickup point.
        shown->setPlacing(0);
        tap(*shown, kSecond);
        QCOMPARE(shown->pickup(), std::optional(kSecond));
        QCOMPARE(shown->dropoff(), std::optional(kThird));
        QCOMPARE(shown->placing(), 1);
        // "Доставить" first: a lone dropoff point.
        const auto other = form();
        other->setPlacing(1);
        tap(*other, kThird);
        QVERIFY(!other->pickup());
        QCOMPARE(other->dropoff(), std::optional(kThird));
        QCOMPARE(other->pointsLine(), pointsLine(false, true));
    }

    // Three taps within the 10 ms debounce must produce a single route request built from the
    // final state: the pickup at kFirst and the dropoff moved to kThird.
    void quickTapsAskOneRouteForTheLastState()
    {
        const auto shown = form();
        tap(*shown, kFirst);
        tap(*shown, kSecond);
        tap(*shown, kThird);
        // The map reports loading straight after the taps, before the debounce has run out.
        QVERIFY(shown->routeMap()->loading());
        QTRY_VERIFY(!shown->routeMap()->summary().isEmpty());
        // Route requests are counted only after LiveFrames::count() is back to zero.
        QTRY_COMPARE(LiveFrames::count(), 0);
        const QList<QJsonObject> asked = m_script->routeRequests();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].value(u"pickup_lat"_s).toDouble(), kFirst.lat);
        QCOMPARE(asked[0].value(u"dropoff_lat"_s).toDouble(), kThird.lat);
        QCOMPARE(asked[0].value(u"dropoff_lon"_s).toDouble(), kThird.lon);
        // With no mode chosen, the request asks for car.
        QCOMPARE(asked[0].value(u"mode"_s).toString(), u"car"_s);
    }

    // Choosing a mode updates both the form and its map and asks for the route again with the same
    // points.
    void changingTheModeKeepsThePoints()
    {
        const auto shown = form();
        tap(*shown, kFirst);
        tap(*shown, kSecond);
        QTRY_VERIFY(!shown->routeMap()->summary().isEmpty());
        QVERIFY(shown->routeMap()->showsModes());
        shown->routeMap()->chooseMode(u"walk"_s);
        QCOMPARE(shown->mode(), u"walk"_s);
        QCOMPARE(shown->routeMap()->mode(), u"walk"_s);
        QCOMPARE(shown->pickup(), std::optional(kFirst));
        QCOMPARE(shown->dropoff(), std::optional(kSecond));
        // There is one request from the placement and one from the mode change.
        QTRY_COMPARE(m_script->routeRequests().size(), 2);
        QCOMPARE(m_script->routeRequests().last().value(u"mode"_s).toString(), u"walk"_s);
        QCOMPARE(m_script->routeRequests().last().value(u"dropoff_lon"_s).toDouble(), kSecond.lon);
    }

    // Each row sets a placing index and a number of taps at kFirst; none of them leaves both
    // points placed.
    void bothPointsAreNeeded_data()
    {
        QTest::addColumn<int>("placing");
        QTest::addColumn<int>("taps");

        QTest::addRow("none") << 0 << 0;
        QTest::addRow("only pickup") << 0 << 1;
        QTest::addRow("only dropoff") << 1 << 1;
    }

    void bothPointsAreNeeded()
    {
        QFETCH(int, placing);
        QFETCH(int, taps);

        // A zero debounce would send any route request at once; even so, the fake must see no
        // requests at all.
        const auto shown = form(0ms);
        shown->setPlacing(placing);
        for (int i = 0; i < taps; ++i)
            tap(*shown, kFirst);
        QSignalSpy closing(shown.get(), &CourierCompose::closeRequested);
        // wait runs the submission to its end. It returns false, the form is not sending, and no
        // client key was made.
        const auto sent = wait(shown->runSubmit());
        QCOMPARE(sent.value, std::optional(false));
        QCOMPARE(shown->error(), u"Отметьте на карте обе точки."_s);
        QVERIFY(!shown->sending());
        QVERIFY(shown->clientKey().isEmpty());
        // Pending events are run so that a request already queued would be recorded before the
        // check.
        QCoreApplication::processEvents();
        QVERIFY(m_client.fake->requests().isEmpty());
        QCOMPARE(closing.count(), 0);
    }

    // The job post is refused at the connection level, and then the same form is submitted again.
    // Every post, including retries made by the network stack, must carry the same body and client
    // key.
    void aFailedSubmissionIsRepeatedWithTheSameKey()
    {
        // An hour-long debounce keeps route lookups from running while the job posts are checked.
        const auto shown = form(1h);
        fill(*shown);
        // No connection: the network stack's own retries fail too.
        Answer held = Answer::of(Answer::Mode::Reset);
        held.held = true;
        m_jobAnswers = {held};
        // The default becomes a reset too, so the network stack's own retries fail as well. The
        // 200 answer is kept and restored for the second try.
        const Answer ok = std::exchange(m_jobDefault, Answer::of(Answer::Mode::Reset));
        QSignalSpy closing(shown.get(), &CourierCompose::closeRequested);
        shown->submit();
        QVERIFY(shown->sending());
        QCOMPARE(shown->submitText(), u"Отправляем…"_s);
        // While the job is on its way, taps and the selectors change nothing.
        QVERIFY(!shown->routeMap()->tapEnabled());
        QVERIFY(!shown->routeMap()->modesEnabled());
        // While sending, the tap and the placing change are ignored: the dropoff stays at kSecond
        // and placing stays at 1.
        tap(*shown, kThird);
        shown->setPlacing(0);
        QCOMPARE(shown->dropoff(), std::optional(kSecond));
        QCOMPARE(shown->placing(), 1);
        // The fake reports the post as held before it is released, so the release cannot come
        // before the request.
        QTRY_COMPARE(m_client.fake->heldCount(), 1);
        m_client.fake->releaseHeld();
        QTRY_VERIFY(!shown->sending());
        QCOMPARE(shown->error(), messages::noConnection);
        QCOMPARE(shown->submitText(), u"Предложить доступным курьерам"_s);
        QVERIFY(shown->routeMap()->tapEnabled());
        QCOMPARE(shown->pickupAddress(), u"пр. Чуй, 155"_s);
        QCOMPARE(closing.count(), 0);
        // This can be more than one because of the network stack's retries, so the second try is
        // measured against it.
        const qsizetype failedTries = jobBodies().size();

        m_jobDefault = ok;
        const auto sent = wait(shown->runSubmit());
        QCOMPARE(sent.value, std::optional(true));
        QCOMPARE(closing.count(), 1);
        const QList<QJsonObject> bodies = jobBodies();
        // The repeat adds exactly one post, and every body equals the first, key included.
        QCOMPARE(bodies.size(), failedTries + 1);
        for (const QJsonObject &body : bodies)
            QCOMPARE(body, bodies.first());
        // The client key is "courier-" followed by exactly 16 digits.
        QVERIFY2(QRegularExpression(u"^courier-\\d{16}$"_s).match(shown->clientKey()).hasMatch(),
                 qPrintable(shown->clientKey()));
        // Fields never touched by fill still go out: package_type parcel and route_mode car.
        QCOMPARE(bodies[0],
                 QJsonObject({{u"client_key"_s, shown->clientKey()},
                              {u"pickup_lat"_s, kFirst.lat},
                              {u"pickup_lon"_s, kFirst.lon},
                              {u"dropoff_lat"_s, kSecond.lat},
                              {u"dropoff_lon"_s, kSecond.lon},
                              {u"pickup_address"_s, u"пр. Чуй, 155"_s},
                              {u"dropoff_address"_s, u"ул. Киевская, 77"_s},
                              {u"pickup_district"_s, u"Первомайский"_s},
                              {u"dropoff_district"_s, u"Свердловский"_s},
                              {u"description"_s, u"Конверт, лично в руки"_s},
                              {u"package_type"_s, u"parcel"_s},
                              {u"route_mode"_s, u"car"_s}}));
    }

    // A server refusal leaves the form open with the key it made, and the corrected form is resent
    // under that key.
    void aRefusalKeepsTheFormAndItsKey()
    {
        const auto shown = form(1h);
        fill(*shown);
        // A two-character pickup address; the scripted 400 address_required comes back with the
        // form's message about a minimum of three characters.
        shown->setPickupAddress(u"ab"_s);
        m_jobAnswers = {Answer::json(400, R"({"error":"address_required"})")};
        const auto refused = wait(shown->runSubmit());
        QCOMPARE(refused.value, std::optional(false));
        QCOMPARE(shown->error(), u"Укажите оба адреса (минимум 3 символа)."_s);
        const QString key = shown->clientKey();
        QVERIFY(!key.isEmpty());
        // Corrected, it goes out under the same key; the old error stays until the form closes.
        shown->setPickupAddress(u"пр. Чуй, 155"_s);
        const auto sent = wait(shown->runSubmit());
        QCOMPARE(sent.value, std::optional(true));
        QCOMPARE(shown->clientKey(), key);
        QCOMPARE(jobBodies().last().value(u"client_key"_s).toString(), key);
        QCOMPARE(jobBodies().last().value(u"pickup_address"_s).toString(), u"пр. Чуй, 155"_s);
    }

    // Each form starts without a key and makes its own on its first submission, so two forms post
    // two different keys.
    void aNewFormMakesANewKey()
    {
        QStringList keys;
        for (int i = 0; i < 2; ++i) {
            const auto shown = form(1h);
            fill(*shown);
            QVERIFY(shown->clientKey().isEmpty());
            const auto sent = wait(shown->runSubmit());
            QCOMPARE(sent.value, std::optional(true));
            keys.append(shown->clientKey());
        }
        QCOMPARE(jobBodies().size(), 2);
        QCOMPARE(jobBodies()[0].value(u"client_key"_s).toString(), keys[0]);
        QCOMPARE(jobBodies()[1].value(u"client_key"_s).toString(), keys[1]);
        QVERIFY(keys[0] != keys[1]);
    }

    // present pushes the form onto the navigation, so the depth becomes 1. A successful submission
    // pops it, and the QPointer going null shows that the form was deleted.
    void presentedItClosesOnSuccess()
    {
        CourierCompose::Options options;
        options.navigation = m_navigation.get();
        options.route.debounce = 1h;
        QPointer<CourierCompose> shown = CourierCompose::present(m_client.api.get(), options);
        QCOMPARE(m_navigation->depth(), 1);
        fill(*shown);
        shown->submit();
        // This waits for the post's answer, since submit does not wait for it.
        QTRY_COMPARE(m_navigation->depth(), 0);
        QTRY_VERIFY(shown.isNull());
    }

    // Loads the form's view with the form as viewState, checks the texts shown, and saves
    // screenshots of the ready form and of a refused form scrolled to the end.
    void onScreen()
    {
        const auto shown = form();
        fill(*shown);
        QTRY_VERIFY(!shown->routeMap()->summary().isEmpty());
        ViewHarness harness;
        QVERIFY2(harness.load(Navigation::viewSource(&CourierCompose::staticMetaObject),
                              {{u"viewState"_s, QVariant::fromValue(shown.get())}}),
                 qPrintable(harness.errors()));
        QVERIFY(harness.showsText(u"Вызвать курьера"_s));
        QVERIFY(harness.showsText(u"Забрать"_s));
        QVERIFY(harness.showsText(u"Доставить"_s));
        QVERIFY(harness.showsText(pointsLine(true, true)));
        // The fake's 3420 m appears as 3.4 км, and its 725 s, just over 12 minutes, appears as 13
        // мин.
        QVERIFY(harness.showsText(u"3.4 км · ≈ 13 мин\nРасчётное время, без учёта пробок"_s));
        QVERIFY(harness.showsText(u"Пешком"_s));
        QVERIFY(harness.showsText(u"Предложить доступным курьерам"_s));
        QVERIFY(!harness.showsText(u"Строим маршрут по дорогам…"_s));
        QVERIFY(ViewHarness::save(harness.grab(), u"courier-compose"_s));

        // Another mode: the route is asked for again.
        shown->routeMap()->setDebounce(1h);
        shown->routeMap()->chooseMode(u"bicycle"_s);
        QTRY_VERIFY(harness.showsText(u"Строим маршрут по дорогам…"_s));
        QVERIFY(!harness.showsText(u"3.4 км · ≈ 13 мин\nРасчётное время, без учёта пробок"_s));

        // A refusal, with the end of the form in sight.
        m_jobAnswers = {Answer::json(400, R"({"error":"trip_too_far"})")};
        const auto refused = wait(shown->runSubmit());
        QCOMPARE(refused.value, std::optional(false));
        QTRY_VERIFY(harness.showsText(u"Первый сценарий поддерживает доставку до 100 км."_s));
        QQuickItem *scroller = nullptr;
        // The last Flickable found among the root's children is the one that gets scrolled.
        for (QQuickItem *item : harness.root()->findChildren<QQuickItem *>()) {
            if (item->inherits("QQuickFlickable"))
                scroller = item;
        }
        QVERIFY(scroller);
        // Setting contentY to contentHeight minus the visible height scrolls to the end of the
        // form, so the refusal is in the screenshot.
        scroller->setProperty("contentY", scroller->property("contentHeight").toReal() - scroller->height());
        QVERIFY(ViewHarness::save(harness.grab(), u"courier-compose-refused"_s));
    }
};

QTEST_MAIN(CourierComposeTest)
#include "tst_courier_compose.moc"
