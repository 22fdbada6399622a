// The spreadsheet import page against the scripted fake service: what the
// role may do, the raw upload, per-row and bulk decisions, the gate on the
// final confirmation, the result, the template address and the page's picture.

#include "commerce/import_page.h"
#include "commerce/match_fields_dialog.h"
#include "core/edit_form.h"
#include "core/file_picker.h"
#include "scripted_picker.h"
#include "core/navigation.h"
#include "core/system_opener.h"

#include "client_fixture.h"
#include "coro_wait.h"
#include "view_harness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QtTest>

using namespace kovra;
using namespace kovra::test;

namespace {

// Stands in for the system opener: records each file and address it is asked to open and reports
// succeed instead of opening anything.
class RecordingOpener : public SystemOpener
{
public:
    bool openFile(const QString &path) override
    {
        files.append(path);
        return succeed;
    }
    bool openAddress(const QUrl &address) override
    {
        addresses.append(address);
        return succeed;
    }
    QStringList files;
    QList<QUrl> addresses;
    // Set to false to make both open calls report failure.
    bool succeed = true;
};

// Body that isn't a JSON object yields an empty object, so field reads then return empty values.
QJsonObject json(const QByteArray &body)
{
    return QJsonDocument::fromJson(body).object();
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A matched row the service proposes to update: purchase and sale prices changed.
const QJsonObject kTea{
    {"row", 2},
    {"values", QJsonObject{{"sku", "CHAI-001"}, {"name", "Чай чёрный «Иссык-Куль» 100 г"}, {"category", "Напитки/Чай"},
                           {"unit", "pcs"}, {"purchase_cents", 8500}, {"sale_cents", 12000},
                           {"barcode", "4870001234567"}, {"description", QJsonValue::Null}, {"quantity_milli", 24000}}},
    {"match", QJsonObject{{"name", "Чай чёрный «Иссык-Куль» 100 г"}, {"sku", "CHAI-001"}, {"unit", "pcs"},
                          {"stock_milli", 12000}, {"purchase_cents", 8000}, {"sale_cents", 11500},
                          {"barcode", "4870001234567"}, {"category", "Напитки/Чай"}}},
    {"name_matches", QJsonArray()},
    {"auto_sale_cents", 11990},
    {"action", "update"},
    {"selected_fields", QJsonArray{"purchase_cents", "sale_cents"}},
    {"errors", QJsonArray()}};

// A new product whose code belongs to another one; a similar name exists.
const QJsonObject kFlour{
    {"row", 3},
    {"values", QJsonObject{{"sku", "MUKA-5"}, {"name", "Мука высший сорт 5 кг"}, {"unit", "kg"}, {"sale_cents", 52000},
                           {"barcode", "4870009990001"}}},
    {"name_matches", QJsonArray{QJsonObject{{"name", "Мука высший сорт 2 кг"}}}},
    {"action", "create"},
    {"selected_fields", QJsonArray()},
    {"errors", QJsonArray{QJsonObject{{"column", "Штрихкод"}, {"message", "Код уже принадлежит другому товару."}}}}};

// No name in the file, matched by its code.
const QJsonObject kSugar{
    {"row", 4},
    {"values", QJsonObject{{"barcode", "4870005550002"}, {"quantity_milli", 40500}}},
    {"match", QJsonObject{{"name", "Сахар-песок"}, {"unit", "kg"}, {"stock_milli", 120250}}},
    {"name_matches", QJsonArray()},
    {"action", "skip"},
    {"selected_fields", QJsonArray()},
    {"errors", QJsonArray()}};

// Neither a name nor a match.
const QJsonObject kNameless{
    {"row", 5},
    {"values", QJsonObject{{"unit", "box"}, {"quantity_milli", 3000}}},
    {"name_matches", QJsonArray()},
    {"action", "pending"},
    {"selected_fields", QJsonArray()},
    {"errors", QJsonArray{QJsonObject{{"column", "Наименование"}, {"message", "Нужно наименование или совпадение по коду."}}}}};

// Builds an upload or check answer; row_count follows rows.size() and category_paths is always 2,
// so the header summary reads "Строк: N · Путей категорий: 2 · Замечаний: errorCount".
QJsonObject preview(const QJsonArray &rows, int errorCount, const QString &id = "imp-7")
{
    return {{"import_id", id}, {"row_count", rows.size()}, {"category_paths", 2}, {"error_count", errorCount}, {"rows", rows}};
}

// Four rows, two of which carry remarks (flour and the nameless row), so confirmation stays
// closed; kClean holds only tea and sugar and no remarks.
const QJsonObject kWithRemarks = preview({kTea, kFlour, kSugar, kNameless}, 2);
const QJsonObject kClean = preview({kTea, kSugar}, 0);

}

// Each test gets a fresh client, navigation, picker and opener from init(); the fake's handler
// returns uploadAnswer for uploads and pops importAnswers for check and confirm calls.
class TestImportPage : public QObject
{
    Q_OBJECT

    ClientFixture client;
    // Recreated in init() and destroyed in cleanup() after the page, which was handed its plain
    // pointer.
    std::unique_ptr<Navigation> navigation;
    ScriptedPicker picker;
    RecordingOpener opener;
    std::unique_ptr<ImportPage> page;
    QTemporaryDir folder;
    // Returned for every request to "inventory/import/upload", so a test swaps it before each
    // upload or reupload.
    Answer uploadAnswer;
    // Consumed front first, one per request; once empty, those requests get the 404 answer.
    QList<Answer> importAnswers; // answers to "inventory/imports/…", in order

    // The object id "o/1" holds a slash, which the upload target must carry percent-encoded as
    // o%2F1.
    void makePage(const QString &role)
    {
        ImportPage::Options options;
        options.navigation = navigation.get();
        options.picker = &picker;
        options.opener = &opener;
        page = std::make_unique<ImportPage>(
            client.api.get(), QVariantMap{{"id", "o/1"}, {"name", "Ковра Маркет"}, {"role", role}}, options);
    }

    // Writes a few fixed bytes, then resize() sets the file to exactly size bytes, padding with
    // zeros; returns an empty path if the file can't be opened.
    QString workbook(const QString &name, qint64 size)
    {
        const QString path = folder.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write("PK\x03\x04 workbook of the shop");
        file.resize(size);
        return path;
    }

    // Chooses a small workbook and waits for its preview.
    void uploadPreview(const QJsonObject &answer)
    {
        // The page reads the workbook from picker.next, so the path stays there for later reads of
        // the same file.
        uploadAnswer = Answer::json(200, compact(answer));
        picker.next = workbook("Товары Ковра.xlsx", 2048);
        QVERIFY(!waitVoid(page->runUpload()));
        QCOMPARE(page->error(), QString());
        QVERIFY(page->preview().has_value());
    }

    // Prefix match on the whole target, so "inventory/imports/" catches every import id and any
    // query.
    QList<RecordedRequest> requestsTo(const QString &prefix) const
    {
        QList<RecordedRequest> found;
        for (const RecordedRequest &request : client.fake->requests()) {
            if (request.target.startsWith("/kovra/api/" + prefix))
                found.append(request);
        }
        return found;
    }

    // Rows are found by their "key", the row number as text; an unknown key gives an empty map,
    // whose values compare as empty strings.
    QVariantMap card(const QString &key) const
    {
        for (const QVariantMap &card : page->rows()->records()) {
            if (card.value("key") == key)
                return card;
        }
        return {};
    }

    // Returns the state object of the topmost navigation entry, or null when the stack is empty or
    // the top is of another type.
    template<typename T>
    T *top()
    {
        if (navigation->depth() == 0)
            return nullptr;
        return qobject_cast<T *>(
            navigation->data(navigation->index(navigation->depth() - 1), Navigation::StateRole).value<QObject *>());
    }

    // Always reads row "2", the tea row; -1 when the label isn't offered in the current mode.
    int actionIndex(const QString &label) const
    {
        return int(card("2").value("actions").toStringList().indexOf(label));
    }

private slots:
    void initTestCase() { QVERIFY(folder.isValid()); }

    void init()
    {
        client.setUpClient();
        navigation = std::make_unique<Navigation>(nullptr);
        // Assigning fresh objects clears anything a previous test queued or recorded.
        picker = ScriptedPicker();
        opener = RecordingOpener();
        uploadAnswer = Answer::json(200, compact(kWithRemarks));
        importAnswers.clear();
        // Requests other than upload and imports, or imports with nothing queued, get 404
        // not_found, which makes an unexpected call show up as a failure.
        client.fake->setHandler([this](const RecordedRequest &request) {
            if (request.target.startsWith("/kovra/api/inventory/import/upload"))
                return uploadAnswer;
            if (request.target.startsWith("/kovra/api/inventory/imports/") && !importAnswers.isEmpty())
                return importAnswers.takeFirst();
            return Answer::json(404, R"({"error":"not_found"})");
        });
    }

    // The page goes first: it was given navigation's pointer and the client's API.
    void cleanup()
    {
        page.reset();
        navigation.reset();
        client.tearDownClient();
    }

    // What each role is offered: the modes, the start mode, the row actions
    // and the bulk buttons, in the mode the user picked.
    void offersByRole_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("modes");
        QTest::addColumn<QString>("startMode");
        QTest::addColumn<int>("pick"); // the mode chosen before the upload; -1 keeps the start mode
        QTest::addColumn<QStringList>("actions");
        QTest::addColumn<bool>("useBulk");
        QTest::addColumn<bool>("fieldsBulk");

        const QString cards = "Карточки без движения остатков";
        const QString receipt = "Приход — добавить количество";
        const QString shipment = "Расход — вычесть количество";
        const QString pending = "Выберите действие";
        const QString skip = "Не трогать / пропустить";
        const QString create = "Создать новый (только уникальные коды)";
        const QString update = "Обновить выбранные поля карточки";
        const QString use = "Использовать существующий для операции";

        // Owner in cards mode gets no "use existing" action and no use bulk; shipment drops
        // "create"; the cashier has only shipment and no fields bulk.
        QTest::newRow("owner, cards") << "owner" << QStringList{cards, receipt, shipment} << "cards" << -1
                                      << QStringList{pending, skip, create, update} << false << true;
        QTest::newRow("manager, receipt") << "manager" << QStringList{cards, receipt, shipment} << "cards" << 1
                                          << QStringList{pending, skip, create, update, use} << true << true;
        QTest::newRow("owner, shipment") << "owner" << QStringList{cards, receipt, shipment} << "cards" << 2
                                         << QStringList{pending, skip, update, use} << true << true;
        QTest::newRow("stock keeper") << "stock" << QStringList{cards, receipt} << "cards" << 1
                                      << QStringList{pending, skip, create, update, use} << true << true;
        QTest::newRow("cashier") << "cashier" << QStringList{shipment} << "shipment" << -1
                                 << QStringList{pending, skip, use} << true << false;
    }

    void offersByRole()
    {
        QFETCH(QString, role);
        QFETCH(QStringList, modes);
        QFETCH(QString, startMode);
        QFETCH(int, pick);
        QFETCH(QStringList, actions);
        QFETCH(bool, useBulk);
        QFETCH(bool, fieldsBulk);

        makePage(role);
        QCOMPARE(page->header().value("modeLabels").toStringList(), modes);
        QCOMPARE(page->mode(), startMode);
        // The header reports index 0 right after construction, whatever the role's start mode is.
        QCOMPARE(page->header().value("modeIndex").toInt(), 0);
        if (pick >= 0)
            page->selectMode(pick);
        uploadPreview(kWithRemarks);
        // The chosen mode goes to the service as the last query parameter of the upload.
        QVERIFY(requestsTo("inventory/import/upload").first().target.endsWith("&mode=" + page->mode()));
        QCOMPARE(card("2").value("actions").toStringList(), actions);
        QCOMPARE(page->header().value("showsUseBulk").toBool(), useBulk);
        QCOMPARE(page->header().value("showsFieldsBulk").toBool(), fieldsBulk);
        // An action the mode does not offer is ignored.
        page->bulk("use");
        // bulk("use") marks the actions as changed exactly when the mode offers it; in cards mode
        // it is ignored.
        QCOMPARE(page->actionsChanged(), useBulk);
    }

    // The workbook goes out unchanged with the object and mode; the preview
    // fills the header and the cards.
    void uploadSendsRawWorkbook()
    {
        makePage("owner");
        uploadPreview(kWithRemarks);
        QFile file(*picker.next);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // workbook() sized the file to 2048 bytes, and the request body must match it byte for
        // byte.
        QCOMPARE(bytes.size(), 2048);

        QCOMPARE(picker.offered.size(), 1);
        // offered keeps one list of filters per dialog opened; only the .xlsx filter is expected.
        QCOMPARE(picker.offered.first().first().nameFilter(), QString("Excel .xlsx (*.xlsx)"));
        QCOMPARE(picker.offered.first().first().contentTypes, QStringList{"org.openxmlformats.spreadsheetml.sheet"});
        const QList<RecordedRequest> uploads = requestsTo("inventory/import/upload");
        QCOMPARE(uploads.size(), 1);
        QCOMPARE(uploads.first().method, QByteArray("POST"));
        // The object id is percent-encoded and the start mode "cards" is sent.
        QCOMPARE(uploads.first().target, QString("/kovra/api/inventory/import/upload?object_id=o%2F1&mode=cards"));
        QCOMPARE(uploads.first().body, bytes);
        QCOMPARE(uploads.first().header("content-type"),
                 QByteArray("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"));

        const QVariantMap header = page->header();
        QCOMPARE(header.value("objectLine").toString(), QString("Объект: Ковра Маркет"));
        QCOMPARE(header.value("fileLine").toString(), QString("Файл: Товары Ковра.xlsx"));
        QCOMPARE(header.value("summary").toString(), QString("Строк: 4 · Путей категорий: 2 · Замечаний: 2"));
        QCOMPARE(page->rows()->count(), 4);

        // Nothing chosen in the dialog: nothing changes, nothing is sent.
        picker.next.reset();
        QVERIFY(!waitVoid(page->runUpload()));
        QCOMPARE(requestsTo("inventory/import/upload").size(), 1);
        QCOMPARE(page->rows()->count(), 4);
    }

    // A workbook above 4 MiB is refused before anything is read or sent.
    void sizeLimit_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("refused");
        // 4 MiB is 4'194'304 bytes; the limit is inclusive, so one byte more is refused.
        QTest::newRow("exactly 4 MiB") << qint64(4'194'304) << false;
        QTest::newRow("one byte more") << qint64(4'194'305) << true;
    }

    void sizeLimit()
    {
        QFETCH(qint64, size);
        QFETCH(bool, refused);
        makePage("owner");
        picker.next = workbook("Большой.xlsx", size);
        QVERIFY(!waitVoid(page->runUpload()));
        const QList<RecordedRequest> uploads = requestsTo("inventory/import/upload");
        if (refused) {
            QCOMPARE(page->error(), QString("Файл должен быть не больше 4 МБ."));
            QVERIFY(uploads.isEmpty());
            // A refused file is not kept, so no file line is shown and a reupload has nothing to
            // send.
            QVERIFY(!page->holdsFile());
            QCOMPARE(page->header().value("fileLine").toString(), QString());
        } else {
            QCOMPARE(page->error(), QString());
            QCOMPARE(uploads.size(), 1);
            QCOMPARE(uploads.first().body.size(), size);
        }
    }

    // Each card's texts: title fallbacks, codes, match or similar name, the
    // automatic price, the quantity and the remarks.
    void rowCards_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QStringList>("texts"); // title, codes, match line, auto price, quantity line
        QTest::addColumn<QStringList>("errors");

        // 24000 milli is 24, stock 12000 is 12 "шт." for unit pcs, and auto_sale_cents 11990 shows
        // as 119.90 сом with the manual-price warning.
        QTest::newRow("name from the file")
            << "2"
            << QStringList{"Строка 2: Чай чёрный «Иссык-Куль» 100 г", "Артикул: CHAI-001 · Код: 4870001234567",
                           "Совпадение: Чай чёрный «Иссык-Куль» 100 г · Остаток: 12 шт.",
                           "Автоцена после прихода: 119.90 сом. Явный выбор обновления продажной цены переключит "
                           "товар на ручную цену.",
                           "Количество для операции: 24"}
            << QStringList();
        // No match, so the match line is the similar-name notice; no auto price and no
        // quantity_milli leave those texts empty.
        QTest::newRow("similar name only")
            << "3"
            << QStringList{"Строка 3: Мука высший сорт 5 кг", "Артикул: MUKA-5 · Код: 4870009990001",
                           "Есть похожее название. Оно не объединяет товары автоматически.", "", ""}
            << QStringList{"Штрихкод: Код уже принадлежит другому товару."};
        // The title falls back to the match's name; 40500 milli is 40.5 and stock 120250 milli is
        // 120.25 "кг"; a missing sku shows as "—".
        QTest::newRow("name from the match")
            << "4"
            << QStringList{"Строка 4: Сахар-песок", "Артикул: — · Код: 4870005550002",
                           "Совпадение: Сахар-песок · Остаток: 120.25 кг", "", "Количество для операции: 40.5"}
            << QStringList();
        // With neither a name nor a match, the title becomes "Без наименования" and both codes
        // show "—".
        QTest::newRow("neither")
            << "5" << QStringList{"Строка 5: Без наименования", "Артикул: — · Код: —", "", "", "Количество для операции: 3"}
            << QStringList{"Наименование: Нужно наименование или совпадение по коду."};
    }

    void rowCards()
    {
        QFETCH(QString, key);
        QFETCH(QStringList, texts);
        QFETCH(QStringList, errors);
        makePage("owner");
        uploadPreview(kWithRemarks);
        const QVariantMap shown = card(key);
        QCOMPARE((QStringList{shown.value("title").toString(), shown.value("codes").toString(),
                              shown.value("matchLine").toString(), shown.value("autoPrice").toString(),
                              shown.value("quantityLine").toString()}),
                 texts);
        QCOMPARE(shown.value("errors").toStringList(), errors);
    }

    // "было / станет": tick boxes while the row updates (purchase price only
    // for those who may see it), plain lines otherwise.
    void fieldLines_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<QStringList>("keys");
        // The order follows a fixed field list, not the file; description is null in the tea row
        // and quantity_milli is never a card field.
        QTest::newRow("owner sees purchase prices")
            << "owner" << QStringList{"sku", "name", "category", "unit", "purchase_cents", "sale_cents", "barcode"};
        QTest::newRow("cashier does not")
            << "cashier" << QStringList{"sku", "name", "category", "unit", "sale_cents", "barcode"};
    }

    void fieldLines()
    {
        QFETCH(QString, role);
        QFETCH(QStringList, keys);
        makePage(role);
        uploadPreview(kWithRemarks);
        const QVariantList fields = card("2").value("fields").toList();
        QStringList shownKeys;
        for (const QVariant &field : fields)
            shownKeys.append(field.toMap().value("key").toString());
        QCOMPARE(shownKeys, keys);
        QVERIFY(card("2").value("updating").toBool());
        for (const QVariant &field : fields) {
            const QVariantMap line = field.toMap();
            const QString key = line.value("key").toString();
            // Only the service's selected_fields for tea start ticked.
            QCOMPARE(line.value("checked").toBool(), key == "purchase_cents" || key == "sale_cents");
            if (key == "sale_cents")
                QCOMPARE(line.value("subtitle").toString(), QString("115.00 сом → 120.00 сом"));
            if (key == "unit")
                QCOMPARE(line.value("text").toString(), QString("Единица: шт."));
        }
        // Nobody ticks a field that is not shown to them.
        page->tickField("2", "purchase_cents", false);
        QCOMPARE(page->actionsChanged(), role == "owner");
    }

    // Changing a row's decision closes the confirmation until the service
    // has checked it; the check sends every row and keeps the choices.
    void changedActionsNeedACheck()
    {
        makePage("owner");
        uploadPreview(kClean);
        // kClean has no remarks and no changes yet, so it can be confirmed right after the upload.
        QVERIFY(page->canConfirm());
        QCOMPARE(page->header().value("changedLine").toString(), QString());

        page->chooseAction("2", actionIndex("Не трогать / пропустить"));
        QVERIFY(page->actionsChanged());
        QVERIFY(!page->canConfirm());
        QCOMPARE(page->header().value("changedLine").toString(),
                 QString("Действия изменились. Нажмите «Проверить выбранные действия»."));
        QCOMPARE(card("2").value("actionLabel").toString(), QString("Не трогать / пропустить"));
        // Confirming now is refused without a request.
        QVERIFY(!waitVoid(page->runConfirm()));
        QVERIFY(requestsTo("inventory/imports/").isEmpty());

        importAnswers.append(Answer::json(200, compact(kClean)));
        QVERIFY(!waitVoid(page->runCheck()));
        const QList<RecordedRequest> checks = requestsTo("inventory/imports/");
        QCOMPARE(checks.size(), 1);
        QCOMPARE(checks.first().target, QString("/kovra/api/inventory/imports/imp-7"));
        const QJsonObject body = json(checks.first().body);
        QCOMPARE(body.value("action").toString(), QString("preview"));
        // Rows 2 and 4 are both sent: row 2 keeps its proposed fields even when skipped, row 4
        // goes with the service's own proposal, and identifiers are empty when none were
        // corrected.
        QCOMPARE(body.value("choices").toObject(),
                 (QJsonObject{{"2", QJsonObject{{"action", "skip"}, {"fields", QJsonArray{"purchase_cents", "sale_cents"}},
                                                {"identifiers", QJsonObject()}}},
                              {"4", QJsonObject{{"action", "skip"}, {"fields", QJsonArray()}, {"identifiers", QJsonObject()}}}}));
        // A successful check clears the changed flag while the choices made stay in place.
        QVERIFY(!page->actionsChanged());
        QVERIFY(page->canConfirm());
        QCOMPARE(page->choices().value("2").action, QString("skip"));

        // Ticking fields in update mode: a new list each time, in tick order.
        page->chooseAction("2", actionIndex("Обновить выбранные поля карточки"));
        page->tickField("2", "purchase_cents", false);
        page->tickField("2", "name", true);
        // Fields start from the service's proposal [purchase_cents, sale_cents]; unticking drops
        // purchase_cents and ticking appends name.
        QCOMPARE(page->choices().value("2").fields, (QStringList{"sale_cents", "name"}));
        QVERIFY(!page->canConfirm());
    }

    // Remarks keep the confirmation closed, whatever the user does.
    void remarksKeepConfirmClosed()
    {
        makePage("owner");
        uploadPreview(kWithRemarks);
        QVERIFY(!page->canConfirm());
        QVERIFY(!page->header().value("canConfirm").toBool());
        // The check answer still has one remark, so the check clears the changed flag yet
        // confirmation stays closed.
        importAnswers.append(Answer::json(200, compact(preview({kTea, kFlour}, 1))));
        QVERIFY(!waitVoid(page->runCheck()));
        QCOMPARE(page->header().value("summary").toString(), QString("Строк: 2 · Путей категорий: 2 · Замечаний: 1"));
        QVERIFY(!page->actionsChanged());
        QVERIFY(!page->canConfirm());
        QVERIFY(!waitVoid(page->runConfirm()));
        // Only the check went out; the refused confirmation sent nothing.
        QCOMPARE(requestsTo("inventory/imports/").size(), 1);
    }

    // Bulk decisions touch matched rows only; choosing fields may be
    // cancelled without a trace, and the fields come in the order ticked.
    void bulkDecisions()
    {
        makePage("owner");
        uploadPreview(kWithRemarks);

        page->bulk("update");
        QTRY_VERIFY(top<MatchFieldsDialog>());
        MatchFieldsDialog *dialog = top<MatchFieldsDialog>();
        // The dialog lists nine fields, none ticked at first.
        QCOMPARE(dialog->fields().size(), 9);
        QVERIFY(!dialog->fields().first().toMap().value("checked").toBool());
        dialog->tick("sale_cents", true);
        dialog->cancel();
        QTRY_COMPARE(navigation->depth(), 0);
        // Cancelling leaves no choice and the service's proposal for row 2 is still shown.
        QVERIFY(page->choices().isEmpty());
        QVERIFY(!page->actionsChanged());
        QCOMPARE(card("2").value("actionLabel").toString(), QString("Обновить выбранные поля карточки"));

        page->bulk("update");
        QTRY_VERIFY(top<MatchFieldsDialog>());
        dialog = top<MatchFieldsDialog>();
        dialog->tick("sale_cents", true);
        dialog->tick("name", true);
        // Unticking and ticking sale_cents again moves it after name, so the list ends as name,
        // sale_cents, unit.
        dialog->tick("sale_cents", false);
        dialog->tick("sale_cents", true);
        dialog->tick("unit", true);
        dialog->choose();
        QTRY_VERIFY(page->actionsChanged());
        QCOMPARE(navigation->depth(), 0);
        const QStringList ticked{"name", "sale_cents", "unit"};
        // Rows 2 and 4 carry a "match", so only they take the bulk decision.
        for (const char *matched : {"2", "4"}) {
            QCOMPARE(page->choices().value(matched).action, QString("update"));
            QCOMPARE(page->choices().value(matched).fields, ticked);
        }
        // Rows without a match keep the service's proposal.
        QVERIFY(!page->choices().contains("3"));
        QVERIFY(!page->choices().contains("5"));
        QCOMPARE(card("3").value("actionLabel").toString(), QString("Создать новый (только уникальные коды)"));

        page->bulk("skip");
        for (const char *matched : {"2", "4"}) {
            QCOMPARE(page->choices().value(matched).action, QString("skip"));
            // Skipping clears the fields a previous update chose.
            QVERIFY(page->choices().value(matched).fields.isEmpty());
        }
        QVERIFY(!page->choices().contains("3"));
    }

    // The identifier dialog starts from the file, then from the corrections;
    // cancelling it changes nothing.
    void correctedIdentifiers()
    {
        makePage("owner");
        uploadPreview(kWithRemarks);
        page->identifiers("3");
        QTRY_VERIFY(top<EditForm>());
        EditForm *form = top<EditForm>();
        QCOMPARE(form->title(), QString("Исправить идентификаторы · строка 3"));
        // Field 0 is the sku and field 1 the barcode, both read from the row's values.
        QCOMPARE(form->text(0), QString("MUKA-5"));
        QCOMPARE(form->text(1), QString("4870009990001"));
        form->setText(1, "4870009990018");
        form->save();
        QTRY_COMPARE(navigation->depth(), 0);
        // Both identifiers are stored, the untouched sku included, while the action stays the
        // proposed "create".
        QCOMPARE(page->choices().value("3").identifiers,
                 (QVariantMap{{"sku", "MUKA-5"}, {"barcode", "4870009990018"}}));
        QCOMPARE(page->choices().value("3").action, QString("create"));
        QVERIFY(page->actionsChanged());

        page->identifiers("3");
        QTRY_VERIFY(top<EditForm>());
        // Reopening starts from the saved correction rather than the file.
        QCOMPARE(top<EditForm>()->text(1), QString("4870009990018"));
        top<EditForm>()->setText(0, "другое");
        top<EditForm>()->cancel();
        QTRY_COMPARE(navigation->depth(), 0);
        // The sku typed before cancel was discarded.
        QCOMPARE(page->choices().value("3").identifiers.value("sku").toString(), QString("MUKA-5"));

        // A row with no codes in the file starts empty.
        page->identifiers("5");
        QTRY_VERIFY(top<EditForm>());
        QCOMPARE(top<EditForm>()->text(0), QString());
        QCOMPARE(top<EditForm>()->text(1), QString());
        top<EditForm>()->cancel();
        QTRY_COMPARE(navigation->depth(), 0);
    }

    // Another mode drops the preview and the choices; the file stays named.
    void modeChangeKeepsTheFile()
    {
        makePage("owner");
        uploadPreview(kWithRemarks);
        page->chooseAction("2", actionIndex("Не трогать / пропустить"));
        // Expands row 2 before the mode change; the expansion must not keep the old preview alive.
        page->toggleFields("2");
        // Index 1 is "receipt" in the owner's mode list.
        page->selectMode(1);
        QCOMPARE(page->mode(), QString("receipt"));
        QVERIFY(!page->preview().has_value());
        QVERIFY(page->choices().isEmpty());
        QCOMPARE(page->rows()->count(), 0);
        QVERIFY(!page->header().value("hasPreview").toBool());
        QCOMPARE(page->header().value("fileLine").toString(), QString("Файл: Товары Ковра.xlsx"));
        QVERIFY(page->holdsFile());
        // Nothing to check or confirm without a preview.
        QVERIFY(!waitVoid(page->runCheck()));
        QVERIFY(requestsTo("inventory/imports/").isEmpty());
    }

    // A confirmation either applies (the result card) or answers with a new
    // preview that keeps the user's choices.
    void confirmOutcome_data()
    {
        QTest::addColumn<QJsonObject>("answer");
        QTest::addColumn<QStringList>("resultLines"); // empty: a new preview
        QTest::addColumn<QString>("note");

        // With operation_id the note points to the object's history; cardsOnly drops the id and
        // sets received to 0, and the note says stock did not change.
        const QJsonObject applied{{"applied", true}, {"created", 3}, {"updated", 5}, {"skipped", 1},
                                  {"received", 8}, {"shipped", 0}, {"operation_id", "op-41"}};
        QJsonObject cardsOnly = applied;
        cardsOnly.remove("operation_id");
        cardsOnly["received"] = 0;
        const QStringList lines{"Создано: 3", "Обновлено: 5", "Пропущено: 1", "Строк прихода: 8", "Строк расхода: 0"};
        QTest::newRow("applied with a document")
            << applied << lines << "Создан подтверждённый документ. Смотрите историю объекта.";
        QTest::newRow("applied, stock unchanged")
            << cardsOnly
            << QStringList{"Создано: 3", "Обновлено: 5", "Пропущено: 1", "Строк прихода: 0", "Строк расхода: 0"}
            << "Остатки не менялись.";
        // Not applied: the answer is itself a preview under "imp-8" with one remark.
        QTest::newRow("not applied: a new preview") << preview({kTea, kSugar}, 1, "imp-8") << QStringList() << "";
    }

    void confirmOutcome()
    {
        QFETCH(QJsonObject, answer);
        QFETCH(QStringList, resultLines);
        QFETCH(QString, note);
        makePage("owner");
        uploadPreview(kClean);
        // A changed action is checked first, since confirming with unchecked changes is refused.
        page->chooseAction("2", actionIndex("Не трогать / пропустить"));
        importAnswers.append(Answer::json(200, compact(kClean)));
        QVERIFY(!waitVoid(page->runCheck()));
        importAnswers.append(Answer::json(200, compact(answer)));
        QVERIFY(!waitVoid(page->runConfirm()));
        const QList<RecordedRequest> sent = requestsTo("inventory/imports/");
        QCOMPARE(json(sent.last().body).value("action").toString(), QString("confirm"));
        QCOMPARE(json(sent.last().body).value("choices").toObject().value("2").toObject().value("action").toString(),
                 QString("skip"));

        const QVariantMap header = page->header();
        if (resultLines.isEmpty()) {
            QVERIFY(!header.value("hasResult").toBool());
            QVERIFY(header.value("hasPreview").toBool());
            QCOMPARE(page->preview()->value("import_id").toString(), QString("imp-8"));
            QCOMPARE(page->choices().value("2").action, QString("skip"));
            QVERIFY(!page->actionsChanged());
            // The new preview carries a remark, so it cannot be confirmed even though the choices
            // are kept and checked.
            QVERIFY(!page->canConfirm());
            QCOMPARE(page->rows()->count(), 2);
            return;
        }
        QVERIFY(header.value("hasResult").toBool());
        QVERIFY(!header.value("hasPreview").toBool());
        QCOMPARE(header.value("resultLines").toStringList(), resultLines);
        QCOMPARE(header.value("resultNote").toString(), note);
        QCOMPARE(page->rows()->count(), 0);
        // Modes are locked while a result is shown: selectMode(1) is ignored and the mode stays
        // "cards".
        QVERIFY(!header.value("modesEnabled").toBool());
        page->selectMode(1);
        QCOMPARE(page->mode(), QString("cards"));

        // startOver drops the result, preview, choices and file, and unlocks the modes.
        page->startOver();
        QVERIFY(!page->result() && !page->preview() && !page->holdsFile());
        QVERIFY(page->choices().isEmpty());
        QCOMPARE(page->header().value("fileLine").toString(), QString());
        QVERIFY(page->header().value("modesEnabled").toBool());
    }

    // Failed calls show their message and keep the preview, the choices and
    // the file; a stale import is started again by a new upload.
    void failuresKeepWork()
    {
        makePage("owner");
        uploadPreview(kWithRemarks);
        page->chooseAction("2", actionIndex("Не трогать / пропустить"));

        // A stale preview maps to its own message; the choices stay unchecked, so actionsChanged
        // remains true.
        importAnswers.append(Answer::json(409, R"({"error":"import_preview_stale"})"));
        QVERIFY(!waitVoid(page->runCheck()));
        QCOMPARE(page->error(), QString("Данные объекта изменились. Обновите предпросмотр и проверьте действия заново."));
        QVERIFY(!page->isBusy());
        QCOMPARE(page->preview()->value("import_id").toString(), QString("imp-7"));
        QCOMPARE(page->choices().value("2").action, QString("skip"));
        QVERIFY(page->actionsChanged());

        // runReupload resends the file already held; the 429 keeps the four rows and the choices.
        uploadAnswer = Answer::json(429, R"({"error":"import_hourly_limit"})");
        QVERIFY(!waitVoid(page->runReupload()));
        QCOMPARE(page->error(), QString("Лимит: 12 загрузок Excel в час. Повторите позже."));
        QCOMPARE(page->rows()->count(), 4);
        QCOMPARE(page->choices().value("2").action, QString("skip"));

        // An answer that is no preview at all changes nothing either.
        uploadAnswer = Answer::json(200, R"({"import_id":"imp-9","rows":"none"})");
        QVERIFY(!waitVoid(page->runReupload()));
        QCOMPARE(page->error(), QString("Не удалось выполнить действие. Повторите позже."));
        QCOMPARE(page->preview()->value("import_id").toString(), QString("imp-7"));

        // A valid reupload replaces the preview and drops choices made against the old one.
        uploadAnswer = Answer::json(200, compact(preview({kTea}, 0, "imp-9")));
        QVERIFY(!waitVoid(page->runReupload()));
        QCOMPARE(page->error(), QString());
        QCOMPARE(page->preview()->value("import_id").toString(), QString("imp-9"));
        QVERIFY(page->choices().isEmpty());
        QVERIFY(!page->actionsChanged());
        // One upload plus three reuploads, all with the same bytes as the first.
        QCOMPARE(requestsTo("inventory/import/upload").size(), 4);
        QCOMPARE(requestsTo("inventory/import/upload").last().body, requestsTo("inventory/import/upload").first().body);

        // Another file whose upload fails leaves no preview of the old file
        // under the new file's name.
        uploadAnswer = Answer::json(400, R"({"error":"xlsx_headers_mismatch"})");
        picker.next = workbook("Остатки.xlsx", 1024);
        QVERIFY(!waitVoid(page->runUpload()));
        QCOMPARE(page->error(), QString("Заголовки отличаются от шаблона. Скачайте актуальный шаблон."));
        QCOMPARE(page->header().value("fileLine").toString(), QString("Файл: Остатки.xlsx"));
        QVERIFY(!page->preview().has_value());
        QCOMPARE(page->rows()->count(), 0);
    }

    // importValue formats one value: cents as two decimals with "сом", milli units divided by
    // 1000, known unit codes by label, absent or null as "—" and anything else as text.
    void valueTexts_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("shown");
        // 150050 cents shows as 1500.50 сом and 1500 milli as 1.5.
        QTest::newRow("sale price") << "sale_cents" << QVariant(qlonglong(150050)) << "1500.50 сом";
        QTest::newRow("purchase price, whole") << "purchase_cents" << QVariant(qlonglong(8000)) << "80.00 сом";
        QTest::newRow("unit with a label") << "unit" << QVariant("kg") << "кг";
        QTest::newRow("unit without one") << "unit" << QVariant("box") << "box";
        QTest::newRow("quantity") << "quantity_milli" << QVariant(qlonglong(1500)) << "1.5";
        QTest::newRow("text") << "tags" << QVariant("чай, листовой") << "чай, листовой";
        QTest::newRow("absent") << "name" << QVariant() << "—";
        QTest::newRow("null") << "sale_cents" << QVariant::fromValue(nullptr) << "—";
        QTest::newRow("price that is no number") << "sale_cents" << QVariant("договорная") << "договорная";
    }

    void valueTexts()
    {
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QString, shown);
        QCOMPARE(importValue(key, value), shown);
    }

    // The template opens in the browser at the service host's download area.
    void templateAddress()
    {
        // The cashier, who has only shipment mode, may still open the template; its address is
        // built from the service's origin.
        makePage("cashier");
        page->downloadTemplate();
        QCOMPARE(opener.addresses, QList<QUrl>{QUrl(client.fake->origin() + "/downloads/kovra/Kovra-template.xlsx")});
        QCOMPARE(page->error(), QString());
        // When the opener fails, the error begins with the browser message, and in both cases no
        // request reaches the service.
        opener.succeed = false;
        page->downloadTemplate();
        QVERIFY(page->error().startsWith("Не удалось открыть браузер."));
        QVERIFY(client.fake->requests().isEmpty());
    }

    // The page's pictures: the preview with remarks and an expanded matched
    // row with its tick boxes, then the result card.
    void screen()
    {
        // The view is loaded on the same page object, so its texts come from the page's state.
        makePage("owner");
        uploadPreview(kWithRemarks);
        page->toggleFields("2");
        ViewHarness harness;
        QVERIFY2(harness.load(Navigation::viewSource(&ImportPage::staticMetaObject),
                              {{QStringLiteral("viewState"), QVariant::fromValue(page.get())}}),
                 qPrintable(harness.errors()));
        for (const QString &shown :
             QStringList{"Импорт товаров Excel", "Объект: Ковра Маркет", "Файл: Товары Ковра.xlsx",
                         "Строк: 4 · Путей категорий: 2 · Замечаний: 2", "Совпадения: пропустить",
                         "Совпадения: выбрать поля", "Подтвердить весь импорт", "Строка 2: Чай чёрный «Иссык-Куль» 100 г",
                         "Закупочная цена", "80.00 сом → 85.00 сом"})
            QVERIFY2(harness.showsText(shown), qPrintable(shown));
        // The owner in cards mode has no use bulk button.
        QVERIFY(!harness.showsText("Совпадения: использовать"));
        QVERIFY(ViewHarness::save(harness.grab(), QStringLiteral("import-preview")));
        // Further down: the matched row's tick boxes and the remarks in red.
        auto *list = harness.root()->findChild<QQuickItem *>("importRows");
        QVERIFY(list);
        // Scrolls the row list 700 further down to bring the flour row's remark into view.
        list->setProperty("contentY", list->property("contentY").toReal() + 700);
        QTRY_VERIFY(harness.showsText("Штрихкод: Код уже принадлежит другому товару."));
        QVERIFY(ViewHarness::save(harness.grab(), QStringLiteral("import-preview-rows")));

        page->chooseAction("2", actionIndex("Не трогать / пропустить"));
        QTRY_VERIFY(harness.showsText("Действия изменились. Нажмите «Проверить выбранные действия»."));
        // Row 2 stays expanded after its action changes and still shows its unit line.
        QTRY_VERIFY(harness.showsText("Единица: шт."));

        importAnswers.append(Answer::json(200, compact(kClean)));
        QVERIFY(!waitVoid(page->runCheck()));
        // No operation_id and received 0, so the result note says stock did not change.
        importAnswers.append(Answer::json(200, R"({"applied":true,"created":1,"updated":1,"skipped":0,"received":0,"shipped":0})"));
        QVERIFY(!waitVoid(page->runConfirm()));
        QTRY_VERIFY(harness.showsText("Импорт проведён"));
        for (const QString &shown : QStringList{"Начать новый импорт", "Создано: 1", "Остатки не менялись."})
            QVERIFY2(harness.showsText(shown), qPrintable(shown));
        QVERIFY(!harness.showsText("Подтвердить весь импорт"));
        QVERIFY(ViewHarness::save(harness.grab(), QStringLiteral("import-result")));
    }

    void fieldsDialogScreen()
    {
        // The dialog is built alone, not through the page, and owned by the unique_ptr; one field
        // is ticked so the picture shows a checked box.
        auto *dialog = new MatchFieldsDialog();
        std::unique_ptr<MatchFieldsDialog> owner(dialog);
        dialog->tick("sale_cents", true);
        ViewHarness harness;
        QVERIFY2(harness.load(Navigation::viewSource(&MatchFieldsDialog::staticMetaObject),
                              {{QStringLiteral("viewState"), QVariant::fromValue(dialog)}}),
                 qPrintable(harness.errors()));
        QTRY_VERIFY(harness.showsText("Поля для обновления совпадений"));
        QVERIFY(harness.showsText("Изменятся только выбранные непустые значения. Проверьте было / станет перед проведением."));
        QVERIFY(harness.showsText("Продажная цена"));
        QVERIFY(ViewHarness::save(harness.grab(), QStringLiteral("import-fields-dialog")));
    }
};

QTEST_MAIN(TestImportPage)
#include "tst_import_page.moc"
