// "Заявка с ИИ" against the scripted fake service: the strict reading of the
// answer, how parameters are written, the length rule in code points, the
// elapsed counter, edits after a result, failures, and a screen that goes
// away while the service still thinks.

#include "business/business_home.h"
#include "core/application_lifecycle.h"
#include "core/coroutine_lifetime.h"
#include "core/navigation.h"
#include "core/order_extraction.h"
#include "orders/order_screen.h"

#include "client_fixture.h"
#include "coro_wait.h"
#include "view_harness.h"
#include "workspace_script.h"

#include <QQuickItem>
#include <QtTest>

using namespace kovra;
using namespace kovra::test;
using namespace std::chrono_literals;

namespace {

// Tests OrderScreen and the client's extract call against a scripted fake service. Each test
// queues answers on client.fake, drives the screen through setText, _extract, _example and refine,
// then checks the screen's exposed properties and the requests the fake recorded. init builds a
// fresh client and a screen with a 20 ms tick for every test, and cleanup destroys the screen
// before tearing the client down. The helpers in the anonymous namespace build one complete
// answer, and data rows change a single field of it, so each row isolates one rule. The last test
// loads the business home view at two widths, checks visible items and saves screenshots.
const QString kValidation = QStringLiteral("Опишите заявку: от 1 до 1000 символов.");
// Shown when an answer cannot be decoded, as opposed to the service's own messages checked in
// failures.
const QString kFailure = QStringLiteral("Не удалось разобрать заявку. Попробуйте ещё раз.");

// The six parameter values of a complete answer; strictDecoding expects exactly six decoded keys,
// and removing "deadline" is what makes an answer incomplete.
QJsonObject values()
{
    return {{"service", "laser_cutting"}, {"material", "сталь"}, {"thickness_mm", 3.0},
            {"quantity", 20},             {"city", "Бишкек"},    {"deadline", "к пятнице"}};
}

// A complete answer; `change` edits it before it is sent.
QJsonObject answer(const std::function<void(QJsonObject &)> &change = {})
{
    // Questions, dimensions and ranges are all non-empty so resultPanel can check how they are
    // joined, and ready_for_matching starts false.
    QJsonObject a{{"values", values()},
                  {"evidence", QJsonObject{{"material", "стали"}}},
                  {"questions", QJsonArray{QJsonObject{{"question", "Какие размеры деталей?"}}}},
                  {"dimensions", QJsonArray{QJsonObject{{"quote", "100x200 мм"}}, QJsonObject{{"quote", "диаметр 30 мм"}}}},
                  {"ranges", QJsonArray{QJsonObject{{"quote", "от 5 до 10 штук"}}}},
                  {"intent", "order"},
                  {"ready_for_matching", false}};
    // A default-constructed std::function is empty, so answer() with no argument returns the base
    // answer unchanged.
    if (change)
        change(a);
    return a;
}

// Returns the complete answer with one key inside "values" replaced or added, leaving everything
// else valid.
QJsonObject withValue(const QString &key, const QJsonValue &value)
{
    return answer([&](QJsonObject &a) {
        // QJsonObject is a value type, so the nested object is copied out, edited and written
        // back; inserting into the copy alone would leave the answer unchanged.
        QJsonObject v = a.value("values").toObject();
        v.insert(key, value);
        a.insert("values", v);
    });
}

// Compact JSON bytes, the form the fake sends as a response body.
QByteArray json(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Builds boundary-length texts; for example, repeated("ж", 999) gives 999 code points and 999
// UTF-16 units.
QString repeated(const QString &piece, int times)
{
    QString out;
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

const QString kEmoji = QString::fromUtf8("\xF0\x9F\x94\xA9"); // a nut and bolt: one code point, two UTF-16 units

// Adds nothing to ApplicationLifecycle; it only fills BusinessHome::Options::lifecycle in
// screenshots.
class FakeLifecycle : public ApplicationLifecycle
{
};

// The item with this stable identifier, wherever a loader or repeater put it.
QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    // Depth-first search with an explicit stack: takeLast pops the newest item, and its children
    // are pushed after it. The first match found is returned, or nullptr when none has the name;
    // root must not be null.
    QList<QQuickItem *> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeLast();
        if (item->objectName() == name)
            return item;
        pending.append(item->childItems());
    }
    return nullptr;
}

// The floating navigation bar has slid into its place at the bottom.
void settle(ViewHarness &harness)
{
    // The bar's bottom edge must end 4 px above the root's bottom; QTRY_COMPARE keeps polling
    // while the slide runs. A failed QVERIFY returns only from this helper.
    QQuickItem *navigation = findItem(harness.root(), QStringLiteral("nav-panel-motion"));
    QVERIFY(navigation);
    QTRY_COMPARE(navigation->y() + navigation->height(), harness.root()->height() - 4);
}

}

// Every test runs with a fresh client and screen from init, so queued answers and recorded
// requests never carry over between tests.
class TestOrderScreen : public QObject
{
    Q_OBJECT

    ClientFixture client;
    // Held by unique_ptr so a test can destroy the screen while a request is still in flight, and
    // so cleanup can destroy it before the client it was built on.
    std::unique_ptr<OrderScreen> screen;

    void makeScreen()
    {
        OrderScreen::Options options;
        // A 20 ms tick lets elapsed() reach 1 or 2 well within the polling window of QTRY_VERIFY.
        options.tick = 20ms;
        screen = std::make_unique<OrderScreen>(client.api.get(), options);
    }

    // Reads "text" from the JSON body of every recorded request whose target ends in /extract, in
    // order; an empty list proves nothing was sent.
    QStringList sentTexts() const
    {
        QStringList texts;
        for (const RecordedRequest &request : client.fake->requests()) {
            if (request.target.endsWith("/extract"))
                texts << QJsonDocument::fromJson(request.body).object().value("text").toString();
        }
        return texts;
    }

    // Returns the first row in parameters() whose "key" matches, or an empty map when none does.
    QVariantMap parameter(const QString &key) const
    {
        for (const QVariant &row : screen->parameters()) {
            if (row.toMap().value("key") == key)
                return row.toMap();
        }
        return {};
    }

    // Queues one answer with the given status, then runs a full extraction. The default
    // description is filled in only when the current text is blank, so a test that set its own
    // text keeps it. A failing QVERIFY here returns from this helper only, and the calling test
    // carries on.
    void extractWith(const QByteArray &body, int status = 200)
    {
        client.fake->enqueue(Answer::json(status, body));
        if (screen->text().trimmed().isEmpty())
            screen->setText(QStringLiteral("Нужна лазерная резка стали"));
        QVERIFY(!waitVoid(screen->_extract()));
        QVERIFY(!screen->running());
    }

private slots:
    void init()
    {
        client.setUpClient();
        makeScreen();
    }

    void cleanup()
    {
        // The screen goes first because it was built on client.api.
        screen.reset();
        client.tearDownClient();
    }

    // Accepted rows differ from the complete answer only in allowed ways (null values, empty
    // lists). Every rejected row breaks exactly one rule: a missing key, a wrong container type,
    // or an element of the wrong type.
    void strictDecoding_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<bool>("accepted");

        QTest::newRow("complete") << answer() << true;
        QJsonObject nulls;
        // The all-null object is built from OrderExtraction::keys(), so this row follows the
        // decoder's own key list.
        for (const QString &key : OrderExtraction::keys())
            nulls.insert(key, QJsonValue::Null);
        QTest::newRow("every parameter null") << answer([&](QJsonObject &a) { a.insert("values", nulls); }) << true;
        QTest::newRow("empty lists") << answer([](QJsonObject &a) {
            a.insert("questions", QJsonArray());
            a.insert("dimensions", QJsonArray());
            a.insert("ranges", QJsonArray());
        }) << true;
        QTest::newRow("values lack deadline") << answer([](QJsonObject &a) {
            QJsonObject v = a.value("values").toObject();
            v.remove("deadline");
            a.insert("values", v);
        }) << false;
        QTest::newRow("values not a map") << answer([](QJsonObject &a) { a.insert("values", QJsonArray()); }) << false;
        QTest::newRow("question not a record")
            << answer([](QJsonObject &a) { a.insert("questions", QJsonArray{"Какие размеры?"}); }) << false;
        QTest::newRow("question without text")
            << answer([](QJsonObject &a) { a.insert("questions", QJsonArray{QJsonObject{{"question", 5}}}); }) << false;
        QTest::newRow("quote not a record")
            << answer([](QJsonObject &a) { a.insert("dimensions", QJsonArray{QJsonValue::Null}); }) << false;
        QTest::newRow("ranges missing") << answer([](QJsonObject &a) { a.remove("ranges"); }) << false;
        QTest::newRow("evidence missing") << answer([](QJsonObject &a) { a.remove("evidence"); }) << false;
        QTest::newRow("evidence a list") << answer([](QJsonObject &a) { a.insert("evidence", QJsonArray()); }) << false;
        QTest::newRow("thickness as text") << withValue("thickness_mm", "3 мм") << false;
        QTest::newRow("city as number") << withValue("city", 5) << false;
        QTest::newRow("intent missing") << answer([](QJsonObject &a) { a.remove("intent"); }) << false;
        QTest::newRow("readiness not a flag")
            << answer([](QJsonObject &a) { a.insert("ready_for_matching", "yes"); }) << false;
    }

    // Calls client.api->extract directly, bypassing the screen, to test decoding on its own.
    void strictDecoding()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(bool, accepted);

        // Through the real client, as the screen receives it.
        client.fake->enqueue(Answer::json(200, json(answer)));
        const auto outcome = wait(client.api->extract(QStringLiteral("текст")));
        QCOMPARE(outcome.value.has_value(), accepted);
        if (!accepted) {
            // Not a service message: the screen shows its own text.
            bool serviceError = false;
            // Rethrowing the stored exception is the only way to learn its type; an
            // OrderApiException would carry a service message, and any other type is ignored by
            // catch (...).
            try {
                std::rethrow_exception(outcome.error);
            } catch (const OrderApiException &) {
                serviceError = true;
            } catch (...) {
            }
            QVERIFY(!serviceError);
            return;
        }
        const OrderExtraction &decoded = *outcome.value;
        // Null values are kept as keys, so even the all-null row decodes to six.
        QCOMPARE(decoded.values.keys().size(), 6);
        // Each question record becomes a plain string taken from its "question" field.
        QCOMPARE(decoded.questions, answer.value("questions").toArray().isEmpty() ? QStringList()
                                                                                  : QStringList{"Какие размеры деталей?"});
    }

    // An answer missing one value yields kFailure and no result, and the user's description stays
    // as typed.
    void incompleteAnswerShowsOwnMessage()
    {
        screen->setText(QStringLiteral("Нужна сварка"));
        extractWith(json(answer([](QJsonObject &a) {
            QJsonObject v = a.value("values").toObject();
            v.remove("deadline");
            a.insert("values", v);
        })));
        QCOMPARE(screen->error(), kFailure);
        QVERIFY(!screen->hasResult());
        QCOMPARE(screen->text(), QStringLiteral("Нужна сварка"));
    }

    void parameterDisplay_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("label");

        // Whole numbers lose their fraction: 3.0 shows as "3 мм", 2.5 stays "2.5 мм", and the
        // integer 12 shows as "12 мм".
        QTest::newRow("whole thickness") << "thickness_mm" << QJsonValue(3.0) << "3 мм" << "Толщина";
        QTest::newRow("fractional thickness") << "thickness_mm" << QJsonValue(2.5) << "2.5 мм" << "Толщина";
        QTest::newRow("integer thickness") << "thickness_mm" << QJsonValue(12) << "12 мм" << "Толщина";
        // Known service codes map to readable labels, while an unknown service string is shown
        // exactly as sent.
        QTest::newRow("laser cutting") << "service" << QJsonValue("laser_cutting") << "Лазерная резка" << "Работа";
        QTest::newRow("turning") << "service" << QJsonValue("turning") << "Токарные работы" << "Работа";
        QTest::newRow("welding") << "service" << QJsonValue("welding") << "Сварка" << "Работа";
        QTest::newRow("unknown service") << "service" << QJsonValue("Фрезерные работы") << "Фрезерные работы" << "Работа";
        QTest::newRow("quantity") << "quantity" << QJsonValue(20) << "20 шт." << "Количество";
        // A whole double in the quantity field is shown like an integer: 5.0 gives "5 шт.".
        QTest::newRow("quantity as a whole double") << "quantity" << QJsonValue(5.0) << "5 шт." << "Количество";
        QTest::newRow("material") << "material" << QJsonValue("алюминий") << "алюминий" << "Материал";
        QTest::newRow("city") << "city" << QJsonValue("Ош") << "Ош" << "Город";
        QTest::newRow("deadline") << "deadline" << QJsonValue("к пятнице") << "к пятнице" << "Срок";
        // A null value shows the placeholder text and marks the row as not known.
        QTest::newRow("null thickness") << "thickness_mm" << QJsonValue(QJsonValue::Null) << "Не указано" << "Толщина";
        QTest::newRow("null service") << "service" << QJsonValue(QJsonValue::Null) << "Не указано" << "Работа";
        QTest::newRow("null deadline") << "deadline" << QJsonValue(QJsonValue::Null) << "Не указано" << "Срок";
    }

    void parameterDisplay()
    {
        QFETCH(QString, key);
        QFETCH(QJsonValue, value);
        QFETCH(QString, shown);
        QFETCH(QString, label);

        extractWith(json(withValue(key, value)));
        QVERIFY2(screen->hasResult(), qPrintable(screen->error()));
        const QVariantMap row = parameter(key);
        QCOMPARE(row.value("value").toString(), shown);
        QCOMPARE(row.value("label").toString(), label);
        // "known" is exactly the inverse of the value being null.
        QCOMPARE(row.value("known").toBool(), !value.isNull());
        // Always the six, in their order.
        QStringList keys;
        for (const QVariant &r : screen->parameters())
            keys << r.toMap().value("key").toString();
        // Rows always come in OrderExtraction::keys() order, whichever key this row changed.
        QCOMPARE(keys, OrderExtraction::keys());
    }

    // An offer intent gets its own marker; an order gets "ready" only when ready_for_matching is
    // true, and every other case falls to the marker asking for clarification.
    void resultPanel_data()
    {
        QTest::addColumn<QString>("intent");
        QTest::addColumn<bool>("ready");
        QTest::addColumn<QString>("marker");
        QTest::newRow("offer") << "offer" << true << "Предложение услуги";
        QTest::newRow("ready order") << "order" << true << "Параметры собраны";
        QTest::newRow("order needing answers") << "order" << false << "Нужны уточнения";
        QTest::newRow("another intent") << "question" << false << "Нужны уточнения";
    }

    void resultPanel()
    {
        QFETCH(QString, intent);
        QFETCH(bool, ready);
        QFETCH(QString, marker);
        extractWith(json(answer([&](QJsonObject &a) {
            a.insert("intent", intent);
            a.insert("ready_for_matching", ready);
        })));
        QCOMPARE(screen->marker(), marker);
        QCOMPARE(screen->offer(), intent == "offer");
        // Dimension quotes are joined in their order with "; ", and ranges use the same joining.
        QCOMPARE(screen->dimensions(), QStringLiteral("100x200 мм; диаметр 30 мм"));
        QCOMPARE(screen->ranges(), QStringLiteral("от 5 до 10 штук"));
        QCOMPARE(screen->questions(), QStringList{"Какие размеры деталей?"});
    }

    // Length is counted in code points after trimming. For example, 999 "ж" plus one emoji is 1000
    // code points but 1001 UTF-16 units, and it is still sent; 1000 emoji are 2000 units and are
    // sent; 1000 "ж" plus an emoji is 1001 code points and is rejected.
    void lengthInCodePoints_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("sent");

        QTest::newRow("spaces only") << QStringLiteral("   \n\t  ") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("one character") << QStringLiteral("ж") << true;
        QTest::newRow("1000 code points ending in an emoji") << repeated("ж", 999) + kEmoji << true;
        QTest::newRow("1000 emoji, 2000 UTF-16 units") << repeated(kEmoji, 1000) << true;
        QTest::newRow("1000 code points inside spaces") << "  " + repeated("ж", 1000) + " \n" << true;
        QTest::newRow("1001 code points") << repeated("ж", 1000) + kEmoji << false;
        QTest::newRow("1001 emoji") << repeated(kEmoji, 1001) << false;
    }

    void lengthInCodePoints()
    {
        QFETCH(QString, text);
        QFETCH(bool, sent);

        // A default answer rather than a queued one, because rejected rows send no request and
        // leave nothing to consume.
        client.fake->setDefault(Answer::json(200, json(answer())));
        screen->setText(text);
        QVERIFY(!waitVoid(screen->_extract()));
        // Only the trimmed text goes to the service, so the padded row sends just its 1000
        // letters.
        QCOMPARE(sentTexts(), sent ? QStringList{text.trimmed()} : QStringList());
        QCOMPARE(screen->error(), sent ? QString() : kValidation);
        QCOMPARE(screen->hasResult(), sent);
        QCOMPARE(screen->text(), text); // the description is never cut
        QVERIFY(!screen->running());
    }

    // The counter starts at zero, counts while the request is held, stops once it finishes, and
    // restarts from zero on the next run.
    void elapsedCounterRestarts()
    {
        screen->setText(QStringLiteral("Нужна сварка рамы"));
        Answer slow = Answer::json(200, json(answer()));
        // A held answer stays with the fake until releaseHeld, so the screen remains running while
        // the counter ticks.
        slow.held = true;
        client.fake->enqueue(slow);
        auto first = screen->_extract();
        QVERIFY(screen->running());
        // Zero is shown as soon as _extract starts, before the first tick.
        QCOMPARE(screen->buttonText(), QStringLiteral("Разбираем заявку… 0 с"));
        QTRY_VERIFY(screen->elapsed() >= 2);
        QCOMPARE(screen->buttonText(), QStringLiteral("Разбираем заявку… %1 с").arg(screen->elapsed()));
        QCOMPARE(screen->emptyTitle(), QStringLiteral("Уточняем детали вашей заявки"));
        client.fake->releaseHeld();
        QVERIFY(!waitVoid(std::move(first)));
        QVERIFY(!screen->tickRunning());
        QCOMPARE(screen->buttonText(), QStringLiteral("Разобрать заявку"));
        const int ended = screen->elapsed();
        // 60 ms is three 20 ms ticks; an unchanged value shows the timer really stopped.
        QTest::qWait(60);
        QCOMPARE(screen->elapsed(), ended); // no tick after the end

        client.fake->enqueue(slow);
        auto second = screen->_extract();
        // Starting a new run resets the counter and drops the previous result at once, before any
        // answer arrives.
        QCOMPARE(screen->elapsed(), 0);
        QVERIFY(!screen->hasResult()); // the old result goes when the next run starts
        QCOMPARE(screen->buttonText(), QStringLiteral("Разбираем заявку… 0 с"));
        QTRY_VERIFY(screen->elapsed() >= 1);
        client.fake->releaseHeld();
        QVERIFY(!waitVoid(std::move(second)));
        QVERIFY(screen->hasResult());
    }

    void failures_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("message");
        QTest::newRow("model busy") << "gpu_busy" << "Модель занята. Повторите через 15 секунд.";
        QTest::newRow("hourly limit") << "hourly_limit" << "Лимит: 30 разборов в час. Попробуйте позже.";
        QTest::newRow("connection reset") << "reset" << "Нет соединения с сервером. Проверьте интернет.";
        QTest::newRow("json array") << "array" << "Ответ сервера имеет неподдерживаемый формат.";
    }

    // Each failure starts from a shown result, so the test also proves that a failure clears it.
    void failures()
    {
        QFETCH(QString, how);
        QFETCH(QString, message);
        extractWith(json(answer()));
        QVERIFY(screen->hasResult());

        if (how == "reset")
            client.fake->setDefault(Answer::of(Answer::Mode::Reset)); // the network layer may send a POST twice
        else if (how == "array")
            client.fake->enqueue(Answer::json(200, "[]"));
        else
            client.fake->enqueue(Answer::json(how == "gpu_busy" ? 503 : 429, "{\"error\":\"" + how.toUtf8() + "\"}"));
        // The "[]" row is valid JSON but not an object, which gives the format message.
        QVERIFY(!waitVoid(screen->_extract()));
        QCOMPARE(screen->error(), message);
        QVERIFY(!screen->hasResult());
        QVERIFY(!screen->running());
        QVERIFY(!screen->tickRunning());
        // The description survives every failure, so the user can retry without retyping.
        QCOMPARE(screen->text(), QStringLiteral("Нужна лазерная резка стали"));
    }

    void typingAfterAnOutcomeClearsIt_data()
    {
        QTest::addColumn<bool>("failed");
        QTest::newRow("after a result") << false;
        QTest::newRow("after an error") << true;
    }

    // Any edit to the text after a result or an error clears both the outcome and the parameter
    // rows, and puts back the placeholder title.
    void typingAfterAnOutcomeClearsIt()
    {
        QFETCH(bool, failed);
        if (failed)
            extractWith("{\"error\":\"gpu_busy\"}", 503);
        else
            extractWith(json(answer()));
        QCOMPARE(screen->hasResult(), !failed);
        QCOMPARE(screen->error().isEmpty(), !failed);

        screen->setText(screen->text() + QStringLiteral("!"));
        QVERIFY(!screen->hasResult());
        QCOMPARE(screen->error(), QString());
        QCOMPARE(screen->emptyTitle(), QStringLiteral("Параметры появятся здесь"));
        QVERIFY(screen->parameters().isEmpty());
    }

    void examplesAndFocus()
    {
        // Two example labels; focusReleased fires once when an extraction completes.
        QCOMPARE(screen->exampleLabels(), (QStringList{"5 втулок", "Лазерная резка"}));
        QSignalSpy focus(screen.get(), &OrderScreen::focusRequested);
        QSignalSpy released(screen.get(), &OrderScreen::focusReleased);
        extractWith(json(answer()));
        QCOMPARE(released.size(), 1);

        // Choosing an example replaces the text, drops the result and asks for focus once.
        screen->_example(0);
        QCOMPARE(screen->text(), QStringLiteral("Требуются токарные работы в Бишкеке, 5 втулок из алюминия"));
        QVERIFY(!screen->hasResult());
        QCOMPARE(focus.size(), 1);
        screen->_example(1);
        QCOMPARE(screen->text(), QStringLiteral("Нужна лазерная резка стали толщиной 3 мм, 20 деталей, Бишкек, к пятнице"));
        screen->refine();
        // _example(1) and refine each add one focus request, for three in total.
        QCOMPARE(focus.size(), 3);
    }

    void screenGoneMidRequest()
    {
        // The LiveFrames count is recorded before the run so the test can check it returns to this
        // value once everything has ended.
        const int framesBefore = LiveFrames::count();
        screen->setText(QStringLiteral("Нужна токарная обработка"));
        Answer slow = Answer::json(200, json(answer()));
        slow.held = true;
        client.fake->enqueue(slow);
        auto running = screen->_extract();
        // Waiting until the fake holds the request ensures the screen is truly mid-request when it
        // is destroyed.
        QTRY_COMPARE(client.fake->heldCount(), 1);
        QVERIFY(screen->tickRunning());

        screen.reset();
        // The wait ends with the screen, not with the service's answer.
        QVERIFY(running.isReady());
        QVERIFY(!waitVoid(std::move(running)));
        // The held answer is released only after the screen is gone, so it arrives with no screen
        // left to receive it.
        client.fake->releaseHeld();
        QTRY_COMPARE(LiveFrames::count(), framesBefore);
    }

    // Runs the whole business home against a scripted workspace whose extract answer has two
    // questions and a null deadline, and checks the order screen inside the real view.
    void screenshots()
    {
        WorkspaceScript script;
        script.objects = {WorkspaceScript::object("o1", "Ковра Маркет", "shop", "owner")};
        script.answers.insert("extract", answer([](QJsonObject &a) {
            a.insert("questions", QJsonArray{QJsonObject{{"question", "Какие размеры деталей?"}},
                                             QJsonObject{{"question", "Нужна ли покраска после резки?"}}});
            QJsonObject v = a.value("values").toObject();
            v.insert("deadline", QJsonValue::Null);
            a.insert("values", v);
        }));
        script.install(*client.fake);
        Navigation navigation(nullptr);
        FakeLifecycle lifecycle;
        BusinessHome::Options options;
        options.navigation = &navigation;
        options.lifecycle = &lifecycle;
        // A one-hour period keeps any scheduled refresh from firing while the test runs.
        options.refreshPeriod = 1h;
        BusinessHome home(client.api.get(), [] {}, options);
        home.start();
        QTRY_VERIFY(home.loaded() && !home.isBusy());
        // The order screen does not exist until its section is first selected.
        QVERIFY(!home.orderScreen()); // made when first shown
        home.selectSection(4);
        QVERIFY(home.orderScreen());
        QVERIFY(!home.autoRefreshEnabled());

        for (const QSize size : {QSize(1280, 800), QSize(880, 800)}) {
            // The cut-off is 920 px, so 1280 is the wide layout and 880 the narrow one.
            const bool wide = size.width() >= 920;
            ViewHarness harness(size);
            QVERIFY2(harness.load(Navigation::viewSource(&BusinessHome::staticMetaObject),
                                  {{QStringLiteral("screen"), QVariant::fromValue(&home)}}),
                     qPrintable(harness.errors()));
            // The location line appears only in the wide layout.
            QCOMPARE(harness.showsText(QStringLiteral("Бишкек · Первый прототип")), wide);
            settle(harness);
            if (wide) {
                // Clearing the text brings back the empty state; only the wide pass saves that
                // screenshot.
                home.orderScreen()->setText(QString());
                QVERIFY(harness.showsText(QStringLiteral("Параметры появятся здесь")));
                QVERIFY(ViewHarness::save(harness.grab(), QStringLiteral("order-screen-empty")));
            }
            home.orderScreen()->_example(1);
            QVERIFY(!waitVoid(home.orderScreen()->_extract()));
            QVERIFY2(home.orderScreen()->hasResult(), qPrintable(home.orderScreen()->error()));
            auto *input = findItem(harness.root(), QStringLiteral("order-input"));
            QVERIFY(input);
            // The input field shows the same text the screen holds after an example is chosen.
            QCOMPARE(input->property("text").toString(), home.orderScreen()->text());
            auto *thickness = findItem(harness.root(), QStringLiteral("value-thickness_mm"));
            QVERIFY(thickness && thickness->isVisible());
            // 3.0 from the answer appears in the view as "3 мм", as in parameterDisplay.
            QCOMPARE(thickness->property("text").toString(), QStringLiteral("3 мм"));
            QQuickItem *result = findItem(harness.root(), QStringLiteral("extraction-result"));
            QVERIFY(result && result->isVisible());
            QQuickItem *error = findItem(harness.root(), QStringLiteral("api-error"));
            QVERIFY(error && !error->isVisible());
            // The result panel shows this clarification heading for an answer that is not ready
            // for matching.
            QVERIFY(harness.showsText(QStringLiteral("Уточните перед подбором")));
            QVERIFY(ViewHarness::save(harness.grab(),
                                      wide ? QStringLiteral("order-screen-result-wide")
                                           : QStringLiteral("order-screen-result-narrow")));
        }
    }
};

QTEST_MAIN(TestOrderScreen)
#include "tst_order_screen.moc"
