// The route map against a scripted service: the distance and time line,
// which input changes ask for a new route, answers that come too late, and
// answers that are not what was agreed.

#include "client_fixture.h"
#include "route_script.h"

#include "core/coroutine_lifetime.h"
#include "map/courier_route_map.h"

#include <QTest>

// Lets QList<GeoPoint> serve as a data-driven test column.
Q_DECLARE_METATYPE(kovra::GeoPoint)

using namespace kovra;
using namespace kovra::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// kPickup and kDropoff are what gets routed; kCourier is a third point that only the map shows.
const GeoPoint kPickup{42.8768, 74.6032};
const GeoPoint kDropoff{42.8705, 74.6101};
const GeoPoint kCourier{42.8741, 74.5990};
// routeText appends this line to every summary.
const QString kSuffix = u"\nРасчётное время, без учёта пробок"_s;

}

class CourierRouteMapTest : public QObject
{
    Q_OBJECT

    ClientFixture m_client;
    // Records the route requests sent to the fake service and answers them; reset before the
    // client it wraps is torn down.
    std::unique_ptr<RouteScript> m_script;

    // The 10 ms default debounce lets tests wait only briefly for the first request.
    std::unique_ptr<CourierRouteMap> routeMap(QList<GeoPoint> points, const QString &mode = u"car"_s,
                                              std::chrono::milliseconds debounce = 10ms)
    {
        CourierRouteMap::Options options;
        options.debounce = debounce;
        return std::make_unique<CourierRouteMap>(m_client.api.get(), std::move(points), mode, options);
    }

    // Until every exchange the map started has ended, answers included.
    static bool settled()
    {
        // Waits up to 5 s for the live count to reach zero; on timeout it returns false, so a
        // caller's QVERIFY fails.
        return QTest::qWaitFor([] { return LiveFrames::count() == 0; }, 5000);
    }

private slots:
    void init()
    {
        m_client.setUpClient();
        m_script = std::make_unique<RouteScript>(*m_client.fake);
    }

    void cleanup()
    {
        m_script.reset();
        m_client.tearDownClient();
    }

    void routeText_data()
    {
        QTest::addColumn<double>("metres");
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("line");

        // 3420 m shows as 3.4 km; 725 s is 12.08 minutes and rounds up to 13.
        QTest::addRow("a city trip") << 3420.0 << 725.0 << u"3.4 км · ≈ 13 мин"_s;
        QTest::addRow("nothing to go") << 0.0 << 0.0 << u"0.0 км · ≈ 0 мин"_s;
        // Exactly 720 s stays at 12 minutes.
        QTest::addRow("whole minutes stay") << 3450.0 << 720.0 << u"3.5 км · ≈ 12 мин"_s;
        // 49 m shows as 0.0 km, but a single second already rounds up to 1 minute.
        QTest::addRow("a second more is a minute more") << 49.0 << 1.0 << u"0.0 км · ≈ 1 мин"_s;
        // 60.5 s is a little over one minute and becomes 2; 12960 m shows as 13.0.
        QTest::addRow("fractions round up") << 12960.0 << 60.5 << u"13.0 км · ≈ 2 мин"_s;
        // 2399 s is 39.98 minutes and becomes 40.
        QTest::addRow("across town") << 15049.9 << 2399.0 << u"15.0 км · ≈ 40 мин"_s;
    }

    void routeText()
    {
        QFETCH(double, metres);
        QFETCH(double, seconds);
        QFETCH(QString, line);

        QCOMPARE(CourierRouteMap::routeText(metres, seconds), line + kSuffix);
    }

    void signatureTakesTheFirstTwoPoints_data()
    {
        QTest::addColumn<QList<GeoPoint>>("points");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("signature");

        // The signature is the mode, a colon, then at most the first two points as lat,lon joined
        // by a semicolon; later points are ignored, and numbers take their shortest form, so 1e-3
        // appears as 0.001.
        QTest::addRow("none") << QList<GeoPoint>{} << u"car"_s << u"car:"_s;
        QTest::addRow("pickup") << QList<GeoPoint>{{42.87, 74.6}} << u"walk"_s << u"walk:42.87,74.6"_s;
        QTest::addRow("with the courier")
            << QList<GeoPoint>{kPickup, kDropoff, kCourier} << u"bicycle"_s
            << u"bicycle:42.8768,74.6032;42.8705,74.6101"_s;
        QTest::addRow("southern and western") << QList<GeoPoint>{{-0.5, -70.25}, {1e-3, 120}} << u"car"_s
                                              << u"car:-0.5,-70.25;0.001,120"_s;
    }

    void signatureTakesTheFirstTwoPoints()
    {
        QFETCH(QList<GeoPoint>, points);
        QFETCH(QString, mode);
        QFETCH(QString, signature);

        QCOMPARE(CourierRouteMap::signature(points, mode), signature);
    }

    void twoPointsAskOnceAndShowTheRoute()
    {
        // Three points with the walk mode; only the first two go into the request.
        const auto map = routeMap({kPickup, kDropoff, kCourier}, u"walk"_s);
        // Loading starts at construction, before the debounce has fired.
        QVERIFY(map->loading());
        QVERIFY(map->summary().isEmpty());
        QTRY_VERIFY(!map->loading());
        QCOMPARE(map->summary(), u"3.4 км · ≈ 13 мин"_s + kSuffix);
        QVERIFY(map->errorLine().isEmpty());
        // The scripted route ends at the dropoff, given as a [lat, lon] pair.
        QCOMPARE(map->routeLine().size(), 3);
        QCOMPARE(map->routeLine().last().toList(), (QVariantList{kDropoff.lat, kDropoff.lon}));
        // The shown points keep all three, the courier included, though only two are routed.
        QCOMPARE(map->pointList().size(), 3);
        QCOMPARE(m_script->routeRequests(),
                 QList<QJsonObject>{QJsonObject({{u"pickup_lat"_s, kPickup.lat},
                                                 {u"pickup_lon"_s, kPickup.lon},
                                                 {u"dropoff_lat"_s, kDropoff.lat},
                                                 {u"dropoff_lon"_s, kDropoff.lon},
                                                 {u"mode"_s, u"walk"_s}})});
    }

    void aSinglePointAsksNothing()
    {
        // A single point never schedules a request, even with a zero debounce, neither at
        // construction nor after setInputs.
        const auto map = routeMap({kPickup}, u"car"_s, 0ms);
        QVERIFY(!map->loading());
        QVERIFY(!map->scheduled());
        map->setInputs({kDropoff}, u"walk"_s);
        QVERIFY(!map->loading());
        QVERIFY(!map->scheduled());
        // Lets any zero-delay timer fire before confirming that nothing was asked.
        QCoreApplication::processEvents();
        QVERIFY(m_script->routeRequests().isEmpty());
        QVERIFY(map->summary().isEmpty());
        QVERIFY(map->errorLine().isEmpty());
    }

    void whichChangesAskAgain_data()
    {
        QTest::addColumn<QList<GeoPoint>>("points");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("asks");

        const GeoPoint moved{42.8750, 74.6100};
        // Only a change to the first two points or to the mode asks again; the courier moving or
        // dropping out keeps the current route.
        QTest::addRow("the same again") << QList<GeoPoint>{kPickup, kDropoff, kCourier} << u"car"_s << false;
        QTest::addRow("the courier moves") << QList<GeoPoint>{kPickup, kDropoff, moved} << u"car"_s << false;
        QTest::addRow("the courier goes") << QList<GeoPoint>{kPickup, kDropoff} << u"car"_s << false;
        QTest::addRow("another mode") << QList<GeoPoint>{kPickup, kDropoff, kCourier} << u"bicycle"_s << true;
        QTest::addRow("the pickup moves") << QList<GeoPoint>{moved, kDropoff, kCourier} << u"car"_s << true;
        QTest::addRow("the dropoff moves") << QList<GeoPoint>{kPickup, moved, kCourier} << u"car"_s << true;
    }

    void whichChangesAskAgain()
    {
        QFETCH(QList<GeoPoint>, points);
        QFETCH(QString, mode);
        QFETCH(bool, asks);

        const auto map = routeMap({kPickup, kDropoff, kCourier});
        QTRY_VERIFY(!map->summary().isEmpty());
        map->setInputs(points, mode);
        // The shown points follow every change, whether or not a new route is asked for.
        QCOMPARE(map->pointList().size(), points.size());
        QCOMPARE(map->pointList().last().toMap().value(u"lon"_s).toDouble(), points.last().lon);
        QCOMPARE(map->scheduled(), asks);
        QCOMPARE(map->loading(), asks);
        // A route that still holds stays on screen; a new one is asked for afresh.
        QCOMPARE(map->summary().isEmpty(), asks);
        QCOMPARE(map->routeLine().isEmpty(), asks);
        if (asks) {
            QTRY_VERIFY(!map->summary().isEmpty());
            QCOMPARE(m_script->routeRequests().size(), 2);
            QCOMPARE(m_script->routeRequests().last().value(u"mode"_s).toString(), mode);
            QCOMPARE(m_script->routeRequests().last().value(u"pickup_lon"_s).toDouble(), points[0].lon);
            QCOMPARE(m_script->routeRequests().last().value(u"dropoff_lon"_s).toDouble(), points[1].lon);
        } else {
            // Waits for any exchange in progress, so a stray second request would be counted.
            QVERIFY(settled());
            QCOMPARE(m_script->routeRequests().size(), 1);
        }
    }

    void changesInQuickSuccessionAskOnceForTheLast()
    {
        // Starts with one point so nothing is asked; the three changes below all land within the
        // debounce.
        const auto map = routeMap({kPickup}, u"car"_s);
        const GeoPoint first{42.8710, 74.6050};
        map->setInputs({kPickup, first}, u"car"_s);
        map->setInputs({kPickup, kDropoff}, u"car"_s);
        map->setInputs({kPickup, kDropoff}, u"walk"_s);
        // Loading is set as soon as a route becomes needed, before the timer fires.
        QVERIFY(map->loading());
        QTRY_VERIFY(!map->summary().isEmpty());
        QVERIFY(settled());
        const QList<QJsonObject> asked = m_script->routeRequests();
        // Only the last inputs are sent: kDropoff with the walk mode.
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].value(u"dropoff_lat"_s).toDouble(), kDropoff.lat);
        QCOMPARE(asked[0].value(u"mode"_s).toString(), u"walk"_s);
    }

    void aLateAnswerIsDropped_data()
    {
        QTest::addColumn<bool>("disposed");

        QTest::addRow("the inputs changed") << false;
        QTest::addRow("the map went away") << true;
    }

    void aLateAnswerIsDropped()
    {
        QFETCH(bool, disposed);

        // Every route answer is held, so the first one can be made late.
        m_script->route = [](const QJsonObject &asked) {
            Answer answer = straightRoute(asked);
            answer.held = true;
            return answer;
        };
        const auto map = routeMap({kPickup, kDropoff});
        QTRY_COMPARE(m_client.fake->heldCount(), 1);
        // The next route waits long enough for the old answer to come first.
        map->setDebounce(1h);
        // Either a change of inputs or disposal makes the held answer out of date.
        if (disposed)
            map->dispose();
        else
            map->setInputs({kPickup, kCourier}, u"car"_s);
        m_client.fake->releaseHeld();
        QVERIFY(settled());
        // The old answer leaves no line, summary or error behind.
        QVERIFY(map->routeLine().isEmpty());
        QVERIFY(map->summary().isEmpty());
        QVERIFY(map->errorLine().isEmpty());
        // Nothing of the old answer shows: the map still waits for its route.
        QVERIFY(map->loading());
        // After setInputs the next request stays scheduled behind the one-hour debounce; dispose
        // cancels it.
        QCOMPARE(map->scheduled(), !disposed);
        // Only the first request was ever sent.
        QCOMPARE(m_script->routeRequests().size(), 1);
    }

    void answersThatFailAreShownAsErrors_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");

        // Any 200 answer with a malformed route gets this generic message.
        const QString bad = u"Сервер вернул некорректный ответ."_s;
        // Appended to a geometry prefix so that each row has exactly one flaw in an otherwise
        // complete route.
        const QByteArray tail = R"(, "distance_m": 3420, "duration_s": 725})";
        QTest::addRow("no geometry") << 200 << QByteArray(R"({"distance_m": 3420, "duration_s": 725})") << bad;
        QTest::addRow("geometry null") << 200 << R"({"geometry": null)" + tail << bad;
        QTest::addRow("geometry text") << 200 << R"({"geometry": "42.87,74.60")" + tail << bad;
        QTest::addRow("a pair that is a number") << 200 << R"({"geometry": [42.87, 74.6])" + tail << bad;
        QTest::addRow("three numbers") << 200 << R"({"geometry": [[42.87, 74.6, 800]])" + tail << bad;
        QTest::addRow("one number") << 200 << R"({"geometry": [[42.87]])" + tail << bad;
        QTest::addRow("numbers as text") << 200 << R"({"geometry": [["42.87", "74.6"]])" + tail << bad;
        QTest::addRow("a null coordinate") << 200 << R"({"geometry": [[42.87, 74.6], [null, 74.61]])" + tail << bad;
        QTest::addRow("a boolean coordinate") << 200 << R"({"geometry": [[true, 74.6]])" + tail << bad;
        // Coordinates are range-checked: latitude within ±90 and longitude within ±180; 1e400
        // overflows a double.
        QTest::addRow("latitude past the pole") << 200 << R"({"geometry": [[91, 74.6]])" + tail << bad;
        QTest::addRow("longitude past the date line") << 200 << R"({"geometry": [[42.87, -181]])" + tail << bad;
        QTest::addRow("a huge number") << 200 << R"({"geometry": [[1e400, 74.6]])" + tail << bad;
        QTest::addRow("no distance") << 200 << QByteArray(R"({"geometry": [], "duration_s": 725})") << bad;
        QTest::addRow("negative distance")
            << 200 << QByteArray(R"({"geometry": [], "distance_m": -1, "duration_s": 725})") << bad;
        QTest::addRow("duration as text")
            << 200 << QByteArray(R"({"geometry": [], "distance_m": 3420, "duration_s": "725"})") << bad;
        // A body that is not a JSON object gets a message of its own.
        QTest::addRow("a list, not a route") << 200 << QByteArray("[[42.87, 74.6]]")
                                             << u"Ответ сервера имеет неподдерживаемый формат."_s;
        // Known error codes from the service map to their own messages, whatever their status.
        QTest::addRow("unreachable") << 422 << QByteArray(R"({"error": "route_unreachable"})")
                                     << u"Между этими точками не найден доступный путь."_s;
        QTest::addRow("outside the map") << 422 << QByteArray(R"({"error": "route_out_of_coverage"})")
                                         << u"Маршруты доступны в пределах карты Кыргызстана."_s;
        QTest::addRow("router busy") << 503 << QByteArray(R"({"error": "router_busy"})")
                                     << u"Маршрутизатор занят. Попробуйте через несколько секунд."_s;
    }

    void answersThatFailAreShownAsErrors()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);

        // Every route request gets this row's status and body.
        m_script->route = [status, body](const QJsonObject &) { return Answer::json(status, body); };
        const auto map = routeMap({kPickup, kDropoff});
        QTRY_VERIFY(!map->loading());
        // Each failure is shown behind the same prefix.
        QCOMPARE(map->errorLine(), u"Маршрут не построен: "_s + error);
        QVERIFY(map->routeLine().isEmpty());
        QVERIFY(map->summary().isEmpty());
        // The points stay, and the next change asks again.
        QCOMPARE(map->pointList().size(), 2);
        // The next request gets a valid route again.
        m_script->route = straightRoute;
        map->setInputs({kPickup, kCourier}, u"car"_s);
        // The error line clears at once on a change that asks again, before any answer arrives.
        QVERIFY(map->errorLine().isEmpty());
        QTRY_VERIFY(!map->summary().isEmpty());
        QVERIFY(map->errorLine().isEmpty());
    }

    void anEmptyRouteIsNoLine()
    {
        m_script->route = [](const QJsonObject &) {
            return Answer::json(200, R"({"geometry": [], "distance_m": 0, "duration_s": 0})");
        };
        // The same point twice is still asked for; an empty geometry gives no line but a zero
        // summary.
        const auto map = routeMap({kPickup, kPickup});
        QTRY_VERIFY(!map->loading());
        QVERIFY(map->errorLine().isEmpty());
        QVERIFY(map->routeLine().isEmpty());
        QCOMPARE(map->summary(), u"0.0 км · ≈ 0 мин"_s + kSuffix);
    }

    void theModeSelectorGoesThroughTheOwner()
    {
        // The one-hour debounce keeps any route request from firing during this test.
        const auto map = routeMap({kPickup, kDropoff}, u"car"_s, 1h);
        // The mode selector is shown only once an owner has set a handler.
        QVERIFY(!map->showsModes());
        QStringList chosen;
        map->setModeHandler([&chosen](const QString &mode) { chosen.append(mode); });
        QVERIFY(map->showsModes());
        QStringList labels;
        // Each segment is a map of label text and mode value.
        for (const QVariant &segment : CourierRouteMap::modes())
            labels.append(segment.toMap().value(u"text"_s).toString() + u"="_s + segment.toMap().value(u"value"_s).toString());
        QCOMPARE(labels, (QStringList{u"Пешком=walk"_s, u"Вело=bicycle"_s, u"Авто=car"_s}));
        // The handler receives walk; plane is not among the modes and is ignored, and once modes
        // are disabled, bicycle is ignored too.
        map->chooseMode(u"walk"_s);
        map->chooseMode(u"plane"_s);
        map->setModesEnabled(false);
        map->chooseMode(u"bicycle"_s);
        QCOMPARE(chosen, QStringList{u"walk"_s});
        // The owner decides: until it supplies the mode, the map keeps its own.
        QCOMPARE(map->mode(), u"car"_s);
    }
};

// Unlike the location tests, this needs a full application object.
QTEST_MAIN(CourierRouteMapTest)
#include "tst_courier_route_map.moc"
