// Spreadsheet import through the route table with the service's own store,
// on a clock the test moves: the preview's matching and proposals, who may
// import what, one confirmation that applies everything in one transaction
// (and again after a lost answer, without a second effect), stale, expired
// and foreign imports, a shipment that ran short rolled back whole, and the
// hourly allowance. Then the real program: the template it offers filled in
// and imported, and a file over the limit refused from the head.

#include "auth/accounts.h"
#include "auth/sessions.h"
#include "catalogue/catalogue_store.h"
#include "db/database.h"
#include "db/schema.h"
#include "http/api_router.h"
#include "import/import_api.h"
#include "objects/object_names.h"
#include "objects/objects_store.h"
#include "pricing/pricing_store.h"
#include "service_context.h"
#include "service_process.h"
#include "workbook_files.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

using namespace kovra::service;
using namespace kovra::servicetest;
using namespace Qt::StringLiterals;

namespace {

// Milliseconds in a minute, in the same unit as the clock that m_now feeds to the service. Tests
// move time by adding multiples of it.
constexpr qint64 kMinute = 60 * 1000;

// Scans the whole rows array for the entry whose "row" equals number. Rows are numbered as sheet
// rows, so the first data line under the header is 2. Returns an empty object when no row carries
// the number, so a missing row shows up as failed comparisons rather than a crash.
QJsonObject rowOf(const QJsonObject &preview, int number)
{
    for (const QJsonValue &row : preview.value(u"rows"_s).toArray()) {
        if (row[u"row"_s].toInt() == number)
            return row.toObject();
    }
    return {};
}

// Collects the column names of a row's errors in the order the reply lists them. Tests compare
// whole lists, so order and count both matter. An empty row object gives an empty list.
QStringList errorColumns(const QJsonObject &row)
{
    QStringList columns;
    for (const QJsonValue &error : row.value(u"errors"_s).toArray())
        columns.append(error[u"column"_s].toString());
    return columns;
}

// Builds one row's choice as the decision route reads it: an action, the card fields to change,
// and identifiers that replace the file's own. Empty fields and identifiers are still sent, as an
// empty array and an empty object.
QJsonObject choice(const QString &action, const QStringList &fields = {}, const QJsonObject &identifiers = {})
{
    return {{u"action"_s, action}, {u"fields"_s, QJsonArray::fromStringList(fields)}, {u"identifiers"_s, identifiers}};
}

// Wraps the per-row choices, keyed by the row number written as a string, under the top-level
// action. In the well-formed cases here that action is preview or confirm.
QJsonObject body(const QString &action, const QJsonObject &choices = {})
{
    return {{u"action"_s, action}, {u"choices"_s, choices}};
}

} // namespace

// Drives the import routes in process against one database shared by every test. Each test makes
// its own shop, so products and operations left by earlier tests never match.
class ServiceImportTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // The temporary directory, declared before it, holds the database file. Members are destroyed
    // in reverse order, so the directory outlives the database, and the database outlives the
    // sessions, context, router and import API that refer to it.
    std::unique_ptr<Database> m_db;
    std::unique_ptr<Sessions> m_sessions;
    std::unique_ptr<ServiceContext> m_context;
    std::unique_ptr<ApiRouter> m_router;
    std::unique_ptr<import::ImportApi> m_import;
    // The service's current time in milliseconds, read through the clock given to ServiceContext.
    // It starts at a fixed value and only moves forward, by init and by the tests themselves.
    qint64 m_now = 1'700'000'000'000;
    // Keyed by the short account name; the value is the whole Authorization header value.
    QHash<QString, QByteArray> m_tokens;  // "Bearer ..." by account name
    QHash<QString, QString> m_accountIds; // by account name
    // One counter shared by shop names and upload file names, so no call reuses a name an earlier
    // call took.
    int m_serial = 0;

    // Inserts an account whose login is the name plus a local mail domain, opens a session for it,
    // and remembers its id and bearer value. newShop reads these ids, so every account must exist
    // before any shop is made.
    void addAccount(const QString &name)
    {
        const QString id = insertAccount(*m_db, name + u"@kovra.local"_s, Channel::Email, u"x"_s, false);
        m_accountIds.insert(name, id);
        m_tokens.insert(name, "Bearer " + m_sessions->open(id).toLatin1());
    }

    // A shop of its own for each test, with its whole staff.
    QString newShop()
    {
        ObjectFields fields;
        // The serial gives every shop a distinct name, since all shops live in the same database.
        fields.name = *kovra::service::objectName(u"Лавка %1"_s.arg(++m_serial));
        fields.kind = u"shop"_s;
        // The owner account creates the shop. The four staff accounts then join with one role
        // each; outsider stays out, which the rights table relies on for its 404.
        const QString shop = insertObject(*m_db, fields, m_accountIds.value(u"owner"_s), m_now);
        const QList<std::pair<QString, Role>> staff = {{u"manager"_s, Role::Manager}, {u"stock"_s, Role::Stock},
                                                       {u"cashier"_s, Role::Cashier}, {u"viewer"_s, Role::Viewer}};
        for (const auto &[name, role] : staff)
            addMember(*m_db, shop, m_accountIds.value(name), role, m_now);
        return shop;
    }

    // Inserts a card straight into the store, not through the API. Prices are in cents, so the
    // defaults are 100.00 purchase and 150.00 sale, in pcs.
    QString addProduct(const QString &shop, const QString &name, const QString &sku, const QStringList &codes,
                       qint64 purchase = 10000, qint64 sale = 15000, const QString &unit = u"pcs"_s)
    {
        ProductFields fields;
        fields.name = name;
        fields.sku = sku;
        fields.codes = codes;
        fields.purchaseCents = purchase;
        fields.saleCents = sale;
        fields.unit = unit;
        return insertProduct(*m_db, shop, fields, m_now);
    }

    // Records and confirms one stock operation inside a single transaction, with the owner as
    // author, as if stock had moved elsewhere in the service. Quantity is in the thousandths that
    // stockOf reads, e.g. 10000 for ten units.
    void moveStock(const QString &shop, const QString &kind, const QString &product, qint64 quantity)
    {
        Transaction transaction(*m_db);
        const QString operation = insertOperation(*m_db, shop, kind, QString(), m_accountIds.value(u"owner"_s),
                                                  {{product, quantity, 0}}, m_now);
        confirmOperation(*m_db, operation, m_now);
        transaction.commit();
    }

    qint64 stockOf(const QString &product)
    {
        // Stock is kept in thousandths of a unit: a file quantity of 2.5 reads back as 2500.
        return m_db->scalar(u"SELECT stock_milli FROM products WHERE id = ?"_s, {product}).toLongLong();
    }

    // The request carries the upload as a file path, so the bytes are first written to a fresh
    // file in the test directory. The shop and mode go in the query. If the file can't be written,
    // a default reply comes back, and the caller's status check then fails.
    ApiReply upload(const QString &who, const QString &shop, const QString &mode, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(u"upload-%1"_s.arg(++m_serial));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return {};
        file.close();
        RawApiRequest request{"POST",
                              u"inventory/import/upload"_s,
                              QUrlQuery(u"object_id=%1&mode=%2"_s.arg(shop, mode)),
                              m_tokens.value(who),
                              "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
                              {},
                              std::make_shared<UploadedFile>(path)};
        // waitFor runs the router's coroutine to its end, so the reply is final when upload
        // returns.
        return QCoro::waitFor(m_router->respond(std::move(request)));
    }

    // Posts the JSON body to the import's own path, the same route for preview and confirm; the
    // action inside the body tells them apart.
    ApiReply decide(const QString &who, const QString &importId, const QJsonObject &sent)
    {
        RawApiRequest request{"POST", u"inventory/imports/"_s + importId, {}, m_tokens.value(who), "application/json",
                              QJsonDocument(sent).toJson(QJsonDocument::Compact), {}};
        return QCoro::waitFor(m_router->respond(std::move(request)));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_db = std::make_unique<Database>(m_dir.filePath(u"import.sqlite"_s));
        migrateSchema(*m_db);
        m_sessions = std::make_unique<Sessions>(*m_db);
        // The clock lambda reads m_now on every call, which is why a test can move the service's
        // time by changing one field. The second callback does nothing here.
        m_context = std::make_unique<ServiceContext>(
            ServiceContext{*m_db, *m_sessions, ServiceOptions{}, [this] { return m_now; }, [](const QString &) {}});
        m_router = std::make_unique<ApiRouter>(*m_db, *m_sessions);
        m_import = std::make_unique<import::ImportApi>(*m_context);
        // The router knows no import paths until ImportApi adds its routes to it.
        m_import->addRoutes(*m_router);
        // outsider gets an account and a session but is never added to any shop.
        for (const QString &name : {u"owner"_s, u"manager"_s, u"stock"_s, u"cashier"_s, u"viewer"_s, u"outsider"_s})
            addAccount(name);
    }

    // Each test starts with every account's hourly allowance whole.
    void init() { m_now += 2 * 60 * kMinute; }

    // Rows are matched by article, then by code, never by name; the service
    // proposes what to do with each and says what is wrong with it.
    void previewMatchesAndProposes()
    {
        const QString shop = newShop();
        const QString tea = addProduct(shop, u"Чай зелёный"_s, u"TEA-1"_s, {u"4607000000001"_s});
        // Sugar has no article, so only its barcode can match it. It is sold in kilograms, at
        // 80.00 purchase and 95.00 sale.
        const QString sugar = addProduct(shop, u"Сахар"_s, QString(), {u"4600000000002"_s}, 8000, 9500, u"kg"_s);
        // The toy has article TOY-1 and no codes, so the file's TOY-2 row can relate to it by name
        // only.
        const QString toy = addProduct(shop, u"Ёлочная игрушка"_s, u"TOY-1"_s, {});
        // Columns are positional. As the checks below read them: article, name, category path,
        // unit, purchase, sale, then barcode. The sugar row gives its barcode as a number.
        const ApiReply preview = upload(u"owner"_s, shop, u"cards"_s, goodsWorkbook({
            {u"TEA-1"_s, u"Чай зелёный"_s, u"Напитки / Чай"_s, u"шт."_s, 100.0, 175.5},
            {QString(), u"Сахар-песок"_s, QString(), u"кг"_s, {}, {}, 4600000000002.0},
            {u"TOY-2"_s, u"ёлочная  ИГРУШКА"_s},
            {u"NEW-1"_s, u"Кофе молотый"_s, u"Напитки/Кофе"_s, u"кг"_s, 300.0, 450.0},
            {u"NEW-2"_s, u"Печенье"_s, QString(), u"шт."_s, u"дорого"_s, 80.0},
        }));
        QCOMPARE(preview.status, 200);
        const QJsonObject &answer = preview.body;
        QVERIFY(!answer.value(u"import_id"_s).toString().isEmpty());
        // Five data rows. The tea and coffee rows each give a category path. Errors fall on two
        // rows: the name-only toy and the unreadable price.
        QCOMPARE(answer.value(u"row_count"_s).toInt(), 5);
        QCOMPARE(answer.value(u"category_paths"_s).toInt(), 2);
        QCOMPARE(answer.value(u"error_count"_s).toInt(), 2);

        const QJsonObject byArticle = rowOf(answer, 2);
        QCOMPARE(byArticle[u"match"_s][u"id"_s].toString(), tea);
        // match carries the card as stored, at 150.00. values holds the file's reading: 175.5
        // becomes 17550 cents.
        QCOMPARE(byArticle[u"match"_s][u"sale_cents"_s].toInteger(), 15000);
        QCOMPARE(byArticle[u"values"_s][u"sale_cents"_s].toInteger(), 17550);
        QCOMPARE(byArticle[u"action"_s].toString(), u"update"_s);
        // The purchase price and name are the card's already.
        QCOMPARE(byArticle[u"selected_fields"_s].toArray(), (QJsonArray{u"category"_s, u"sale_cents"_s}));

        const QJsonObject byCode = rowOf(answer, 3);
        QCOMPARE(byCode[u"match"_s][u"id"_s].toString(), sugar);
        // The numeric cell 4600000000002.0 becomes the text code without a decimal part, so it can
        // equal the stored code.
        QCOMPARE(byCode[u"values"_s][u"barcode"_s].toString(), u"4600000000002"_s);
        // Only name is proposed, because the file's кг is the card's kg and its price cells are
        // empty.
        QCOMPARE(byCode[u"selected_fields"_s].toArray(), QJsonArray{u"name"_s});

        const QJsonObject similar = rowOf(answer, 4);
        // TOY-2 matches no article, and names never match. The card whose name differs only in
        // case and a doubled space is offered under name_matches instead. The row waits for a
        // choice, and the wait is reported as an error in the action column.
        QVERIFY(!similar.contains(u"match"_s));
        QCOMPARE(similar[u"name_matches"_s][0][u"id"_s].toString(), toy);
        QCOMPARE(similar[u"action"_s].toString(), u"pending"_s);
        QCOMPARE(errorColumns(similar), QStringList{u"Действие"_s});

        const QJsonObject fresh = rowOf(answer, 5);
        QCOMPARE(fresh[u"action"_s].toString(), u"create"_s);
        // The path Напитки/Кофе comes back with spaces around the slash, and кг comes back as kg.
        QCOMPARE(fresh[u"values"_s][u"category"_s].toString(), u"Напитки / Кофе"_s);
        QCOMPARE(fresh[u"values"_s][u"unit"_s].toString(), u"kg"_s);
        QVERIFY(fresh[u"errors"_s].toArray().isEmpty());

        const QJsonObject badPrice = rowOf(answer, 6);
        // The unreadable purchase price is left out of values rather than set to zero. The error
        // names that column.
        QVERIFY(!badPrice[u"values"_s].toObject().contains(u"purchase_cents"_s));
        QCOMPARE(errorColumns(badPrice), QStringList{u"Закупочная цена"_s});
    }

    void whoMayImport_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("error");
        // Per role, first whether cards and receipts may be imported, second whether shipments
        // may. So the stock keeper cannot ship, and the cashier can do nothing but ship.
        const QHash<QString, QPair<bool, bool>> rights = {{u"owner"_s, {true, true}},   {u"manager"_s, {true, true}},
                                                          {u"stock"_s, {true, false}},  {u"cashier"_s, {false, true}},
                                                          {u"viewer"_s, {false, false}}};
        for (const QString &who : {u"owner"_s, u"manager"_s, u"stock"_s, u"cashier"_s, u"viewer"_s}) {
            for (const QString &mode : {u"cards"_s, u"receipt"_s, u"shipment"_s}) {
                // Only shipment reads the second flag; cards and receipt share the first.
                const bool allowed = mode == "shipment"_L1 ? rights[who].second : rights[who].first;
                QTest::addRow("%s %s", qPrintable(who), qPrintable(mode))
                    << who << mode << (allowed ? 200 : 403) << (allowed ? QString() : u"forbidden"_s);
            }
        }
        // outsider belongs to no shop, so the shop is reported missing rather than forbidden.
        QTest::newRow("outsider") << u"outsider"_s << u"shipment"_s << 404 << u"object_not_found"_s;
        // An empty name finds no token, so the request goes without any Authorization value.
        QTest::newRow("nobody") << QString() << u"cards"_s << 401 << u"login_required"_s;
        // An unknown mode is a bad request even for the owner.
        QTest::newRow("unknown mode") << u"owner"_s << u"stocktaking"_s << 400 << u"invalid_request"_s;
    }

    void whoMayImport()
    {
        QFETCH(QString, who);
        QFETCH(QString, mode);
        QFETCH(int, status);
        QFETCH(QString, error);
        const QString shop = newShop();
        addProduct(shop, u"Хлеб"_s, u"BR-1"_s, {});
        // One row: article BR-1 with quantity 1 in the tenth column. The status depends on who
        // asks and the mode; any row errors travel in the body of a 200.
        const ApiReply answer =
            upload(who, shop, mode, goodsWorkbook({{u"BR-1"_s, u"Хлеб"_s, {}, {}, {}, {}, {}, {}, {}, 1.0}}));
        QCOMPARE(answer.status, status);
        // A successful reply has no error field; toString turns that into the empty string the
        // table expects.
        QCOMPARE(answer.body.value(u"error"_s).toString(), error);
    }

    // A receipt: one confirmed operation for every row that moves goods, new
    // cards with their categories, all or nothing; the answer of a repeated
    // confirmation is the one given, and nothing moves twice.
    void receiptAppliesOnce()
    {
        const QString shop = newShop();
        const QString tea = addProduct(shop, u"Чай зелёный"_s, u"TEA-1"_s, {});
        // Tea is matched, with purchase 90 and quantity 5. Coffee is a full new card. BAG-1 is
        // unknown to the shop.
        const ApiReply preview = upload(u"stock"_s, shop, u"receipt"_s, goodsWorkbook({
            {u"TEA-1"_s, {}, {}, {}, 90.0, {}, {}, {}, {}, 5.0},
            {u"COF-1"_s, u"Кофе"_s, u"Напитки / Кофе"_s, u"кг"_s, 300.0, 450.0, u"123"_s, u"Арабика"_s, u"кофе"_s, 2.5},
            {u"BAG-1"_s, u"Пакет"_s, {}, {}, {}, {}, {}, {}, {}, 1.0},
        }));
        QCOMPARE(preview.status, 200);
        QCOMPARE(preview.body.value(u"error_count"_s).toInt(), 0);
        // In a receipt a matched row is proposed as use: it moves goods and leaves the card as it
        // is.
        QCOMPARE(rowOf(preview.body, 2)[u"action"_s].toString(), u"use"_s);
        const QString id = preview.body.value(u"import_id"_s).toString();

        // Choices the preview was not checked with are checked and shown first.
        const QJsonObject confirmation = body(u"confirm"_s, {{u"4"_s, choice(u"skip"_s)}});
        // The preview never saw this choice, so the first confirm returns a checked preview
        // instead of applying, and no stock moves.
        const ApiReply checkedFirst = decide(u"stock"_s, id, confirmation);
        QCOMPARE(checkedFirst.status, 200);
        QVERIFY(!checkedFirst.body.contains(u"applied"_s));
        QCOMPARE(rowOf(checkedFirst.body, 4)[u"action"_s].toString(), u"skip"_s);
        QCOMPARE(stockOf(tea), 0);

        // The very same body, sent again now that its choices were checked, applies.
        const ApiReply applied = decide(u"stock"_s, id, confirmation);
        QCOMPARE(applied.status, 200);
        const QString operation = applied.body.value(u"operation_id"_s).toString();
        QVERIFY(!operation.isEmpty());
        // created counts coffee and skipped counts the bag. received counts tea and coffee.
        // updated is 0, since tea was only used.
        QCOMPARE(applied.body, (QJsonObject{{u"applied"_s, true}, {u"created"_s, 1}, {u"updated"_s, 0},
                                             {u"skipped"_s, 1}, {u"received"_s, 2}, {u"shipped"_s, 0},
                                             {u"operation_id"_s, operation}}));
        // Quantity 5 in the file is 5000 thousandths.
        QCOMPARE(stockOf(tea), 5000);
        const QString coffee = m_db->scalar(u"SELECT id FROM products WHERE object_id = ? AND sku = 'COF-1'"_s, {shop}).toString();
        const std::optional<ProductFields> card = readProduct(*m_db, shop, coffee);
        QVERIFY(card);
        QCOMPARE(card->name, u"Кофе"_s);
        QCOMPARE(card->unit, u"kg"_s);
        // The file's 300 and 450 are stored in cents.
        QCOMPARE(card->purchaseCents, 30000);
        QCOMPARE(card->saleCents, 45000);
        QCOMPARE(card->codes, QStringList{u"123"_s});
        // A card created by an import starts unlisted.
        QVERIFY(!card->listed);
        // The path becomes two categories, Кофе under Напитки, joined through parent_id.
        QCOMPARE(m_db->scalar(u"SELECT c.name || ' < ' || p.name FROM categories c JOIN categories p ON p.id = c.parent_id"
                              " WHERE c.id = ?"_s, {card->categoryId}).toString(),
                 u"Кофе < Напитки"_s);
        QCOMPARE(stockOf(coffee), 2500);
        QCOMPARE(m_db->scalar(u"SELECT status || ' ' || kind || ' ' || note FROM stock_operations WHERE id = ?"_s,
                              {operation}).toString(),
                 u"confirmed receipt Импорт Excel"_s);
        // Each moving row gives one line valued at the file's purchase price: 9000 for tea, 30000
        // for coffee.
        QCOMPARE(m_db->scalar(u"SELECT GROUP_CONCAT(unit_cents) FROM stock_operation_lines WHERE operation_id = ?"_s,
                              {operation}).toString(),
                 u"9000,30000"_s);

        // The answer was lost: the same confirmation gets it again, even past
        // the preview's lifetime, and moves nothing.
        m_now += 45 * kMinute;
        const ApiReply again = decide(u"stock"_s, id, confirmation);
        QCOMPARE(again.status, 200);
        // The stored answer is replayed whole, with the same operation id.
        QCOMPARE(again.body, applied.body);
        QCOMPARE(stockOf(tea), 5000);
        // Still one operation for this shop, since this test moved no stock any other way.
        QCOMPARE(m_db->scalar(u"SELECT COUNT(*) FROM stock_operations WHERE object_id = ?"_s, {shop}).toInt(), 1);
        // Any different body on an applied import is a conflict, whether a confirm without the
        // skip choice or a preview with it.
        for (const QJsonObject &other : {body(u"confirm"_s), body(u"preview"_s, {{u"4"_s, choice(u"skip"_s)}})}) {
            const ApiReply refused = decide(u"stock"_s, id, other);
            QCOMPARE(refused.status, 409);
            QCOMPARE(refused.body.value(u"error"_s).toString(), u"import_conflict"_s);
        }
    }

    // A preview no longer holds once the products it showed have changed; a
    // new check shows them as they are, and that one can be confirmed.
    void stalePreview()
    {
        const QString shop = newShop();
        const QString tea = addProduct(shop, u"Чай"_s, u"TEA-1"_s, {});
        const ApiReply preview =
            upload(u"manager"_s, shop, u"cards"_s, goodsWorkbook({{u"TEA-1"_s, u"Чай зелёный"_s}}));
        const QString id = preview.body.value(u"import_id"_s).toString();
        // Only the name differs from the card, so only name is proposed.
        QCOMPARE(rowOf(preview.body, 2)[u"selected_fields"_s].toArray(), QJsonArray{u"name"_s});

        // The sale price is changed in the store, not through the import. That alone makes the
        // preview stale, even though sale price was not among the proposed fields.
        ProductFields changed = *readProduct(*m_db, shop, tea);
        changed.saleCents = 16000;
        updateProduct(*m_db, tea, changed, false, m_now);
        // This confirm comes at the upload's own time, so the 409 is caused by the changed card,
        // not by expiry.
        const ApiReply stale = decide(u"manager"_s, id, body(u"confirm"_s));
        QCOMPARE(stale.status, 409);
        QCOMPARE(stale.body.value(u"error"_s).toString(), u"import_preview_stale"_s);

        // Checks keep the import alive: 50 minutes after the upload it still confirms.
        m_now += 25 * kMinute;
        const ApiReply checked = decide(u"manager"_s, id, body(u"preview"_s));
        QCOMPARE(checked.status, 200);
        // The new check shows the card's current price, 16000.
        QCOMPARE(rowOf(checked.body, 2)[u"match"_s][u"sale_cents"_s].toInteger(), 16000);
        m_now += 25 * kMinute;
        const ApiReply applied = decide(u"manager"_s, id, body(u"confirm"_s));
        QCOMPARE(applied.body.value(u"updated"_s).toInt(), 1);
        QCOMPARE(readProduct(*m_db, shop, tea)->name, u"Чай зелёный"_s);
        // Cards mode changes cards only, so no stock operation id comes back.
        QVERIFY(!applied.body.contains(u"operation_id"_s));
    }

    // An import unseen for half an hour is gone; another account's import,
    // even a colleague's in the same shop, looks like one that never was.
    void expiredAndForeignImports()
    {
        const QString shop = newShop();
        // A single name-only row for article X-1, a product the shop lacks.
        const QByteArray book = goodsWorkbook({{u"X-1"_s, u"Хлеб"_s}});
        const QString mine = upload(u"owner"_s, shop, u"cards"_s, book).body.value(u"import_id"_s).toString();
        // A manager of the same shop gets the same 404 as an outsider: an import belongs to the
        // account that uploaded it.
        for (const QString &who : {u"manager"_s, u"outsider"_s}) {
            const ApiReply foreign = decide(who, mine, body(u"preview"_s));
            QCOMPARE(foreign.status, 404);
            QCOMPARE(foreign.body.value(u"error"_s).toString(), u"import_expired"_s);
        }
        QCOMPARE(decide(u"owner"_s, u"no-such-import"_s, body(u"preview"_s)).body.value(u"error"_s).toString(),
                 u"import_expired"_s);
        // 31 minutes without a check is past the half hour.
        m_now += 31 * kMinute;
        const ApiReply expired = decide(u"owner"_s, mine, body(u"confirm"_s));
        QCOMPARE(expired.status, 404);
        QCOMPARE(expired.body.value(u"error"_s).toString(), u"import_expired"_s);
        // The expired confirm applied nothing, so the shop still has no product at all.
        QVERIFY(!m_db->scalar(u"SELECT 1 FROM products WHERE object_id = ?"_s, {shop}).isValid());
    }

    // A cashier ships: purchase prices stay out of every row, and cards are
    // neither made nor changed by a cashier's choices.
    void cashierShipsOnly()
    {
        const QString shop = newShop();
        // Tea carries code 777, with purchase 100.00 and sale 150.00.
        const QString tea = addProduct(shop, u"Чай"_s, u"TEA-1"_s, {u"777"_s}, 10000, 15000);
        const QString sugar = addProduct(shop, u"Сахар"_s, u"SUG-1"_s, {}, 8000, 9000, u"kg"_s);
        // Ten units of each product in stock, given as thousandths.
        moveStock(shop, u"receipt"_s, tea, 10000);
        moveStock(shop, u"receipt"_s, sugar, 10000);
        const ApiReply preview = upload(u"cashier"_s, shop, u"shipment"_s, goodsWorkbook({
            {u"TEA-1"_s, u"Чай чёрный"_s, {}, {}, 95.0, 150.0, {}, {}, {}, 2.0},
            {u"NEW-1"_s, u"Кофе"_s, {}, {}, 200.0, 300.0, {}, {}, {}, 1.0},
            // A column a shipment does not use cannot hold it up.
            {u"SUG-1"_s, {}, {}, {}, u"дорого"_s, {}, {}, {}, {}, 1.5},
        }));
        QCOMPARE(preview.status, 200);
        // The one error is row 3: a new product the cashier can't create, left pending. Row 4's
        // unreadable purchase price raises no error in a shipment.
        QCOMPARE(preview.body.value(u"error_count"_s).toInt(), 1);
        QVERIFY(rowOf(preview.body, 4)[u"errors"_s].toArray().isEmpty());
        const QJsonObject row = rowOf(preview.body, 2);
        // Purchase prices are kept from the cashier in values, in match, and anywhere else in the
        // serialized body.
        QVERIFY(!row[u"values"_s].toObject().contains(u"purchase_cents"_s));
        QVERIFY(!row[u"match"_s].toObject().contains(u"purchase_cents"_s));
        // The file's 150.0 equals the card's price, 15000 cents.
        QCOMPARE(row[u"values"_s][u"sale_cents"_s].toInteger(), 15000);
        QVERIFY(!QJsonDocument(preview.body).toJson().contains("purchase_cents"));
        QCOMPARE(rowOf(preview.body, 3)[u"action"_s].toString(), u"pending"_s);

        const QString id = preview.body.value(u"import_id"_s).toString();
        // Renaming the card and creating the new product are both refused as action errors, not as
        // 403. The body answers as a preview, so nothing is applied.
        const ApiReply refused = decide(u"cashier"_s, id, body(u"confirm"_s, {{u"2"_s, choice(u"update"_s, {u"name"_s})},
                                                                                {u"3"_s, choice(u"create"_s)}}));
        QCOMPARE(refused.status, 200);
        QVERIFY(!refused.body.contains(u"applied"_s));
        QCOMPARE(refused.body.value(u"error_count"_s).toInt(), 2);
        QCOMPARE(errorColumns(rowOf(refused.body, 2)), QStringList{u"Действие"_s});

        // use on the known tea row and skip on the new one.
        const QJsonObject shipping = body(u"confirm"_s, {{u"2"_s, choice(u"use"_s)}, {u"3"_s, choice(u"skip"_s)}});
        // These exact choices are checked first, so the following confirm applies at once. Without
        // this step the confirm would only preview, as it did in the receipt test.
        QCOMPARE(decide(u"cashier"_s, id, body(u"preview"_s, shipping.value(u"choices"_s).toObject()))
                     .body.value(u"error_count"_s).toInt(),
                 0);
        const ApiReply shipped = decide(u"cashier"_s, id, shipping);
        // shipped counts the two moving rows. Tea goes 10000 − 2000 = 8000; sugar goes 10000 −
        // 1500 = 8500.
        QCOMPARE(shipped.body.value(u"shipped"_s).toInt(), 2);
        QCOMPARE(stockOf(tea), 8000);
        QCOMPARE(stockOf(sugar), 8500);
        // The file's Чай чёрный did not rename the card.
        QCOMPARE(readProduct(*m_db, shop, tea)->name, u"Чай"_s);
        // A shipment is valued at the file's sale price.
        QCOMPARE(m_db->scalar(u"SELECT unit_cents FROM stock_operation_lines WHERE operation_id = ? AND line_no = 1"_s,
                              {shipped.body.value(u"operation_id"_s).toString()}).toLongLong(),
                 15000);
    }

    // Stock that ran short after the preview stops the whole import: the
    // card changes of the same import are not kept, and the rows that lack
    // stock say so.
    void shortShipmentRollsBack()
    {
        const QString shop = newShop();
        const QString tea = addProduct(shop, u"Чай"_s, u"TEA-1"_s, {});
        const QString sugar = addProduct(shop, u"Сахар"_s, u"SUG-1"_s, {});
        // Five units of tea and ten of sugar before the import.
        moveStock(shop, u"receipt"_s, tea, 5000);
        moveStock(shop, u"receipt"_s, sugar, 10000);
        // The file ships 3 tea and 1 sugar. The sugar row also brings a new name.
        const ApiReply preview = upload(u"owner"_s, shop, u"shipment"_s, goodsWorkbook({
            {u"TEA-1"_s, {}, {}, {}, {}, {}, {}, {}, {}, 3.0},
            {u"SUG-1"_s, u"Сахар-песок"_s, {}, {}, {}, {}, {}, {}, {}, 1.0},
        }));
        QCOMPARE(preview.body.value(u"error_count"_s).toInt(), 0);
        const QString id = preview.body.value(u"import_id"_s).toString();
        // Row 3 both ships sugar and renames it, so the rollback shows on the card as well as on
        // stock.
        const QJsonObject choices{{u"3"_s, choice(u"update"_s, {u"name"_s})}};
        QCOMPARE(decide(u"owner"_s, id, body(u"preview"_s, choices)).body.value(u"error_count"_s).toInt(), 0);

        // Shipping 4 tea outside the import leaves 1000, less than the 3000 the file asks.
        moveStock(shop, u"shipment"_s, tea, 4000);
        // A stock change does not make the preview stale. The confirm answers 200 with row errors
        // and applies nothing.
        const ApiReply answer = decide(u"owner"_s, id, body(u"confirm"_s, choices));
        QCOMPARE(answer.status, 200);
        QVERIFY(!answer.body.contains(u"applied"_s));
        QCOMPARE(errorColumns(rowOf(answer.body, 2)), QStringList{u"Количество"_s});
        QCOMPARE(stockOf(tea), 1000);
        QCOMPARE(stockOf(sugar), 10000);
        QCOMPARE(readProduct(*m_db, shop, sugar)->name, u"Сахар"_s);
        // Three operations: the two receipts and the outside shipment, with none from the import.
        QCOMPARE(m_db->scalar(u"SELECT COUNT(*) FROM stock_operations WHERE object_id = ?"_s, {shop}).toInt(), 3);
    }

    // Choices are checked against the catalogue: a new card needs codes no
    // product holds, a corrected article makes it new, "use" moves goods only.
    void choicesAreChecked()
    {
        const QString shop = newShop();
        addProduct(shop, u"Чай"_s, u"TEA-1"_s, {u"555"_s});
        // Row 2 repeats both the existing article TEA-1 and its code 555. Row 3, BR-1, is new.
        const ApiReply preview = upload(u"owner"_s, shop, u"cards"_s, goodsWorkbook({
            {u"TEA-1"_s, u"Чай улун"_s, {}, {}, {}, {}, u"555"_s},
            {u"BR-1"_s, u"Хлеб"_s},
        }));
        const QString id = preview.body.value(u"import_id"_s).toString();

        // Creating row 2 collides with the existing tea on article and code alike. Use on the
        // unmatched bread has no card to move, so that row errs in the action column.
        const ApiReply taken = decide(u"owner"_s, id, body(u"preview"_s, {{u"2"_s, choice(u"create"_s)},
                                                                           {u"3"_s, choice(u"use"_s)}}));
        QCOMPARE(errorColumns(rowOf(taken.body, 2)), (QStringList{u"Артикул"_s, u"Штрихкод / QR"_s}));
        QCOMPARE(errorColumns(rowOf(taken.body, 3)), QStringList{u"Действие"_s});

        // The identifiers replace the file's article and barcode for row 2. With TEA-2 and 556
        // nothing matches, so the row becomes a clean new card.
        const QJsonObject corrected{{u"2"_s, choice(u"create"_s, {}, {{u"sku"_s, u"TEA-2"_s}, {u"barcode"_s, u"556"_s}})},
                                    {u"3"_s, choice(u"create"_s)}};
        const ApiReply fixed = decide(u"owner"_s, id, body(u"preview"_s, corrected));
        QCOMPARE(fixed.body.value(u"error_count"_s).toInt(), 0);
        QVERIFY(!rowOf(fixed.body, 2).contains(u"match"_s));
        QCOMPARE(rowOf(fixed.body, 2)[u"values"_s][u"sku"_s].toString(), u"TEA-2"_s);
        // Both rows are created, and the new tea card keeps the file's name.
        QCOMPARE(decide(u"owner"_s, id, body(u"confirm"_s, corrected)).body.value(u"created"_s).toInt(), 2);
        QCOMPARE(m_db->scalar(u"SELECT name FROM products WHERE object_id = ? AND sku = 'TEA-2'"_s, {shop}).toString(),
                 u"Чай улун"_s);
    }

    void malformedChoices_data()
    {
        // Each case breaks the body in one place. A bad action, field, row key, choices type or
        // identifier, a missing action, or an action other than preview or confirm.
        QTest::addColumn<QJsonObject>("sent");
        QTest::newRow("unknown action") << body(u"preview"_s, {{u"2"_s, choice(u"delete"_s)}});
        QTest::newRow("unknown field") << body(u"preview"_s, {{u"2"_s, choice(u"update"_s, {u"price"_s})}});
        QTest::newRow("row not a number") << body(u"preview"_s, {{u"two"_s, choice(u"skip"_s)}});
        QTest::newRow("choices not a map") << QJsonObject{{u"action"_s, u"preview"_s}, {u"choices"_s, 2}};
        // Only sku and barcode serve as identifiers in this file; name is not one.
        QTest::newRow("unknown identifier")
            << body(u"preview"_s, {{u"2"_s, choice(u"skip"_s, {}, {{u"name"_s, u"x"_s}})}});
        QTest::newRow("no action") << QJsonObject{{u"choices"_s, QJsonObject{}}};
        QTest::newRow("another action") << body(u"apply"_s);
    }

    // Each broken body is sent against a fresh, valid import, so the 400 comes from the body
    // alone.
    void malformedChoices()
    {
        QFETCH(QJsonObject, sent);
        const QString shop = newShop();
        const QString id =
            upload(u"owner"_s, shop, u"cards"_s, goodsWorkbook({{u"BR-1"_s, u"Хлеб"_s}})).body.value(u"import_id"_s).toString();
        const ApiReply answer = decide(u"owner"_s, id, sent);
        QCOMPARE(answer.status, 400);
        QCOMPARE(answer.body.value(u"error"_s).toString(), u"invalid_request"_s);
    }

    // The service never proposes a new sale price for a product priced
    // automatically; choosing one explicitly makes its price manual.
    void explicitSalePriceEndsAutomaticPricing()
    {
        const QString shop = newShop();
        const QString tea = addProduct(shop, u"Чай"_s, u"TEA-1"_s, {});
        ProductFields automatic = *readProduct(*m_db, shop, tea);
        // The pricing mode is set through updateProduct, since addProduct takes none.
        automatic.pricingMode = u"auto"_s;
        updateProduct(*m_db, tea, automatic, false, m_now);
        // Sale 199.00 in the sixth column and a description in the eighth.
        const ApiReply preview = upload(u"owner"_s, shop, u"cards"_s, goodsWorkbook({
            {u"TEA-1"_s, {}, {}, {}, {}, 199.0, {}, u"Листовой"_s},
        }));
        // For an automatically priced card the file's sale price is not proposed; only the
        // description is.
        QCOMPARE(rowOf(preview.body, 2)[u"selected_fields"_s].toArray(), QJsonArray{u"description"_s});
        const QString id = preview.body.value(u"import_id"_s).toString();
        // Choosing sale_cents explicitly overrides that, and the import takes it.
        const QJsonObject choices{{u"2"_s, choice(u"update"_s, {u"sale_cents"_s, u"description"_s})}};
        QCOMPARE(decide(u"owner"_s, id, body(u"preview"_s, choices)).body.value(u"error_count"_s).toInt(), 0);
        QCOMPARE(decide(u"owner"_s, id, body(u"confirm"_s, choices)).body.value(u"updated"_s).toInt(), 1);
        const ProductFields after = *readProduct(*m_db, shop, tea);
        // 199.0 becomes 19900, and the mode turns manual.
        QCOMPARE(after.saleCents, 19900);
        QCOMPARE(after.pricingMode, u"manual"_s);
        QCOMPARE(after.description, u"Листовой"_s);
    }

    // With the shop's rules switched on, a receipt row of a product priced
    // automatically shows the price the receipt will set, and confirming it
    // sets exactly that price.
    void receiptOfAutomaticProductShowsAndSetsItsPrice()
    {
        const QString shop = newShop();
        const QString tea = addProduct(shop, u"Чай"_s, u"TEA-1"_s, {});
        ProductFields automatic = *readProduct(*m_db, shop, tea);
        automatic.pricingMode = u"auto"_s;
        updateProduct(*m_db, tea, automatic, false, m_now);
        PricingSettings rules;
        // Rules on, with a markup of 2500 and a tax of 1200 basis points.
        rules.enabled = true;
        rules.markupBps = 2500;
        rules.taxBps = 1200;
        rules.taxName = u"НДС"_s;
        savePricingSettings(*m_db, shop, rules, m_accountIds.value(u"owner"_s), m_now);

        const ApiReply preview = upload(u"owner"_s, shop, u"receipt"_s, goodsWorkbook({
            {u"TEA-1"_s, {}, {}, {}, 100.0, {}, {}, {}, {}, 3.0},
        }));
        QCOMPARE(preview.status, 200);
        // 100 som with 25 % and then 12 %: 140 som.
        QCOMPARE(rowOf(preview.body, 2)[u"auto_sale_cents"_s].toInteger(), 14000);
        const QString id = preview.body.value(u"import_id"_s).toString();
        // Confirming with an empty choices map takes the proposals as they stand.
        QCOMPARE(decide(u"owner"_s, id, body(u"confirm"_s, {})).body.value(u"received"_s).toInt(), 1);
        const ProductFields after = *readProduct(*m_db, shop, tea);
        // The receipt sets purchase 10000 from the file's 100.0 and sale to the shown 14000. The
        // card stays automatic.
        QCOMPARE(after.purchaseCents, 10000);
        QCOMPARE(after.saleCents, 14000);
        QCOMPARE(after.pricingMode, u"auto"_s);
    }

    // Twelve uploads an hour for each account, whatever the files were.
    void hourlyAllowance()
    {
        const QString shop = newShop();
        const QByteArray book = goodsWorkbook({{u"BR-1"_s, u"Хлеб"_s}});
        // Uploads go one minute apart, at minutes 0 to 11. Every third, starting with the first,
        // is not a workbook and fails with 400, yet still takes its place.
        for (int i = 0; i < 12; ++i) {
            const ApiReply answer = upload(u"stock"_s, shop, u"cards"_s, i % 3 == 0 ? QByteArray("not a workbook") : book);
            QCOMPARE(answer.status, i % 3 == 0 ? 400 : 200);
            m_now += kMinute;
        }
        // The thirteenth, at minute 12, is refused.
        const ApiReply refused = upload(u"stock"_s, shop, u"cards"_s, book);
        QCOMPARE(refused.status, 429);
        QCOMPARE(refused.body.value(u"error"_s).toString(), u"import_hourly_limit"_s);
        // The allowance is per account: the manager uploads at the same moment and passes.
        QCOMPARE(upload(u"manager"_s, shop, u"cards"_s, book).status, 200);
        // An hour after the first upload, its place is free again.
        m_now += 48 * kMinute;
        // At minute 60 the minute-0 upload has left the window. Minutes 1 to 11 plus this one make
        // twelve, so the next upload is refused.
        QCOMPARE(upload(u"stock"_s, shop, u"cards"_s, book).status, 200);
        QCOMPARE(upload(u"stock"_s, shop, u"cards"_s, book).status, 429);
    }

    // The real program: the template it offers, filled in as a person would,
    // imported and confirmed; the filled file is kept as a sample.
    void templateRoundTrip()
    {
        ServiceProcess service;
        // Starts the real service process in demo mode and talks to it over HTTP on its own port.
        QVERIFY2(service.start({u"--demo"_s}), qPrintable(service.failure()));
        ServiceHttp http(service.port());
        // The template is downloaded from a path outside the API prefix.
        const HttpResult download = http.send("GET", u"/downloads/kovra/Kovra-template.xlsx"_s, {}, {});
        QCOMPARE(download.status, 200);
        QCOMPARE(download.contentType, QByteArray("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"));

        QByteArray sheet;
        // Takes the first sheet's XML out of the zip; the filled rows are inserted right before
        // its closing sheetData tag.
        for (const ZipEntry &entry : zipEntries(download.body)) {
            if (entry.name == "xl/worksheets/sheet1.xml"_L1)
                sheet = entry.content;
        }
        QVERIFY(sheet.contains("</sheetData>"));
        // Cells are written as text with decimal commas, as a person would type them. 620,50 must
        // read as 62050 cents and 3,5 as 3500 thousandths.
        const QByteArray rows =
            textRowXml(2, {u"IMP-1"_s, u"Мёд горный"_s, u"Бакалея / Мёд"_s, u"кг"_s, u"450"_s, u"620,50"_s,
                           u"4700000000011"_s, u"Из Нарына"_s, u"мёд"_s, u"3,5"_s})
            + textRowXml(3, {u"IMP-2"_s, u"Орехи грецкие"_s, u"Бакалея / Орехи"_s, u"кг"_s, u"380"_s, u"520"_s,
                             QString(), QString(), QString(), u"2"_s});
        // Rebuilds the zip with only the sheet entry replaced; every other entry of the template
        // stays.
        const QByteArray filled =
            replaceEntries(download.body, {{u"xl/worksheets/sheet1.xml"_s, QByteArray(sheet).replace("</sheetData>", rows + "</sheetData>")}});
        // The filled file is written next to the test binary.
        QFile sample(QCoreApplication::applicationDirPath() + u"/import-sample.xlsx"_s);
        QVERIFY(sample.open(QIODevice::WriteOnly));
        sample.write(filled);
        sample.close();

        // Logs in as the demo owner and uses the first listed object as the shop.
        const QString token = http.login(u"owner@kovra.local"_s, u"kovra-demo"_s);
        const QString market =
            http.get(u"business/objects"_s, token).json.value(u"objects"_s)[0][u"id"_s].toString();
        // The upload body is the workbook itself, so the headers are set by hand rather than
        // through the JSON helpers.
        const QList<QPair<QByteArray, QByteArray>> headers = {
            {"Authorization", "Bearer " + token.toLatin1()},
            {"Content-Type", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
            {"Connection", "close"}};
        const HttpResult preview = http.send(
            "POST", u"/kovra/api/inventory/import/upload?object_id=%1&mode=receipt"_s.arg(market), filled, headers);
        QCOMPARE(preview.status, 200);
        QCOMPARE(preview.json.value(u"row_count"_s).toInt(), 2);
        QCOMPARE(preview.json.value(u"category_paths"_s).toInt(), 2);
        QCOMPARE(preview.json.value(u"error_count"_s).toInt(), 0);
        // 620,50 read as 62050 cents.
        QCOMPARE(rowOf(preview.json, 2)[u"values"_s][u"sale_cents"_s].toInteger(), 62050);
        const HttpResult applied = http.post(u"inventory/imports/"_s + preview.json.value(u"import_id"_s).toString(),
                                             body(u"confirm"_s), token);
        QCOMPARE(applied.status, 200);
        QCOMPARE(applied.json.value(u"created"_s).toInt(), 2);
        QCOMPARE(applied.json.value(u"received"_s).toInt(), 2);

        // The new card is found again by the barcode from the file.
        const HttpResult honey = http.get(u"business/objects/%1/products/lookup?code=4700000000011"_s.arg(market), token);
        QCOMPARE(honey.status, 200);
        QCOMPARE(honey.json[u"product"_s][u"name"_s].toString(), u"Мёд горный"_s);
        // 3,5 kg became 3500 thousandths, and 450 became 45000 cents.
        QCOMPARE(honey.json[u"product"_s][u"stock_milli"_s].toInteger(), 3500);
        QCOMPARE(honey.json[u"product"_s][u"purchase_cents"_s].toInteger(), 45000);

        // Over 4 MiB is refused from the head, with the import's own code.
        const HttpResult large = http.send("POST", u"/kovra/api/inventory/import/upload?object_id=%1&mode=cards"_s.arg(market),
                                           QByteArray(4 * 1024 * 1024 + 1, 'x'), headers);
        QCOMPARE(large.status, 413);
        QCOMPARE(large.error(), u"xlsx_file_limit"_s);
        // The process must also stop cleanly for the test to pass.
        QVERIFY(service.stop());
    }
};

// QTEST_GUILESS_MAIN provides the QCoreApplication that applicationDirPath needs, without any GUI.
QTEST_GUILESS_MAIN(ServiceImportTest)
#include "tst_service_import.moc"
