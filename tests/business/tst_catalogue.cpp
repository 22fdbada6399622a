// The workspace's catalogue against the scripted fake service: the product
// form's save bodies, the stock operation dialog's draft-then-confirm flow,
// and look-up by code.

#include "business/business_home.h"
#include "business/operation_dialog.h"
#include "business/product_views.h"
#include "commerce/import_page.h"
#include "core/application_lifecycle.h"
#include "core/edit_form.h"
#include "core/navigation.h"
#include "media/product_photo_editor.h"

#include "client_fixture.h"
#include "workspace_script.h"

#include <QtTest>

using namespace kovra;
using namespace kovra::test;
using namespace std::chrono_literals;

namespace {

class FakeLifecycle : public ApplicationLifecycle
{
};

// Parses a recorded request body; a body that is not a JSON object comes back as an empty object,
// so it only matches a QJsonObject{} expectation.
QJsonObject json(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

// Keeps the POST requests whose target matches the path exactly, in the order the fake recorded
// them; other methods to the same path are ignored.
QList<RecordedRequest> posts(const FakeService &fake, const QString &path)
{
    QList<RecordedRequest> found;
    for (const RecordedRequest &request : fake.requests()) {
        if (request.method == "POST" && WorkspaceScript::target(request) == path)
            found.append(request);
    }
    return found;
}

// The one product shared by the tests: a list entry, the answer to saves and a lookup result. Its
// cents and milli values show up later as text: sale 3000 gives "30.00", purchase 2000 gives
// "20.00", stock 5000 milli gives "5 шт.". Its category c2 is the child category set up in
// makeHome.
const QJsonObject kBread{{"id", "p1"},        {"name", "Хлеб"},    {"sku", "HLB-1"},  {"description", "Свежий"},
                         {"tags", "хлеб"},    {"codes", QJsonArray{"111", "222"}},    {"unit", "pcs"},
                         {"stock_milli", 5000}, {"sale_cents", 3000}, {"purchase_cents", 2000},
                         {"pricing_mode", "auto"}, {"category_id", "c2"}, {"listed", false}, {"active", true}};

}

// Each test gets a fresh script, navigation stack and lifecycle from init; makeHome then builds
// the workspace on top of them, and cleanup destroys it before the client.
class TestCatalogue : public QObject
{
    Q_OBJECT

    ClientFixture client;
    WorkspaceScript script;
    std::unique_ptr<Navigation> navigation;
    std::unique_ptr<FakeLifecycle> lifecycle;
    std::unique_ptr<BusinessHome> home;
    // What the scan callbacks return when called; the value is read at call time, so a test may
    // change it between scans. An empty value is set in init.
    std::optional<QString> scanned;

    // Scripts a single object o1 with the given kind and role, an active kBread plus an inactive
    // copy p2, and two categories with c2 under c1. It then starts the workspace and waits for the
    // first load. The count of 2 shows that products() holds inactive records too.
    void makeHome(const QString &kind, const QString &role = "owner")
    {
        script.objects = {WorkspaceScript::object("o1", "Склад", kind, role)};
        QJsonObject inactive = kBread;
        inactive["id"] = "p2";
        inactive["name"] = "Старый хлеб";
        inactive["active"] = false;
        script.answers.insert("business/objects/o1/products", {{"products", QJsonArray{kBread, inactive}}});
        script.answers.insert("business/objects/o1/categories",
                              {{"categories", QJsonArray{QJsonObject{{"id", "c1"}, {"name", "Хлеб и выпечка"}},
                                                         QJsonObject{{"id", "c2"}, {"name", "Лепёшки"}, {"parent_id", "c1"}}}}});
        BusinessHome::Options options;
        options.navigation = navigation.get();
        options.lifecycle = lifecycle.get();
        options.refreshPeriod = 1h;
        // Captures this rather than the value, so each scan returns whatever scanned holds at that
        // moment.
        options.scanCode = [this]() -> QCoro::Task<std::optional<QString>> { co_return scanned; };
        options.photoEditor.pollInterval = 1ms;
        // Every pick yields the same bytes, whatever shape is asked for, so choosing a photo in
        // the editor always has data to upload.
        options.photoEditor.pick = [](PhotoShape) -> QCoro::Task<std::optional<QByteArray>> {
            co_return QByteArray("framed photo bytes");
        };
        home = std::make_unique<BusinessHome>(client.api.get(), [] {}, options);
        home->start();
        // QTRY_VERIFY polls until the condition holds or its timeout ends, so the loading requests
        // have time to finish.
        QTRY_VERIFY(home->loaded() && !home->isBusy());
        QCOMPARE(home->products()->count(), 2);
    }

    // Returns the state object at the top of the navigation stack as T. The result is nullptr when
    // the stack is empty or when the top is of another type, because qobject_cast fails. This
    // makes QTRY_VERIFY(top<X>()) a wait for an X to be pushed.
    template<typename T>
    T *top()
    {
        if (navigation->depth() == 0)
            return nullptr;
        return qobject_cast<T *>(navigation->data(navigation->index(navigation->depth() - 1), Navigation::StateRole).value<QObject *>());
    }

    // Index of the field with the given key, or -1 when the form has no such field.
    static int fieldIndex(const EditForm &form, const QString &key)
    {
        const QVariantList fields = form.fields();
        for (int i = 0; i < fields.size(); ++i) {
            if (fields[i].toMap().value("key") == key)
                return i;
        }
        return -1;
    }

    // Selects the option whose label matches, in every choice with that key. A label that is not
    // among the options is passed to select as -1 unchanged.
    static void choose(EditForm &form, const QString &key, const QString &label)
    {
        const QVariantList choices = form.choices();
        for (int i = 0; i < choices.size(); ++i) {
            const QVariantMap choice = choices[i].toMap();
            if (choice.value("key") == key)
                form.select(i, int(choice.value("options").toStringList().indexOf(label)));
        }
    }

private slots:
    // The tests below edit script.answers after this install and expect the fake to serve those
    // edits.
    void init()
    {
        client.setUpClient();
        script = WorkspaceScript();
        script.install(*client.fake);
        navigation = std::make_unique<Navigation>(nullptr);
        lifecycle = std::make_unique<FakeLifecycle>();
        scanned.reset();
    }

    // The workspace was built with the raw client.api pointer, so it is destroyed before the
    // client is torn down.
    void cleanup()
    {
        home.reset();
        client.tearDownClient();
    }

    // What the product form sends, or the message that stops it.
    void productSaveBody_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("existing");
        QTest::addColumn<QVariantMap>("typed");   // field key → text
        QTest::addColumn<QVariantMap>("chosen");  // choice key → option label
        QTest::addColumn<QString>("path");
        QTest::addColumn<QJsonObject>("body");    // the whole body sent; empty when nothing is sent
        QTest::addColumn<QString>("error");

        // A shop's defaults: pricing "manual", listed, no category. "25,5" takes a comma as the
        // decimal point and gives 2550 cents. The codes are split on ";", "," and line breaks,
        // trimmed, and empty parts are dropped, which leaves three codes. The name is sent
        // untrimmed.
        QTest::newRow("new in a shop, defaults")
            << "shop" << false << QVariantMap{{"name", " Лепёшка "}, {"sale", "25,5"}, {"codes", "470 ; QR:abc\n\n 471 ,"}}
            << QVariantMap{} << "business/objects/o1/products"
            << QJsonObject{{"name", " Лепёшка "}, {"sku", ""}, {"description", ""}, {"tags", ""},
                           {"purchase_cents", 0}, {"sale_cents", 2550}, {"pricing_mode", "manual"}, {"unit", "pcs"},
                           {"category_id", QJsonValue::Null}, {"listed", true}, {"codes", QJsonArray{"470", "QR:abc", "471"}}}
            << QString();
        // A warehouse form has no pricing choice, and a form without codes sends no "codes" key.
        // "40" gives 4000 cents. The labels map to wire values: "кг" to "kg", "Лепёшки" to c2, the
        // hidden option to false.
        QTest::newRow("new in a warehouse, no pricing choice, no codes")
            << "warehouse" << false << QVariantMap{{"name", "Мука"}, {"purchase", "40"}}
            << QVariantMap{{"unit", "кг"}, {"category_id", "Лепёшки"}, {"listed", "Скрыт: только внутри объекта"}}
            << "business/objects/o1/products"
            << QJsonObject{{"name", "Мука"}, {"sku", ""}, {"description", ""}, {"tags", ""}, {"purchase_cents", 4000},
                           {"sale_cents", 0}, {"unit", "kg"}, {"category_id", "c2"}, {"listed", false}}
            << QString();
        // With nothing typed, an edit posts to the product's own path. It sends kBread's editable
        // values and leaves out id, stock_milli and active.
        QTest::newRow("edit keeps the record's values and choices")
            << "shop" << true << QVariantMap{} << QVariantMap{} << "business/objects/o1/products/p1"
            << QJsonObject{{"name", "Хлеб"}, {"sku", "HLB-1"}, {"description", "Свежий"}, {"tags", "хлеб"},
                           {"purchase_cents", 2000}, {"sale_cents", 3000}, {"pricing_mode", "auto"}, {"unit", "pcs"},
                           {"category_id", "c2"}, {"listed", false}, {"codes", QJsonArray{"111", "222"}}}
            << QString();
        // Codes made only of separators drop the "codes" key rather than sending an empty array.
        // "Без категории" becomes null and "Ручная цена" becomes "manual".
        QTest::newRow("edit to empty choices and emptied codes")
            << "shop" << true << QVariantMap{{"codes", " \n ; , "}}
            << QVariantMap{{"category_id", "Без категории"}, {"pricing_mode", "Ручная цена"}}
            << "business/objects/o1/products/p1"
            << QJsonObject{{"name", "Хлеб"}, {"sku", "HLB-1"}, {"description", "Свежий"}, {"tags", "хлеб"},
                           {"purchase_cents", 2000}, {"sale_cents", 3000}, {"pricing_mode", "manual"}, {"unit", "pcs"},
                           {"category_id", QJsonValue::Null}, {"listed", false}}
            << QString();
        // Three decimals are refused before any request, so no path or body is expected.
        QTest::newRow("third decimal refused")
            << "shop" << false << QVariantMap{{"name", "Х"}, {"sale", "10.555"}} << QVariantMap{} << QString()
            << QJsonObject{} << "Введите неотрицательное число, до 2 знаков после запятой.";
        QTest::newRow("words refused")
            << "shop" << false << QVariantMap{{"name", "Х"}, {"purchase", "дёшево"}} << QVariantMap{} << QString()
            << QJsonObject{} << "Введите неотрицательное число, до 2 знаков после запятой.";
    }

    // Opens a new or existing product form, types and chooses from the row, then either checks the
    // refusal or checks the single POST body, the closing of the screens and the number of
    // reloads.
    void productSaveBody()
    {
        QFETCH(QString, kind);
        QFETCH(bool, existing);
        QFETCH(QVariantMap, typed);
        QFETCH(QVariantMap, chosen);
        QFETCH(QString, path);
        QFETCH(QJsonObject, body);
        QFETCH(QString, error);

        makeHome(kind);
        // The save answer carries kBread, so a created product comes back as p1; reloads now list
        // kBread alone.
        script.answers.insert("business/objects/o1/products", {{"product", kBread}, {"products", QJsonArray{kBread}}});
        script.answers.insert("business/objects/o1/products/p1", {{"product", kBread}});
        if (existing)
            home->editProduct(home->products()->records().first());
        else
            home->newProduct();
        QTRY_VERIFY(top<EditForm>());
        EditForm *form = top<EditForm>();
        QCOMPARE(form->title(), existing ? QString("Изменить товар") : QString("Новый товар"));
        for (auto it = typed.begin(); it != typed.end(); ++it)
            form->setText(fieldIndex(*form, it.key()), it.value().toString());
        for (auto it = chosen.begin(); it != chosen.end(); ++it)
            choose(*form, it.key(), it.value().toString());
        // From here on only requests caused by save are counted, which includes the reloads
        // counted at the end.
        client.fake->clearRequests();
        form->save();
        if (!error.isEmpty()) {
            QTRY_COMPARE(form->error(), error);
            QVERIFY(!form->busy());
            QCOMPARE(client.fake->requests().size(), 0);
            // What was typed is still there.
            for (auto it = typed.begin(); it != typed.end(); ++it)
                QCOMPARE(form->text(fieldIndex(*form, it.key())), it.value().toString());
            return;
        }
        // Exactly one POST, and the whole body is compared, so an extra or missing key fails the
        // row.
        QTRY_COMPARE(posts(*client.fake, path).size(), 1);
        QCOMPARE(json(posts(*client.fake, path).first().body), body);
        // Saved: the form closes and the object reloads; a new product's
        // photo editor opens at once, and its closing reloads again.
        if (!existing) {
            QTRY_VERIFY(top<ProductPhotoEditor>());
            top<ProductPhotoEditor>()->cancel();
        }
        QTRY_COMPARE(navigation->depth(), 0);
        // Each reload asks for the object's operations, so that count measures reloads since save:
        // one for an edit, and two for a new product, one after saving and one after its photo
        // editor closes.
        QTRY_VERIFY(WorkspaceScript::count(*client.fake, "business/objects/o1/operations") == (existing ? 1 : 2));
    }

    // Field and choice keys appear in a fixed order in a shop's product form. The pricing choice
    // is present here, unlike in a warehouse.
    void productFormOrder()
    {
        makeHome("shop");
        home->newProduct();
        QTRY_VERIFY(top<EditForm>());
        QStringList keys;
        for (const QVariant &field : top<EditForm>()->fields())
            keys << field.toMap().value("key").toString();
        QCOMPARE(keys, (QStringList{"name", "sku", "description", "tags", "purchase", "sale", "codes"}));
        QStringList choices;
        for (const QVariant &choice : top<EditForm>()->choices())
            choices << choice.toMap().value("key").toString();
        QCOMPARE(choices, (QStringList{"pricing_mode", "category_id", "unit", "listed"}));
        top<EditForm>()->cancel();
        QTRY_COMPARE(navigation->depth(), 0);
    }

    // A category's own entry is missing from its parents; the answer's id comes back.
    void categoryForm()
    {
        makeHome("warehouse");
        // Index 1 is c2, the child of c1.
        const QVariantMap child = home->categories().at(1);
        QCOMPARE(home->categoryCards().at(0).toMap().value("subtitle").toString(), QString("Корневая категория"));
        QCOMPARE(home->categoryCards().at(1).toMap().value("subtitle").toString(), QString("В категории: Хлеб и выпечка"));
        // The answer carries only the id, and runEditCategory is expected to return it.
        script.answers.insert("business/objects/o1/categories/c2", {{"category", QJsonObject{{"id", "c2"}}}});
        std::optional<QString> saved;
        // The lambda captures by reference and is started without being awaited; the test waits
        // for saved before its locals go out of scope.
        auto edit = [&]() -> QCoro::Task<void> { saved = co_await home->runEditCategory(child); };
        edit();
        QTRY_VERIFY(top<EditForm>());
        EditForm *form = top<EditForm>();
        // c2 cannot be its own parent, so only the "no parent" entry and c1 are offered.
        QCOMPARE(form->choices().at(0).toMap().value("options").toStringList(), (QStringList{"Без родителя", "Хлеб и выпечка"}));
        // Option 1 is c1, c2's current parent, preselected from the record.
        QCOMPARE(form->selectedIndex(0), 1);
        choose(*form, "parent_id", "Без родителя");
        // Field 0 is the name; the trailing space is sent as typed.
        form->setText(0, "Лепёшки ");
        form->save();
        QTRY_VERIFY(saved.has_value());
        QCOMPARE(*saved, QString("c2"));
        QCOMPARE(json(posts(*client.fake, "business/objects/o1/categories/c2").first().body),
                 (QJsonObject{{"name", "Лепёшки "}, {"parent_id", QJsonValue::Null}}));
    }

    // A confirmation that fails after the draft keeps the draft, freezes the
    // inputs and repeats only the confirmation; a lost creation answer is
    // retried with the same key.
    void failedConfirmKeepsDraft()
    {
        makeHome("warehouse");
        client.fake->clearRequests();
        // Four answers in order: creation lost, creation retried as draft d1, confirmation refused
        // with 409, confirmation accepted.
        client.fake->enqueue(Answer::of(Answer::Mode::Truncate)); // the answer is lost on the way
        client.fake->enqueue(Answer::json(200, R"({"operation":{"id":"d1","status":"draft"}})"));
        client.fake->enqueue(Answer::json(409, R"({"error":"insufficient_stock"})"));
        client.fake->enqueue(Answer::json(200, R"({"operation":{"id":"d1","status":"confirmed"}})"));

        // Built directly rather than through the workspace, with kBread as the only product and an
        // empty scan callback.
        OperationDialog dialog(client.api.get(), "o1", "shipment", {home->products()->records().first()}, std::nullopt, {});
        QCOMPARE(dialog.title(), QString("Отгрузка товара"));
        // A shipment takes the sale price (3000 cents); a receipt takes the purchase price, as
        // zeroQuantityRefused shows.
        QCOMPARE(dialog.priceText(), QString("30.00"));
        QCOMPARE(dialog.priceLabel(), QString("Отпускная цена за единицу, сом"));
        QCOMPARE(dialog.quantityLabel(), QString("Количество, шт."));
        dialog.setQuantityText("2");
        dialog.setNoteText("Кафе");
        QSignalSpy finished(&dialog, &OperationDialog::finished);

        dialog.confirm();
        QTRY_VERIFY(!dialog.busy());
        // A lost answer leaves no draft, so the label stays the first-time one and the next
        // confirm creates again.
        QCOMPARE(dialog.error(), QString("Нет соединения с сервером. Проверьте интернет."));
        QVERIFY(!dialog.hasDraft());
        QCOMPARE(dialog.confirmLabel(), QString("Подтвердить операцию"));
        // This confirm sends the creation again and gets d1. It then confirms d1 and receives the
        // 409.
        dialog.confirm();
        QTRY_VERIFY(!dialog.error().isEmpty());
        QCOMPARE(dialog.error(), QString("Недостаточно товара на остатке. Операция не выполнена. Черновик сохранён в истории; "
                                         "повторите подтверждение после устранения причины."));
        QVERIFY(dialog.hasDraft());
        QVERIFY(!dialog.inputsEnabled());
        QCOMPARE(dialog.confirmLabel(), QString("Повторить подтверждение"));
        QCOMPARE(dialog.cancelLabel(), QString("Закрыть черновик"));
        // The inputs are frozen with a draft, so the new quantity is ignored and "2" stays.
        dialog.setQuantityText("3");
        QCOMPARE(dialog.quantityText(), QString("2"));

        // Only the confirmation is repeated; no new creation request is sent.
        dialog.confirm();
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(dialog.reloadNeeded());
        const QList<RecordedRequest> &sent = client.fake->requests();
        // Two creations with the same body and client key, then two confirmations of d1. Quantity
        // "2" becomes 2000 milli, and the price text becomes 3000 cents.
        QCOMPARE(sent.size(), 4);
        const QJsonObject first = json(sent.at(0).body);
        QCOMPARE(json(sent.at(1).body), first);
        QCOMPARE(first.value("client_key").toString(), dialog.clientKey());
        QCOMPARE(first, (QJsonObject{{"kind", "shipment"}, {"client_key", dialog.clientKey()}, {"note", "Кафе"},
                                     {"lines", QJsonArray{QJsonObject{{"product_id", "p1"}, {"quantity_milli", 2000},
                                                                      {"unit_cents", 3000}}}}}));
        QCOMPARE(WorkspaceScript::target(sent.at(2)), QString("business/objects/o1/operations/d1/confirm"));
        QCOMPARE(WorkspaceScript::target(sent.at(3)), QString("business/objects/o1/operations/d1/confirm"));
        // The repeated confirmation carries an empty JSON object as its body.
        QCOMPARE(sent.at(3).body, QByteArray("{}"));
    }

    // Zero spelled as a whole number, with three decimals and with a comma.
    void zeroQuantityRefused_data()
    {
        QTest::addColumn<QString>("quantity");
        QTest::newRow("0") << "0";
        QTest::newRow("0.000") << "0.000";
        QTest::newRow("0,0") << "0,0";
    }

    void zeroQuantityRefused()
    {
        QFETCH(QString, quantity);
        makeHome("warehouse");
        client.fake->clearRequests();
        // A receipt opens with the purchase price, 2000 cents.
        OperationDialog dialog(client.api.get(), "o1", "receipt", {home->products()->records().first()}, std::nullopt, {});
        QCOMPARE(dialog.priceText(), QString("20.00"));
        dialog.setQuantityText(quantity);
        dialog.confirm();
        QTRY_VERIFY(!dialog.busy());
        // The zero is refused before any request, and the inputs stay editable.
        QCOMPARE(dialog.error(), QString("Количество должно быть больше нуля."));
        QVERIFY(dialog.inputsEnabled());
        QCOMPARE(client.fake->requests().size(), 0);
    }

    void scannedProducts_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("choices");
        // An inactive scanned product is refused and the single choice remains. An active one not
        // yet offered is appended and selected, so the choices grow to two.
        QTest::newRow("inactive") << false << "Товар выведен из обращения." << 1;
        QTest::newRow("active, not among the choices") << true << QString() << 2;
    }

    void scannedProducts()
    {
        QFETCH(bool, active);
        QFETCH(QString, error);
        QFETCH(int, choices);
        makeHome("warehouse");
        QJsonObject found = kBread;
        found["id"] = "p9";
        found["name"] = "Сушки";
        found["active"] = active;
        found["sale_cents"] = 12345;
        // The lookup key holds the code "QR: x" percent-encoded, with ":" as %3A and the space as
        // %20.
        script.answers.insert("business/objects/o1/products/lookup?code=QR%3A%20x", {{"product", found}});
        scanned = QString("QR: x");
        OperationDialog dialog(client.api.get(), "o1", "shipment", {home->products()->records().first()}, std::nullopt,
                               [this]() -> QCoro::Task<std::optional<QString>> { co_return scanned; });
        dialog.selectByCode();
        QTRY_VERIFY(WorkspaceScript::count(*client.fake, "business/objects/o1/products/lookup?code=QR%3A%20x") == 1);
        QTRY_VERIFY(!dialog.busy());
        QCOMPARE(dialog.error(), error);
        QCOMPARE(dialog.productNames().size(), choices);
        // The selection is the original product (0) when the scan is refused and the appended one
        // (1) otherwise; the price then follows the selection, 12345 cents showing as "123.45".
        QCOMPARE(dialog.selectedIndex(), choices - 1);
        QCOMPARE(dialog.priceText(), active ? QString("123.45") : QString("30.00"));
    }

    // After a reload with an empty product list, a stock operation only sets an error and pushes
    // nothing.
    void noActiveProductsNoDialog()
    {
        makeHome("warehouse");
        script.answers.insert("business/objects/o1/products", {{"products", QJsonArray{}}});
        QCoro::waitFor(home->loadObject());
        home->stockOperation("receipt");
        QCOMPARE(home->error(), QString("Сначала добавьте товар."));
        QCOMPARE(navigation->depth(), 0);
    }

    // The workspace opens the dialog with the active products and reloads
    // after a confirmation; the history confirms drafts by role.
    void stockOperationReloads()
    {
        makeHome("warehouse");
        // The first record, kBread, is passed as the product to start with.
        home->stockOperation("receipt", home->products()->records().first());
        QTRY_VERIFY(top<OperationDialog>());
        // Only the active product is offered; the inactive p2 is left out.
        QCOMPARE(top<OperationDialog>()->productNames(), QStringList{"Хлеб"});
        // Scripted while the dialog is open: the creation answer d7 and a history holding it as a
        // draft.
        script.answers.insert("business/objects/o1/operations",
                              {{"operation", QJsonObject{{"id", "d7"}}},
                               {"operations", QJsonArray{QJsonObject{{"id", "d7"}, {"kind", "receipt"}, {"status", "draft"},
                                                                     {"created_at", 0}, {"note", ""},
                                                                     {"lines", QJsonArray{QJsonObject{{"name", "Хлеб"}, {"quantity_milli", 1500}, {"unit", "kg"}}}}}}}});
        top<OperationDialog>()->confirm();
        QTRY_COMPARE(navigation->depth(), 0);
        QTRY_COMPARE(home->historyCards().size(), 1);
        const QVariantMap card = home->historyCards().first().toMap();
        QCOMPARE(card.value("title").toString(), QString("Приход · Черновик"));
        // quantity_milli 1500 with unit "kg" shows as "1.5 кг". The card has no "sum" key, and the
        // owner role may confirm the draft.
        QCOMPARE(card.value("lines").toStringList(), QStringList{"Хлеб: 1.5 кг"});
        QVERIFY(!card.contains("sum"));
        QVERIFY(card.value("canConfirm").toBool());
    }

    void lookupShowsProduct()
    {
        makeHome("warehouse");
        script.answers.insert("business/objects/o1/products/lookup?code=111", {{"product", kBread}});
        scanned = QString("111");
        // The code comes from the scanCode option, here "111".
        home->lookup();
        QTRY_VERIFY(top<ProductCodeDialog>());
        // The workspace stays busy while the code dialog is open and becomes free once the dialog
        // closes.
        QVERIFY(home->isBusy());
        ProductCodeDialog *dialog = top<ProductCodeDialog>();
        QCOMPARE(dialog->title(), QString("Хлеб"));
        // Stock 5000 milli shows as 5 pieces, and both prices are shown from their cents.
        QCOMPARE(dialog->lines(), (QStringList{"Остаток: 5 шт.", "Отпускная: 30.00 сом", "Закупочная: 20.00 сом"}));
        QCOMPARE(dialog->qrText(), QString("111"));
        dialog->close();
        QTRY_VERIFY(!home->isBusy());
        // A code that matches nothing ends in the banner.
        scanned = QString("nope");
        script.answers.remove("business/objects/o1/products/lookup?code=nope");
        // From here every request answers 404 product_not_found.
        client.fake->setHandler([](const RecordedRequest &) {
            return Answer::json(404, R"({"error":"product_not_found"})");
        });
        home->lookup();
        QTRY_COMPARE(home->error(), QString("Товар или код не найден в выбранном магазине."));
    }

    // "Импорт Excel" follows the stock operations for those who may import;
    // it opens the import page for the selected object, which is reloaded
    // once the page is closed.
    void importFromShopMenu_data()
    {
        // Each role either lists the import after its last stock operation item or, as with
        // viewer, not at all.
        QTest::addColumn<QString>("role");
        QTest::addColumn<QString>("before"); // the menu item above it; empty when it is absent
        QTest::newRow("owner") << "owner" << "Отгрузка";
        QTest::newRow("stock keeper") << "stock" << "Приход";
        QTest::newRow("cashier") << "cashier" << "Отгрузка";
        QTest::newRow("viewer") << "viewer" << "";
    }

    void importFromShopMenu()
    {
        QFETCH(QString, role);
        QFETCH(QString, before);
        makeHome("shop", role);
        QStringList items;
        for (const QVariant &item : home->shopMenu())
            items.append(item.toMap().value("text").toString());
        const qsizetype at = items.indexOf("Импорт Excel");
        // Without the item, openImport pushes nothing.
        if (before.isEmpty()) {
            QCOMPARE(at, qsizetype(-1));
            home->openImport();
            QCOMPARE(navigation->depth(), 0);
            return;
        }
        QVERIFY(at > 0);
        QCOMPARE(items.at(at - 1), before);

        client.fake->clearRequests();
        home->shopMenuAction("import");
        QTRY_VERIFY(top<ImportPage>());
        ImportPage *page = top<ImportPage>();
        QCOMPARE(page->header().value("objectLine").toString(), QString("Объект: Склад"));
        // A cashier's import page opens in shipment mode, every other role's in cards mode, and
        // opening it sends no request.
        QCOMPARE(page->mode(), role == "cashier" ? QString("shipment") : QString("cards"));
        QVERIFY(client.fake->requests().isEmpty());
        page->requestClose();
        QTRY_COMPARE(navigation->depth(), 0);
        // True once any request for the object's products has been recorded since the clear.
        const auto reloaded = [this] {
            for (const RecordedRequest &request : client.fake->requests()) {
                if (WorkspaceScript::target(request) == "business/objects/o1/products")
                    return true;
            }
            return false;
        };
        QTRY_VERIFY(reloaded() && !home->isBusy());
    }

    // The photo editor from the catalogue: at once for a new product, from
    // the product form (which takes the new photo, so a second opening
    // expects it) and from the sheet; the object reloads after each.
    void photoEditorFromCatalogue()
    {
        makeHome("shop");
        QJsonObject photographed = kBread;
        photographed["photo_id"] = "a7";
        photographed["photo_url"] = "media/products/p1/a7.jpg";
        // Creating a product answers with kBread, so the new product is p1.
        script.answers.insert("business/objects/o1/products", {{"product", kBread}, {"products", QJsonArray{kBread}}});
        // Attaching a photo answers with the record that now holds photo a7.
        script.answers.insert("feed/products/p1/photo", {{"product", photographed}});
        // Every upload is answered at once as a ready asset a7; any other request falls through to
        // the scripted answers.
        script.before = [](const RecordedRequest &request) -> std::optional<Answer> {
            if (!WorkspaceScript::target(request).startsWith("media/uploads"))
                return std::nullopt;
            return Answer::json(202, "{\"asset\":{\"id\":\"a7\",\"status\":\"ready\"}}");
        };
        // Reloads are counted from here as the growth in operations requests.
        const int loaded = WorkspaceScript::count(*client.fake, "business/objects/o1/operations");
        auto reloads = [this, loaded] { return WorkspaceScript::count(*client.fake, "business/objects/o1/operations") - loaded; };

        home->newProduct();
        QTRY_VERIFY(top<EditForm>());
        // Before the first save, the aside is only a hint and cannot be run.
        QCOMPARE(top<EditForm>()->asideText(), QString("После сохранения можно добавить основное фото."));
        QVERIFY(!top<EditForm>()->asideIsAction());
        top<EditForm>()->setText(fieldIndex(*top<EditForm>(), "name"), "Хлеб");
        top<EditForm>()->save();
        QTRY_VERIFY(top<ProductPhotoEditor>());
        ProductPhotoEditor *created = top<ProductPhotoEditor>();
        QCOMPARE(created->product().value("id").toString(), QString("p1"));
        QCOMPARE(created->product().value("object_id").toString(), QString("o1"));
        // Saving reloads once, and closing the editor reloads again.
        QTRY_COMPARE(reloads(), 1);
        created->cancel();
        QTRY_COMPARE(reloads(), 2);
        QTRY_COMPARE(navigation->depth(), 0);
        QTRY_VERIFY(!home->isBusy());

        home->editProduct(home->products()->records().first());
        QTRY_VERIFY(top<EditForm>());
        EditForm *form = top<EditForm>();
        QCOMPARE(form->asideText(), QString("Фото товара · загрузить / заменить"));
        QVERIFY(form->asideIsAction());
        form->runAside();
        QTRY_VERIFY(top<ProductPhotoEditor>());
        // The editor opens above the form, which stays underneath it.
        QCOMPARE(navigation->depth(), 2);
        ProductPhotoEditor *editor = top<ProductPhotoEditor>();
        // kBread has no photo yet, so the editor starts without photo_id.
        QVERIFY(!editor->product().contains("photo_id"));
        editor->choose();
        QTRY_VERIFY(editor->canSave());
        editor->save();
        // Saving pops only the editor and returns to the same form.
        QTRY_COMPARE(navigation->depth(), 1);
        QCOMPARE(top<EditForm>(), form);
        QTRY_COMPARE(reloads(), 3);
        const QList<RecordedRequest> attached = posts(*client.fake, "feed/products/p1/photo");
        QCOMPARE(attached.size(), 1);
        // The attach names the uploaded asset. expected_photo_id is null because the product had
        // no photo before.
        QCOMPARE(json(attached.first().body), (QJsonObject{{"media_id", "a7"}, {"expected_photo_id", QJsonValue::Null}}));
        QTRY_VERIFY(!home->isBusy());
        form->runAside();
        QTRY_VERIFY(top<ProductPhotoEditor>());
        // The form took the record returned by the attach, so a second opening starts from photo
        // a7.
        QCOMPARE(top<ProductPhotoEditor>()->product().value("photo_id").toString(), QString("a7"));
        top<ProductPhotoEditor>()->cancel();
        QTRY_COMPARE(reloads(), 4);
        form->cancel();
        QTRY_COMPARE(navigation->depth(), 0);
        QTRY_VERIFY(!home->isBusy());

        // The product sheet's "photo" action opens the same editor, and closing it reloads once
        // more.
        home->openOwnedProduct(home->products()->records().first());
        QTRY_VERIFY(top<ProductSheet>());
        top<ProductSheet>()->choose("photo");
        QTRY_VERIFY(top<ProductPhotoEditor>());
        top<ProductPhotoEditor>()->cancel();
        QTRY_COMPARE(reloads(), 5);
        QTRY_COMPARE(navigation->depth(), 0);
    }
};

// QTEST_MAIN provides main; the moc include builds the Q_OBJECT class declared in this source.
QTEST_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
