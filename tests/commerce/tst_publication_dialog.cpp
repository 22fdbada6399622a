// The publication dialog against the scripted fake service: what the preview
// offers, the confirmation's body and key, lost and refused answers, the
// round trip through the pricing page, and a dialog that cannot be dismissed
// while a request runs.

#include "commerce/pricing_page.h"
#include "commerce/publication_dialog.h"
#include "core/navigation.h"

#include "client_fixture.h"
#include "selling_script.h"
#include "view_harness.h"

#include <QRegularExpression>
#include <QtTest>

using namespace kovra;
using namespace kovra::test;
using namespace std::chrono_literals;

namespace {

// Drives the publication dialog end to end against a fake service whose handler answers from
// SellingScript. Each test starts openTask, which awaits publicationDialog and records the result,
// any exception and completion in the fixture's fields. open waits until the dialog is on top of
// the Navigation stack or the coroutine has already finished, and top reads that stack's last
// entry. Bodies the fake received are read back through the script and compared field by field.
// init rebuilds the handler, navigation, caller and options before every test, and cleanup
// destroys the caller before tearing the client down.
const QString kNoAnswer =
    QStringLiteral("Ответ не получен. Повторите подтверждение: повторный запрос не изменит данные второй раз.");

// name → (eligible, status) of every row the dialog shows.
QMap<QString, QPair<bool, QString>> shownRows(const PublicationDialog &dialog)
{
    QMap<QString, QPair<bool, QString>> shown;
    // Rows are keyed by name, so two rows with the same name would leave only the last one; the
    // expected maps in these tests use distinct names.
    for (const QVariantMap &row : dialog.rowModel()->records())
        shown.insert(row.value("name").toString(), {row.value("eligible").toBool(), row.value("status").toString()});
    return shown;
}

}

class TestPublicationDialog : public QObject
{
    Q_OBJECT

    ClientFixture client;
    // Scripted products and answers; tests change a product's sale price to alter what later
    // previews and digests report.
    SellingScript script;
    // Stack onto which the dialog and the pricing page are pushed; a depth of 0 means nothing is
    // open.
    std::unique_ptr<Navigation> navigation;
    // Passed as the dialog's caller; firstPreviewAndCaller resets it to check that an open dialog
    // ends with it.
    std::unique_ptr<QObject> caller;
    PublicationDialog::Options options;
    // Filled only when the coroutine returns normally; it stays empty when the dialog is cancelled
    // or its caller goes away.
    std::optional<QVariantMap> result;
    // Holds what publicationDialog threw, such as a refused first preview; it is rethrown later
    // for inspection.
    std::exception_ptr error;
    bool done = false;
    // Counts calls of the callback passed after the reload; it is 1 once a dialog has shown its
    // preview and 0 when the first preview fails.
    int arrived = 0;
    int reloads = 0;
    // When set, the handler holds the next request whose body contains "confirm" and clears the
    // flag, so only that one request waits for releaseHeld.
    bool holdNextConfirm = false;

    // The catch keeps a failure from escaping the coroutine and makes it visible through error;
    // done is set on both paths, so tests can wait on it either way.
    QCoro::Task<void> openTask(QStringList ids, bool listed)
    {
        // The reload does no work and only counts calls; pricingRoundTrip expects exactly one
        // after the pricing page closes, whether or not prices were applied.
        PublicationDialog::Reload reload = [this]() -> QCoro::Task<void> {
            ++reloads;
            co_return;
        };
        try {
            result = co_await publicationDialog(caller.get(), client.api.get(), "s1", ids, listed, "Ковра Маркет",
                                                reload, [this] { ++arrived; }, options);
        } catch (...) {
            error = std::current_exception();
        }
        done = true;
    }

    PublicationDialog *open(const QStringList &ids, bool listed)
    {
        // The returned task is not awaited; the coroutine keeps running from the event loop, and
        // its progress is seen only through done, result and error.
        openTask(ids, listed);
        // Waiting on done as well lets a failed first preview return at once instead of running
        // out the wait; in that case top finds an empty stack and nullptr comes back.
        if (!QTest::qWaitFor([this] { return top<PublicationDialog>() || done; }))
            return nullptr;
        return top<PublicationDialog>();
    }

    template<typename T>
    T *top()
    {
        // Without this guard, index(depth - 1) would ask for row -1 of an empty stack.
        if (navigation->depth() == 0)
            return nullptr;
        // qobject_cast yields nullptr when the top entry is of another type, for instance the
        // PricingPage covering the dialog.
        return qobject_cast<T *>(
            navigation->data(navigation->index(navigation->depth() - 1), Navigation::StateRole).value<QObject *>());
    }

    // Keeps only bodies whose action is "confirm", dropping the preview and refresh requests sent
    // to the same path.
    QList<QJsonObject> confirmations() const
    {
        QList<QJsonObject> found;
        for (const QJsonObject &body : script.sent(*client.fake, "/publication")) {
            if (body["action"] == "confirm")
                found.append(body);
        }
        return found;
    }

private slots:
    void init()
    {
        client.setUpClient();
        script = SellingScript::demo();
        holdNextConfirm = false;
        client.fake->setHandler([this](const RecordedRequest &request) {
            // Any request the script does not know gets a 404 instead of hanging.
            Answer answer = script.handle(request).value_or(Answer::json(404, R"({"error":"object_not_found"})"));
            // This is a substring match on the raw body; the quoted word matches the action value
            // of a confirm request.
            if (holdNextConfirm && request.body.contains("\"confirm\"")) {
                holdNextConfirm = false;
                answer.held = true;
            }
            return answer;
        });
        // Every field a test can change is reset here, so no test depends on the order in which
        // the tests run.
        navigation = std::make_unique<Navigation>(nullptr);
        caller = std::make_unique<QObject>();
        options = PublicationDialog::Options();
        options.navigation = navigation.get();
        result.reset();
        error = nullptr;
        done = false;
        arrived = 0;
        reloads = 0;
    }

    void cleanup()
    {
        // The caller goes first so any dialog still open ends while the client exists; qWait(0)
        // then lets the resulting events run before teardown.
        caller.reset();
        QTest::qWait(0);
        client.tearDownClient();
    }

    // All three statuses, the exact bodies, the key's form, the result and a
    // picture of the dialog.
    void previewAndConfirm()
    {
        // The script makes p1 eligible, p2 unpriced, p3 inactive and p4 already listed; the
        // expected rows below follow the same order by name.
        PublicationDialog *dialog = open({"p1", "p2", "p3", "p4"}, true);
        QVERIFY(dialog);
        QCOMPARE(arrived, 1);
        QCOMPARE(dialog->title(), QString("Показать товары в каталоге?"));
        // Worked example: 4 selected, p1 and p4 eligible, p2 and p3 blocked, giving 4, 2 and 2.
        QCOMPARE(dialog->countLine(), QString("Выбрано: 4. Допустимо: 2. Недоступно: 2."));
        QVERIFY(dialog->showsBlockedNote());
        const QMap<QString, QPair<bool, QString>> expected{
            {"Чай зелёный «Иссык-Куль», 100 г", {true, "Будет виден в каталоге"}},
            {"Мёд горный, 500 г", {false, "Нет положительной продажной цены"}},
            {"Курут солёный", {false, "Товар неактивен"}},
            {"Лепёшка тандырная", {true, "Уже в выбранном состоянии"}}};
        QCOMPARE(shownRows(*dialog), expected);
        QVERIFY(dialog->canPrice());
        QVERIFY(dialog->canConfirm());
        QCOMPARE(dialog->confirmLabel(), QString("Показать допустимые (2)"));
        const QString key = dialog->clientKey();
        // The key must be "publish-", exactly 16 digits, a dash and 1 to 10 digits.
        QVERIFY2(QRegularExpression("^publish-\\d{16}-\\d{1,10}$").match(key).hasMatch(), qPrintable(key));
        // section('-', 2) takes the third dash-separated field; for "publish-0000000000000001-42"
        // it gives 42.
        QVERIFY(key.section('-', 2).toLongLong() < 1073741824);

        {
            // The harness is scoped so the rendered view is gone before the confirmation runs.
            ViewHarness harness;
            QVERIFY2(harness.load(Navigation::viewSource(&PublicationDialog::staticMetaObject),
                                  {{"viewState", QVariant::fromValue(dialog)}}),
                     qPrintable(harness.errors()));
            for (const char *text : {"Показать товары в каталоге?", "Виден в поиске и витрине. Пост в ленте не создаётся.",
                                     "Выбрано: 4. Допустимо: 2. Недоступно: 2.", "Товар неактивен", "Отмена",
                                     "⊞  Рассчитать цены выбранным", "Показать допустимые (2)"})
                QVERIFY2(harness.showsText(QString::fromUtf8(text)), text);
            // A refresh button is shown only after a failed confirmation, so it must be absent
            // here.
            QVERIFY(!harness.showsText("Обновить предпросмотр"));
            QVERIFY(ViewHarness::save(harness.grab(), "publication-dialog"));
        }

        // The script computes the digest over the same ids; the dialog must carry it unchanged
        // into the confirm body.
        const QString digest = script.dataDigest({"p1", "p2", "p3", "p4"});
        QCOMPARE(dialog->digest(), digest);
        dialog->confirm();
        QTRY_VERIFY(done);
        QVERIFY(result);
        QCOMPARE(result->value("confirmed_ids").toStringList(), (QStringList{"p1", "p4"}));
        // p1 goes from hidden to listed and p4 was already listed, so one id changed, one did not,
        // and the two blocked ids are counted apart.
        QCOMPARE(result->value("changed").toInt(), 1);
        QCOMPARE(result->value("unchanged").toInt(), 1);
        QCOMPARE(result->value("blocked_count").toInt(), 2);
        // A finished confirmation pops the dialog off the stack.
        QCOMPARE(navigation->depth(), 0);
        const QList<QJsonObject> sent = script.sent(*client.fake, "/publication");
        QCOMPARE(sent.size(), 2);
        const QJsonArray ids{"p1", "p2", "p3", "p4"};
        // The preview carries only the ids and the wanted state; the confirm body repeats them and
        // adds the digest, the eligible ids and the key.
        QCOMPARE(sent[0], (QJsonObject{{"action", "preview"}, {"product_ids", ids}, {"listed", true}}));
        QCOMPARE(sent[1], (QJsonObject{{"action", "confirm"},
                                       {"product_ids", ids},
                                       {"listed", true},
                                       {"preview_digest", digest},
                                       {"confirmed_ids", QJsonArray{"p1", "p4"}},
                                       {"client_key", key}}));
    }

    void whatIsOffered_data()
    {
        QTest::addColumn<bool>("listed");
        QTest::addColumn<bool>("unpriced");  // p1 and p4 lose their price
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("countLine");
        QTest::addColumn<QString>("confirmLabel");
        QTest::addColumn<bool>("canConfirm");
        QTest::addColumn<bool>("canPrice");
        QTest::addColumn<QStringList>("statuses"); // of p1, p4

        // Each row gives the wanted state, whether p1 and p4 lose their price, the expected texts,
        // both button states, and the statuses of p1 then p4.
        QTest::newRow("showing, nothing priced: no main button, pricing offered")
            << true << true << "Показать товары в каталоге?" << "Выбрано: 2. Допустимо: 0. Недоступно: 2."
            << "Показать допустимые (0)" << false << true
            << QStringList{"Нет положительной продажной цены", "Нет положительной продажной цены"};
        // Pricing is never offered when hiding, even though the queued preview blocks both
        // products for a missing price.
        QTest::newRow("hiding, nothing priced: never pricing")
            << false << true << "Скрыть товары из каталога?" << "Выбрано: 2. Допустимо: 0. Недоступно: 2."
            << "Скрыть допустимые (0)" << false << false
            << QStringList{"Нет положительной продажной цены", "Нет положительной продажной цены"};
        QTest::newRow("hiding priced products") << false << false << "Скрыть товары из каталога?"
                                                << "Выбрано: 2. Допустимо: 2. Недоступно: 0."
                                                << "Скрыть допустимые (2)" << true << false
                                                << QStringList{"Уже в выбранном состоянии", "Будет скрыт"};
    }

    void whatIsOffered()
    {
        QFETCH(bool, listed);
        QFETCH(bool, unpriced);
        QFETCH(QString, title);
        QFETCH(QString, countLine);
        QFETCH(QString, confirmLabel);
        QFETCH(bool, canConfirm);
        QFETCH(bool, canPrice);
        QFETCH(QStringList, statuses);

        // The queued preview reports both products as blocked for price whatever state is asked
        // for, so the hiding row shows that pricing stays unoffered even then.
        if (unpriced) {
            script.products["p1"].sale = 0;
            script.products["p4"].sale = 0;
            // A service that reports the missing price when hiding too.
            QJsonObject preview{{"eligible_ids", QJsonArray()}, {"blocked_count", 2}, {"digest", "d-unpriced"},
                                {"rows", QJsonArray{QJsonObject{{"id", "p1"}, {"name", "Чай"}, {"eligible", false},
                                                                {"reason", "price_required"}, {"was_listed", false}},
                                                    QJsonObject{{"id", "p4"}, {"name", "Лепёшка"}, {"eligible", false},
                                                                {"reason", "price_required"}, {"was_listed", true}}}}};
            client.fake->enqueue(SellingScript::json(200, preview));
        }
        PublicationDialog *dialog = open({"p1", "p4"}, listed);
        QVERIFY(dialog);
        QCOMPARE(dialog->title(), title);
        QCOMPARE(dialog->countLine(), countLine);
        QCOMPARE(dialog->confirmLabel(), confirmLabel);
        QCOMPARE(dialog->canConfirm(), canConfirm);
        QCOMPARE(dialog->canPrice(), canPrice);
        // The blocked note appears only when some row is blocked, which in these rows happens only
        // in the unpriced cases.
        QCOMPARE(dialog->showsBlockedNote(), unpriced);
        QStringList shown;
        for (const QVariantMap &row : dialog->rowModel()->records())
            shown << row.value("status").toString();
        QCOMPARE(shown, statuses);
        // Neither button does anything it does not offer.
        if (!canPrice)
            dialog->priceMissing();
        dialog->confirm();
        if (canConfirm) {
            QTRY_VERIFY(done);
            QVERIFY(result);
            QCOMPARE(confirmations().size(), 1);
            return;
        }
        // The pause gives a wrongly started request time to reach the fake before the counts are
        // checked.
        QTest::qWait(50);
        QCOMPARE(navigation->depth(), 1);
        QVERIFY(!dialog->submitting());
        QCOMPARE(confirmations().size(), 0);
        // Cancelling ends the coroutine with no result.
        dialog->cancel();
        QTRY_VERIFY(done);
        QVERIFY(!result);
    }

    // However the answer is lost, the user reads that a repeat is safe, and
    // the repeat carries the same key and body.
    void lostAnswerKeepsKey_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("body");
        // Silent never answers; Truncate cuts the body; the third row answers 502 with an HTML
        // page instead of JSON.
        QTest::newRow("silent past the dialog's own limit") << int(Answer::Mode::Silent) << QByteArray();
        QTest::newRow("truncated body") << int(Answer::Mode::Truncate) << QByteArray();
        QTest::newRow("a gateway's page") << int(Answer::Mode::Normal) << QByteArray("<html>Bad gateway</html>");
    }

    void lostAnswerKeepsKey()
    {
        QFETCH(int, mode);
        QFETCH(QByteArray, body);
        // Only the dialog's limit can end a silent call within the test.
        client.api->setDeadlines(shortDeadlines(60s));
        // The service deadline of 60 s outlasts the test's wait, so this 300 ms limit is what ends
        // the silent call.
        options.callLimit = 300ms;
        PublicationDialog *dialog = open({"p1", "p2"}, true);
        QVERIFY(dialog);
        const QString key = dialog->clientKey();
        Answer lost = Answer::of(Answer::Mode(mode));
        if (!body.isEmpty()) {
            // The 502 status and HTML content type stand for a page from a proxy in front of the
            // service.
            lost = Answer::json(502, body);
            lost.contentType = "text/html";
        }
        client.fake->enqueue(lost);
        dialog->confirm();
        // Submitting starts synchronously, and confirming stays disabled while the request is in
        // flight.
        QVERIFY(dialog->submitting());
        QVERIFY(!dialog->canConfirm());
        QTRY_VERIFY(!dialog->submitting());
        QCOMPARE(dialog->error(), kNoAnswer);
        QVERIFY(dialog->showsRefresh());
        // The key survives the lost answer so the repeated confirmation carries the same key as
        // the first.
        QCOMPARE(dialog->clientKey(), key);
        // A lost answer leaves the dialog open for a repeat instead of ending it.
        QVERIFY(!done);

        dialog->confirm();
        QTRY_VERIFY(done);
        QVERIFY(result);
        const QList<QJsonObject> sent = confirmations();
        QCOMPARE(sent.size(), 2);
        // The repeat must be the same body, field for field, not just the same key.
        QCOMPARE(sent[1], sent[0]);
        QCOMPARE(sent[1]["client_key"].toString(), key);
    }

    // A refusal shows the service's words; a failed refresh keeps the
    // preview and key; a good one brings a new digest and a new key.
    void refusalThenRefresh()
    {
        PublicationDialog *dialog = open({"p1", "p2", "p4"}, true);
        QVERIFY(dialog);
        const QString firstKey = dialog->clientKey();
        const QString firstDigest = dialog->digest();
        // Changing p1's price changes the script's digest, so the confirmation is refused as
        // outdated.
        script.products["p1"].sale = 26000; // someone changes a price meanwhile
        dialog->confirm();
        QTRY_VERIFY(!dialog->submitting());
        QCOMPARE(dialog->error(), QString("Товары изменились. Обновите предпросмотр и проверьте список заново."));
        QVERIFY(dialog->showsRefresh());
        // A refusal leaves the key as it was; only a successful refresh replaces it.
        QCOMPARE(dialog->clientKey(), firstKey);

        // The queued 503 answers the refresh, which must keep the old preview, digest and key.
        client.fake->enqueue(Answer::json(503, R"({"error":"unavailable"})"));
        dialog->refresh();
        QTRY_VERIFY(!dialog->submitting());
        QCOMPARE(dialog->error(), QString("Сервис временно недоступен. Повторите позже."));
        QCOMPARE(dialog->clientKey(), firstKey);
        QCOMPARE(dialog->digest(), firstDigest);

        // The second refresh gets the script's answer, with a digest that reflects the new price
        // for p1.
        dialog->refresh();
        QTRY_VERIFY(!dialog->submitting());
        QCOMPARE(dialog->error(), QString());
        QVERIFY(!dialog->showsRefresh());
        QVERIFY(dialog->clientKey() != firstKey);
        QVERIFY(dialog->digest() != firstDigest);
        QCOMPARE(dialog->digest(), script.dataDigest({"p1", "p2", "p4"}));
        const QString digest = dialog->digest();
        const QString key = dialog->clientKey();
        dialog->confirm();
        QTRY_VERIFY(done);
        QVERIFY(result);
        const QList<QJsonObject> sent = confirmations();
        // Two confirmations were sent: the refused one and the final one, which carries the new
        // key and digest.
        QCOMPARE(sent.size(), 2);
        QCOMPARE(sent[1]["client_key"].toString(), key);
        QCOMPARE(sent[1]["preview_digest"].toString(), digest);
    }

    // "Рассчитать цены выбранным": the page over the products without a
    // price, then a reload and a fresh preview, with the notice only when
    // prices were applied.
    void pricingRoundTrip_data()
    {
        QTest::addColumn<bool>("apply");
        QTest::newRow("prices applied") << true;
        QTest::newRow("closed without applying") << false;
    }

    void pricingRoundTrip()
    {
        QFETCH(bool, apply);
        PublicationDialog *dialog = open({"p1", "p2", "p4"}, true);
        QVERIFY(dialog);
        const QString firstKey = dialog->clientKey();
        // The pricing page is pushed over the dialog, which counts as covered and cannot confirm
        // until the page closes.
        dialog->priceMissing();
        QTRY_VERIFY(top<PricingPage>());
        PricingPage *page = top<PricingPage>();
        QVERIFY(dialog->covered());
        QVERIFY(!dialog->canConfirm());
        QCOMPARE(page->title(), QString("Цены выбранных товаров"));
        // Only p2 among p1, p2 and p4 lacks a price, hence a scope of 1.
        QCOMPARE(page->scopeLine(), QString("Расчёт только для 1 выбранных товаров. Остальные карточки не изменятся."));
        QTRY_VERIFY(page->hasPreview() && !page->isBusy());
        // The page preselects just the products the dialog reported as unpriced.
        QCOMPARE(page->chosen(), QSet<QString>{"p2"});
        if (apply)
            page->confirmApply();
        else
            page->requestClose();
        // Closing the page in either way brings the stack back to the dialog alone.
        QTRY_COMPARE(navigation->depth(), 1);
        QTRY_VERIFY(!dialog->covered() && !dialog->submitting());
        QCOMPARE(reloads, 1);
        QCOMPARE(dialog->notice(), apply ? QString("Цены рассчитаны. Показ в каталоге ещё не включён.") : QString());
        // A fresh preview follows even when nothing was applied, so the key changes either way.
        QVERIFY(dialog->clientKey() != firstKey);
        // With prices applied all three are eligible; otherwise p2 stays blocked, giving 2 and 1,
        // and pricing is still offered.
        QCOMPARE(dialog->countLine(), apply ? QString("Выбрано: 3. Допустимо: 3. Недоступно: 0.")
                                            : QString("Выбрано: 3. Допустимо: 2. Недоступно: 1."));
        QCOMPARE(dialog->canPrice(), !apply);
        const QList<QJsonObject> applied = script.sent(*client.fake, "/pricing/apply");
        QCOMPARE(applied.size(), apply ? 1 : 0);
        if (apply)
            QCOMPARE(applied[0]["product_ids"], QJsonValue(QJsonArray{"p2"}));
        // The pricing page fetched its preview once; the dialog's fresh preview does not go
        // through it.
        QCOMPARE(script.gets(*client.fake, "/pricing/preview"), 1);
    }

    // While a confirmation runs neither Escape nor any button ends the
    // dialog; once it is done, Escape is "Отмена".
    void escapeWhileSubmitting()
    {
        PublicationDialog *dialog = open({"p1"}, true);
        QVERIFY(dialog);
        {
            ViewHarness harness;
            QVERIFY2(harness.load(Navigation::viewSource(&PublicationDialog::staticMetaObject),
                                  {{"viewState", QVariant::fromValue(dialog)}}),
                     qPrintable(harness.errors()));
            // The next confirm request is held at the fake, so the dialog stays mid-request as
            // long as needed.
            holdNextConfirm = true;
            dialog->confirm();
            // Waiting for the fake to hold the request ensures the dialog is truly submitting
            // before Escape is pressed.
            QTRY_COMPARE(client.fake->heldCount(), 1);
            QTest::keyClick(&harness.window(), Qt::Key_Escape);
            // Cancel is called as well as pressing Escape, because the dialog must ignore both
            // while a request runs.
            dialog->cancel();
            QTest::qWait(50);
            QVERIFY(!done);
            QVERIFY(harness.showsText("Показать товары в каталоге?"));
            QVERIFY(dialog->submitting());
            QVERIFY(!dialog->canConfirm());
        }
        // Releasing the held answer lets the confirmation finish with a result.
        client.fake->releaseHeld();
        QTRY_VERIFY(done);
        QVERIFY(result);

        // The same key pressed on an idle dialog closes it without a result.
        done = false;
        result.reset();
        PublicationDialog *second = open({"p1"}, false);
        QVERIFY(second);
        ViewHarness idle;
        QVERIFY(idle.load(Navigation::viewSource(&PublicationDialog::staticMetaObject),
                          {{"viewState", QVariant::fromValue(second)}}));
        // On an idle dialog, Escape acts as cancel: the coroutine ends with no result and the
        // stack empties.
        QTest::keyClick(&idle.window(), Qt::Key_Escape);
        QTRY_VERIFY(done);
        QVERIFY(!result);
        QCOMPARE(navigation->depth(), 0);
    }

    // The first preview's failure is the caller's; no dialog opens. A caller
    // that goes away takes the open dialog with it.
    void firstPreviewAndCaller()
    {
        // The queued 400 answers the first preview; its error must reach the caller as an
        // exception.
        client.fake->enqueue(Answer::json(400, R"({"error":"invalid_publication_selection"})"));
        // open returns nullptr because the coroutine finished without pushing a dialog.
        QVERIFY(!open({"p1"}, true));
        QVERIFY(done);
        QVERIFY(error);
        try {
            // If the stored exception is of another type it escapes this catch and the test fails.
            std::rethrow_exception(error);
        } catch (const OrderApiException &refused) {
            // The error code is turned into a message for the user rather than shown raw.
            QCOMPARE(refused.message(), QString("Выберите от 1 до 200 разных товаров."));
        }
        QCOMPARE(arrived, 0);
        QCOMPARE(navigation->depth(), 0);

        done = false;
        QVERIFY(open({"p1"}, true));
        // Destroying the caller ends the open dialog; the coroutine finishes with no result and
        // the dialog leaves the stack.
        caller.reset();
        QTRY_VERIFY(done);
        QVERIFY(!result);
        QTRY_COMPARE(navigation->depth(), 0);
    }
};

QTEST_MAIN(TestPublicationDialog)
#include "tst_publication_dialog.moc"
