// The pricing page against the scripted fake service: loading and the
// one-time choice of products without a price, the rule that a preview needs
// saved rates, what saving sends, the question before manual prices are
// replaced, and the key of a repeated apply.

#include "commerce/pricing_page.h"
#include "core/navigation.h"

#include "client_fixture.h"
#include "coro_wait.h"
#include "selling_script.h"
#include "view_harness.h"

#include <QRegularExpression>
#include <QtTest>

using namespace kovra;
using namespace kovra::test;
using namespace std::chrono_literals;

// Each slot gets a fresh client, a freshly installed demo script and a new navigation from init,
// and loses its page in cleanup; pages are built either directly by make or through
// openPricingPage in waitForPage.
class TestPricingPage : public QObject
{
    Q_OBJECT

    ClientFixture client;
    // Script data the fake serves; a test may edit products or settings before make, and the page
    // loads whatever the script holds at that moment.
    SellingScript script;
    std::unique_ptr<Navigation> navigation;
    // Owned here and reset in cleanup before the client is torn down, so a page never outlives the
    // api it was given.
    std::unique_ptr<PricingPage> page;

    // Builds a page for shop s1 with an optional scope (nullopt means the whole catalogue) and
    // starts it, then waits until it is no longer busy; returns nullptr on timeout so
    // QVERIFY(make()) fails instead of testing a half-loaded page.
    PricingPage *make(std::optional<QStringList> scope = std::nullopt, bool fromPublication = false)
    {
        PricingPage::Options options;
        options.navigation = navigation.get();
        // A short notice time lets a QTRY_COMPARE on an empty notice pass within the default
        // timeout.
        options.noticeTime = 100ms;
        page = std::make_unique<PricingPage>(client.api.get(), QVariantMap{{"id", "s1"}, {"name", "Ковра Маркет"}},
                                             std::move(scope), fromPublication, options);
        page->start();
        if (!QTest::qWaitFor([this] { return !page->isBusy(); }))
            return nullptr;
        return page.get();
    }

    // A shelf where two chosen products carry a manual price.
    void mixedShelf()
    {
        // Fields in the order SellingScript's product record takes them; p5 carries mode "manual",
        // and the manual-price question below lists it beside the demo's tea.
        script.products.insert("p5", {"Масло сливочное, 200 г", 15000, 21000, "manual", true, false});
    }

    // Keeps the order of scopedRows, so comparing against a list also checks the order of the
    // rows.
    QStringList rowIds() const
    {
        QStringList ids;
        for (const QVariantMap &row : page->scopedRows())
            ids << row.value("id").toString();
        return ids;
    }

    // Coroutine that opens the page through navigation; closed turns true only after
    // openPricingPage returns, and applied is written from its result, so the caller starts it at
    // true to prove it was set.
    QCoro::Task<void> waitForPage(bool *closed, bool *applied)
    {
        PricingPage::Options options;
        options.navigation = navigation.get();
        const QVariantMap shop{{"id", "s1"}, {"name", "Ковра Маркет"}};
        *applied = co_await openPricingPage(client.api.get(), shop, std::nullopt, false, options);
        *closed = true;
    }

private slots:
    // Runs before each test: the demo script replaces whatever the previous test changed and is
    // installed into the fake again.
    void init()
    {
        client.setUpClient();
        script = SellingScript::demo();
        script.install(*client.fake);
        navigation = std::make_unique<Navigation>(nullptr);
    }

    // Page first, then the client, so nothing the page holds refers to a client that is already
    // gone.
    void cleanup()
    {
        page.reset();
        client.tearDownClient();
    }

    // From the publication dialog: the rates and the preview load at once
    // and exactly the scoped products without a price are ticked, once.
    // With the calculation off there is only the warning.
    void openedFromPublication_data()
    {
        // A QVariant column so the setting can be given as a bool or as a number; only true and 1
        // count as on.
        QTest::addColumn<QVariant>("enabled");
        QTest::addColumn<bool>("previewed");
        QTest::newRow("switched on") << QVariant(true) << true;
        QTest::newRow("switched on as the number 1") << QVariant(1) << true;
        QTest::newRow("switched off") << QVariant(false) << false;
        QTest::newRow("any other number is off") << QVariant(2) << false;
    }

    void openedFromPublication()
    {
        QFETCH(QVariant, enabled);
        QFETCH(bool, previewed);
        // fromVariant keeps an integer as a JSON number, so the page sees 1 or 2 rather than a
        // bool.
        script.settings["enabled"] = QJsonValue::fromVariant(enabled);
        script.products["p4"].sale = 0; // unpriced but outside the scope
        // Together with p2, which the expected choice shows is already without a price in the
        // demo, p2 and p3 are the scoped unpriced products, while p4 is left out.
        script.products["p3"].sale = 0;
        QVERIFY(make(QStringList{"p1", "p2", "p3"}, true));
        QVERIFY(page->loaded());
        QCOMPARE(page->title(), QString("Цены выбранных товаров"));
        QCOMPARE(page->switchOn(), previewed);
        QCOMPARE(page->showsSwitchedOff(), !previewed);
        QCOMPARE(page->hasPreview(), previewed);
        // The preview request is made only when the switch is on.
        QCOMPARE(script.gets(*client.fake, "/pricing/preview"), previewed ? 1 : 0);
        if (!previewed) {
            QVERIFY(page->showsForm());
            QVERIFY(!page->canSaveAndPreview());
            return;
        }
        QCOMPARE(rowIds(), (QStringList{"p1", "p2", "p3"}));
        QCOMPARE(page->chosen(), (QSet<QString>{"p2", "p3"}));
        QVERIFY(page->autoChoiceDone());
        QVERIFY(page->showsSummary());
        QVERIFY(!page->showsForm());
        QCOMPARE(page->summaryLine(), QString("Наценка 20.00% · налог 5.00%"));
        // The apply label counts the chosen products (two), while the choose-all label counts
        // every scoped row (three).
        QCOMPARE(page->applyLabel(), QString("Рассчитать цены выбранным (2)"));
        QCOMPARE(page->chooseAllLabel(), QString("Выбрать все в списке (3)"));
        QCOMPARE(page->chooseUnpricedLabel(), QString("Только без цены (2)"));
        page->editRates();
        QVERIFY(page->showsForm());
        // A later preview starts from an empty choice.
        page->previewSaved();
        QTRY_VERIFY(!page->isBusy());
        // Counts as the second preview request.
        QCOMPARE(script.gets(*client.fake, "/pricing/preview"), 2);
        QVERIFY(page->chosen().isEmpty());
        // chooseAll(true) picks only the unpriced rows, p2 and p3; chooseAll(false) picks all
        // three.
        page->chooseAll(true);
        QCOMPARE(page->chosen(), (QSet<QString>{"p2", "p3"}));
        page->chooseAll(false);
        QCOMPARE(page->chosen().size(), 3);
    }

    // Every field against the saved value as the form shows it: any edit
    // blocks preview and apply, and typing the saved text back lifts it.
    void dirtyAgainstSavedValues_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("changed");
        QTest::addColumn<QString>("saved");
        QTest::newRow("markup") << "markup" << "21" << "20.00";
        // The comparison is with the text as the form shows it, so "20" counts as a change even
        // though it is the same number as "20.00".
        QTest::newRow("markup without the fraction is a change") << "markup" << "20" << "20.00";
        QTest::newRow("tax") << "tax" << "5,00" << "5.00";
        // A trailing space alone is a change.
        QTest::newRow("tax name") << "taxName" << "НДС " << "НДС";
        QTest::newRow("switch") << "switch" << "off" << "on";
    }

    void dirtyAgainstSavedValues()
    {
        QFETCH(QString, field);
        QFETCH(QString, changed);
        QFETCH(QString, saved);
        QVERIFY(make());
        QCOMPARE(page->title(), QString("Настройки цен"));
        QCOMPARE(page->markupText(), QString("20.00"));
        QCOMPARE(page->taxText(), QString("5.00"));
        QCOMPARE(page->taxNameText(), QString("НДС"));
        page->previewSaved();
        QTRY_VERIFY(page->hasPreview() && !page->isBusy());
        page->chooseAll(false);
        QVERIFY(page->canApply());
        QVERIFY(!page->dirty());
        // Routes a text to the field under test; for the switch, "on" means true and any other
        // text means false.
        auto type = [this, field](const QString &text) {
            if (field == "markup")
                page->setMarkupText(text);
            else if (field == "tax")
                page->setTaxText(text);
            else if (field == "taxName")
                page->setTaxNameText(text);
            else
                page->setSwitchOn(text == "on");
        };
        type(changed);
        QVERIFY(page->dirty());
        QVERIFY(!page->canPreview());
        QVERIFY(!page->canApply());
        // Requests are cleared so the count below sees only what the blocked preview and apply
        // would send; the 50 ms wait gives them time to go out.
        client.fake->clearRequests();
        page->previewSaved();
        page->confirmApply();
        QTest::qWait(50);
        QCOMPARE(client.fake->requests().size(), 0);
        // Putting the saved text back restores the clean state, with no save needed.
        type(saved);
        QVERIFY(!page->dirty());
        QVERIFY(page->canPreview());
        QVERIFY(page->canApply());
    }

    // What is typed is sent as typed; the answer refills the fields and
    // drops the old preview; the notice goes after its time.
    void saveSendsWhatWasTyped()
    {
        // The page is expected to send this revision back as expected_revision.
        script.settings["revision"] = "r7";
        QVERIFY(make());
        page->previewSaved();
        QTRY_VERIFY(page->hasPreview() && !page->isBusy());
        page->chooseAll(false);
        page->setMarkupText("12,5");
        page->setTaxText("0");
        page->setTaxNameText("Надбавка");
        page->setSwitchOn(false);
        // With the switch off there is nothing to preview, so saveAndPreview must do nothing and
        // the page stays idle.
        QVERIFY(!page->canSaveAndPreview());
        page->saveAndPreview();
        QVERIFY(!page->isBusy());
        page->saveOnly();
        QTRY_VERIFY(!page->isBusy());
        QCOMPARE(page->error(), QString());
        const QList<QJsonObject> sent = script.sent(*client.fake, "/pricing");
        QCOMPARE(sent.size(), 1);
        // The fields go out exactly as typed, comma and all; any conversion is left to the
        // service.
        QCOMPARE(sent[0], (QJsonObject{{"enabled", false}, {"markup_percent", "12,5"}, {"tax_percent", "0"},
                                       {"tax_name", "Надбавка"}, {"expected_revision", "r7"}}));
        // After the answer the fields show the saved values in the service's format, e.g. "12,5"
        // comes back as "12.50".
        QCOMPARE(page->markupText(), QString("12.50"));
        QCOMPARE(page->taxText(), QString("0.00"));
        QVERIFY(!page->dirty());
        QVERIFY(!page->hasPreview());
        QVERIFY(page->chosen().isEmpty());
        QCOMPARE(page->notice(), QString("Настройки сохранены. Существующие цены не изменены."));
        QTRY_COMPARE(page->notice(), QString());

        // A refusal keeps what was typed.
        page->setMarkupText("сто");
        // An unreadable markup is sent and refused, and the refusal leaves the typed text in
        // place.
        page->saveOnly();
        QTRY_VERIFY(!page->isBusy());
        QCOMPARE(page->error(), QString("Введите процент с точностью до 0,01: наценка 0–10000%, налог 0–100%."));
        QCOMPARE(page->markupText(), QString("сто"));
        // Rates changed elsewhere: the revision no longer matches.
        page->setMarkupText("15");
        // The page still holds the revision of its last answer, so once the script moves on the
        // fake sees a mismatch.
        script.settings["revision"] = "r99";
        page->saveOnly();
        QTRY_VERIFY(!page->isBusy());
        QCOMPARE(page->error(), QString("Настройки уже изменены. Откройте их заново, чтобы не перезаписать изменения."));
        QCOMPARE(page->markupText(), QString("15"));
    }

    // "Сохранить и показать": save and a fresh preview in one go.
    void saveAndPreview()
    {
        // Both off: the page must show the not-yet-configured line instead of the formula.
        script.settings["enabled"] = false;
        script.settings["configured"] = false;
        QVERIFY(make(QStringList{"p2"}, true));
        QCOMPARE(page->formulaLine(), QString("Автоцены пока не настроены. Текущие ручные цены сохраняются."));
        page->setSwitchOn(true);
        page->setMarkupText("30");
        // Turning the switch on makes saving with a preview possible.
        QVERIFY(page->canSaveAndPreview());
        page->saveAndPreview();
        QTRY_VERIFY(!page->isBusy());
        QCOMPARE(page->error(), QString());
        QVERIFY(page->hasPreview());
        QVERIFY(!page->ratesEditing());
        QCOMPARE(page->formulaLine(), QString("Формула: закупочная × (1 + наценка / 100) × (1 + налог / 100)"));
        // The first preview of the page makes its one automatic choice.
        QCOMPARE(page->chosen(), QSet<QString>{"p2"});
        // The expected price is computed from purchase 42000 with the typed markup 30 and the
        // saved tax 5, both given in hundredths.
        QCOMPARE(page->scopedRows().first().value("new_cents").toLongLong(), SellingScript::computed(42000, 3000, 500));
    }

    // Two chosen products with a manual price: the question lists exactly
    // them; "Не менять" sends nothing, the other answer applies all.
    void manualPricesAskFirst()
    {
        mixedShelf();
        QVERIFY(make());
        page->previewSaved();
        QTRY_VERIFY(page->hasPreview() && !page->isBusy());
        page->chooseAll(false);
        // chooseAll(false) picks all five products, and toggling p3 off leaves p1, p2, p4 and p5,
        // which is the 4 in the label.
        page->toggle("p3");
        QCOMPARE(page->applyLabel(), QString("Применить к 4 и включить автоцену"));
        page->confirmApply();
        QVERIFY(page->asksManual());
        QCOMPARE(page->manualText(), QString("У 2 выбранных товаров уже есть ручная цена. Будут применены показанные цены и режим «Авто»."));
        QCOMPARE(page->manualLines(),
                 (QStringList{"Чай зелёный «Иссык-Куль», 100 г: 250.00 сом → 226.80 сом",
                              "Масло сливочное, 200 г: 210.00 сом → 189.00 сом"}));

        // Loads the page's view for its meta object with the page as viewState, so the text checks
        // see what a user would.
        ViewHarness harness(QSize(1280, 800));
        QVERIFY2(harness.load(Navigation::viewSource(&PricingPage::staticMetaObject),
                              {{"viewState", QVariant::fromValue(page.get())}}),
                 qPrintable(harness.errors()));
        for (const char *text : {"Настройки цен", "Заменить ручные цены?", "Не менять", "Заменить выбранные ручные цены",
                                 "Масло сливочное, 200 г: 210.00 сом → 189.00 сом", "Выберите товары · 4"})
            QVERIFY2(harness.showsText(QString::fromUtf8(text)), text);
        QVERIFY(ViewHarness::save(harness.grab(), "pricing-manual-question"));

        // Declining closes the question without sending any apply.
        page->keepManual();
        QTest::qWait(50);
        QCOMPARE(script.sent(*client.fake, "/pricing/apply").size(), 0);
        QVERIFY(!page->asksManual());

        // The digest is taken before the apply; the request must carry the same value as
        // preview_digest.
        const QString digest = script.dataDigest();
        page->confirmApply();
        QVERIFY(page->asksManual());
        page->replaceManual();
        QTRY_VERIFY(!page->isBusy() && !page->hasPreview());
        const QList<QJsonObject> sent = script.sent(*client.fake, "/pricing/apply");
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent[0]["product_ids"], QJsonValue(QJsonArray{"p1", "p2", "p4", "p5"}));
        QCOMPARE(sent[0]["convert_to_auto"], QJsonValue(true));
        QCOMPARE(sent[0]["preview_digest"].toString(), digest);
        // The client key has a fixed shape: a 16-digit part and then a 1–10 digit part.
        QVERIFY(QRegularExpression("^pricing-\\d{16}-\\d{1,10}$").match(sent[0]["client_key"].toString()).hasMatch());
        QCOMPARE(page->notice(), QString("Обновлено товаров: 4. Показ товаров в каталоге не менялся."));
        QVERIFY(page->chosen().isEmpty());
        // After a successful apply the key is cleared, so the next apply gets a new one.
        QVERIFY(page->clientKey().isEmpty());
        QCOMPARE(script.products["p1"].mode, QString("auto"));
    }

    // A failed apply is repeated under the same key; another choice, or a
    // new preview, makes the next apply a new request.
    void failedApplyKeepsKey()
    {
        QVERIFY(make());
        page->previewSaved();
        QTRY_VERIFY(page->hasPreview() && !page->isBusy());
        page->toggle("p2");
        // A cut-off answer is reported as a lost connection, which offers a retry.
        client.fake->enqueue(Answer::of(Answer::Mode::Truncate));
        page->confirmApply();
        QTRY_VERIFY(!page->isBusy());
        QCOMPARE(page->error(), QString("Нет соединения с сервером. Проверьте интернет."));
        QVERIFY(page->showsRetryPreview());
        const QString first = page->clientKey();
        QVERIFY(!first.isEmpty());
        QCOMPARE(page->chosen(), QSet<QString>{"p2"});

        // A change in purchase price changes the preview on the fake, so the repeated apply is
        // refused while still carrying the first key.
        script.products["p1"].purchase = 19000; // a receipt moves the preview
        page->confirmApply();
        QTRY_VERIFY(!page->isBusy());
        QCOMPARE(page->error(), QString("Цены, закупка или настройки изменились. Получите новый предпросмотр."));
        QCOMPARE(page->clientKey(), first);

        // Changing the choice drops the kept key at once.
        page->toggle("p4");
        QVERIFY(page->clientKey().isEmpty());
        page->previewSaved(); // "Повторить расчёт"
        QTRY_VERIFY(!page->isBusy());
        // A fresh preview also clears the choice, so p2 has to be chosen again.
        QVERIFY(page->chosen().isEmpty());
        page->toggle("p2");
        page->confirmApply();
        QTRY_VERIFY(!page->isBusy() && !page->hasPreview());
        QCOMPARE(page->error(), QString());
        const QList<QJsonObject> sent = script.sent(*client.fake, "/pricing/apply");
        // Three applies: the failed one and its repeat share a key, and the one after the new
        // preview has its own.
        QCOMPARE(sent.size(), 3);
        QCOMPARE(sent[0]["client_key"], sent[1]["client_key"]);
        QVERIFY(sent[2]["client_key"] != sent[0]["client_key"]);
        QCOMPARE(sent[2]["product_ids"], QJsonValue(QJsonArray{"p2"}));
    }

    // Nothing loaded: only the error and "Повторить", which loads again.
    void loadFailure()
    {
        // Only the first request gets this 403; make still succeeds because the page stops being
        // busy after the error.
        client.fake->enqueue(Answer::json(403, R"({"error":"forbidden"})"));
        QVERIFY(make());
        QVERIFY(!page->loaded());
        QCOMPARE(page->error(), QString("Для этого действия недостаточно прав."));
        QVERIFY(page->showsRetryLoad());
        QVERIFY(!page->showsForm());
        QVERIFY(!page->dirty());
        // The retry reaches the script's normal answers and loads.
        page->retryLoad();
        QTRY_VERIFY(page->loaded() && !page->isBusy());
        QCOMPARE(page->error(), QString());
    }

    // The page over the whole catalogue with a preview, and how it closes.
    void screenAndClosing()
    {
        mixedShelf();
        bool closed = false;
        bool applied = true;
        // Started without awaiting; it runs until the page is pushed and then waits for it to
        // close.
        waitForPage(&closed, &applied);
        QTRY_COMPARE(navigation->depth(), 1);
        // The pushed page is read back from the navigation model's state role.
        auto *shown = qobject_cast<PricingPage *>(navigation->data(navigation->index(0), Navigation::StateRole).value<QObject *>());
        QVERIFY(shown);
        QTRY_VERIFY(shown->loaded() && !shown->isBusy());
        shown->previewSaved();
        QTRY_VERIFY(shown->hasPreview() && !shown->isBusy());
        // Only one product in the whole catalogue has no price, which gives the "· 1" and "(1)"
        // texts checked below.
        shown->chooseAll(true);
        {
            ViewHarness harness;
            QVERIFY2(harness.load(Navigation::viewSource(&PricingPage::staticMetaObject),
                                  {{"viewState", QVariant::fromValue(shown)}}),
                     qPrintable(harness.errors()));
            for (const char *text : {"Настройки цен", "Ковра Маркет", "Разрешить автоматический расчёт",
                                     "Наценка к закупочной цене, %", "Выберите товары · 1", "Только без цены (1)",
                                     "Применить к 1 и включить автоцену", "Мёд горный, 500 г",
                                     "Закупка 420.00 сом\n0.00 сом → 529.20 сом · ручная"})
                QVERIFY2(harness.showsText(QString::fromUtf8(text)), text);
            QVERIFY(!harness.showsText("Сначала сохраните изменения, затем откройте предпросмотр."));
            QVERIFY(ViewHarness::save(harness.grab(), "pricing-page"));
            shown->setMarkupText("25");
            // An unsaved markup edit brings up the hint asking to save first.
            QTRY_VERIFY(harness.showsText("Сначала сохраните изменения, затем откройте предпросмотр."));
            QVERIFY(ViewHarness::save(harness.grab(), "pricing-page-unsaved"));
            // Escape closes the page, which ends openPricingPage and sets closed.
            QTest::keyClick(&harness.window(), Qt::Key_Escape);
            QTRY_VERIFY(closed);
        }
        // The page was closed without applying, so the result is false.
        QVERIFY(!applied);
        QTRY_COMPARE(navigation->depth(), 0);
    }
};

QTEST_MAIN(TestPricingPage)
#include "tst_pricing_page.moc"
