// The catalogue against the real local service, as a newcomer's first day
// goes: a product created in the warehouse, a receipt recorded and
// confirmed, the stock seen in the card and the history, the product found
// by its code, and the shop's storefront filtered; with a picture of each
// main state for a person to look at.

#include "service_process.h"

#include "business/business_home.h"
#include "business/code_dialog.h"
#include "business/operation_dialog.h"
#include "business/product_views.h"
#include "business/storefront.h"
#include "core/edit_form.h"
#include "core/navigation.h"
#include "core/order_api.h"

#include "coro_wait.h"
#include "memory_secret_store.h"
#include "view_harness.h"

#include <QTest>

using namespace kovra;
using namespace kovra::servicetest;
using namespace kovra::test;
using namespace std::chrono_literals;

// A single owner@ session, one BusinessHome and one QML window are shared by the slots, which run
// in order. newcomersFirstDay leaves the glue and its draft shipment behind, and
// storefrontFiltered then selects object 0 itself.
class CatalogueEndToEndTest : public QObject
{
    Q_OBJECT

    ServiceProcess service;
    // The api, the home built on api.get(), and the harness showing home are released in reverse
    // order in cleanupTestCase, so nothing outlives what it points to.
    std::unique_ptr<OrderApi> api;
    std::unique_ptr<BusinessHome> home;
    std::unique_ptr<ViewHarness> harness;

    // Returns the state object on top of the Navigation stack cast to T. It gives nullptr when the
    // stack is empty or the top is another type, which the QTRY checks use to tell whether a
    // dialog is open or closed.
    template<typename T>
    static T *topmost()
    {
        Navigation *navigation = Navigation::instance();
        if (navigation->depth() == 0)
            return nullptr;
        return qobject_cast<T *>(navigation->data(navigation->index(navigation->depth() - 1), Navigation::StateRole)
                                     .value<QObject *>());
    }

    // Loaded and not busy is taken as "every pending request has finished" before values are read.
    bool settled() const { return home && home->loaded() && !home->isBusy(); }

    // Saves a grab of the whole window under `name`; a failed save fails the check.
    void picture(const QString &name) { QVERIFY(ViewHarness::save(harness->grab(), name)); }

    // Finds a tab index by its label; a label that is absent gives -1.
    int tab(const QString &name) const { return int(home->tabs().indexOf(name)); }

    // Returns the first product of the selected object with exactly this name, or an empty map,
    // whose "stock_milli" reads as 0.
    QVariantMap productNamed(const QString &name) const
    {
        for (const QVariantMap &p : home->products()->records()) {
            if (p.value("name").toString() == name)
                return p;
        }
        return {};
    }

    // Finds a form field by its "key" and not by position, so the field order can change; an
    // unknown key gives -1.
    static int fieldIndex(const EditForm &form, const QString &key)
    {
        const QVariantList fields = form.fields();
        for (int i = 0; i < fields.size(); ++i) {
            if (fields[i].toMap().value("key") == key)
                return i;
        }
        return -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(service.start({QStringLiteral("--demo")}), qPrintable(service.failure()));
        // The base URL is built from the port the service reported, under /kovra/api/.
        api = std::make_unique<OrderApi>(QStringLiteral("http://127.0.0.1:%1/kovra/api/").arg(service.port()),
                                         std::make_shared<MemorySecretStore>());
        // Signs in with the demo password before BusinessHome is built, so its first load already
        // runs as owner@.
        QVERIFY(wait(api->login(QStringLiteral("owner@kovra.local"), QStringLiteral("kovra-demo"))).value);
        BusinessHome::Options options;
        options.refreshPeriod = 1h;
        home = std::make_unique<BusinessHome>(api.get(), [] {}, options);
        harness = std::make_unique<ViewHarness>();
        QVERIFY2(harness->load(QUrl(QStringLiteral("qrc:/WorkspaceWindow.qml")),
                               {{QStringLiteral("home"), QVariant::fromValue(home.get())}}),
                 qPrintable(harness->errors()));
        home->start();
        QTRY_VERIFY(settled());
        // Section 1 is the objects section; each slot then selects its own object.
        home->selectSection(1);
    }

    void cleanupTestCase()
    {
        harness.reset();
        home.reset();
        api.reset();
    }

    void newcomersFirstDay()
    {
        // Object index 1 of the demo data is expected to be the warehouse named just after.
        QVERIFY(!waitVoid(home->runSelectObject(1)));
        QCOMPARE(home->selectedName(), QStringLiteral("Склад Восток"));
        home->selectShopTab(tab("Товары"));
        QTRY_VERIFY(harness->showsText(QStringLiteral("Цемент М400, 50 кг")));
        picture("catalogue-warehouse-products");
        QVERIFY(harness->showsText(QStringLiteral("▦  Импорт Excel")));

        // A new product through the form.
        home->newProduct();
        QTRY_VERIFY(topmost<EditForm>());
        EditForm *form = topmost<EditForm>();
        form->setText(fieldIndex(*form, "name"), "Клей плиточный, 25 кг");
        form->setText(fieldIndex(*form, "sku"), "STR-900");
        // The purchase price is entered with a decimal comma; the operation dialog later shows it
        // as "410.50".
        form->setText(fieldIndex(*form, "purchase"), "410,50");
        form->setText(fieldIndex(*form, "sale"), "520");
        // Codes are separated by a newline, one code per line, and come back as two entries in the
        // code dialog.
        form->setText(fieldIndex(*form, "codes"), "4700000999996\nKOVRA:GLUE-25");
        picture("catalogue-product-form");
        form->save();
        QTRY_VERIFY(!topmost<EditForm>());
        QTRY_VERIFY(settled());
        QVERIFY2(home->error().isEmpty(), qPrintable(home->error()));
        const QVariantMap glue = productNamed("Клей плиточный, 25 кг");
        QVERIFY(!glue.isEmpty());
        // A new product starts with no stock.
        QCOMPARE(glue.value("stock_milli").toLongLong(), 0);

        // Its receipt, recorded and confirmed.
        home->stockOperation("receipt", glue);
        QTRY_VERIFY(topmost<OperationDialog>());
        OperationDialog *dialog = topmost<OperationDialog>();
        QCOMPARE(dialog->priceText(), QStringLiteral("410.50"));
        dialog->setQuantityText("12");
        dialog->setNoteText("Поставка от завода");
        picture("operation-dialog-editable");
        dialog->confirm();
        QTRY_VERIFY(!topmost<OperationDialog>());
        QTRY_VERIFY(settled());
        // 12 pieces are 12000 thousandths.
        QCOMPARE(productNamed("Клей плиточный, 25 кг").value("stock_milli").toLongLong(), 12000);
        QTRY_VERIFY(harness->showsText(QStringLiteral("12 шт.")));

        home->selectShopTab(tab("История"));
        // The first history card is the newest operation, here the confirmed receipt.
        const QVariantMap last = home->historyCards().first().toMap();
        QCOMPARE(last.value("title").toString(), QStringLiteral("Приход · Подтверждено"));
        QCOMPARE(last.value("lines").toStringList(), QStringList{"Клей плиточный, 25 кг: 12 шт. × 410.50 сом"});
        // 12 × 410.50 = 4926.00.
        QCOMPARE(last.value("sum").toString(), QStringLiteral("Сумма: 4926.00 сом"));
        QTRY_VERIFY(harness->showsText(QStringLiteral("Сумма: 4926.00 сом")));
        picture("history");

        // A shipment larger than the stock: the draft stays, frozen.
        home->stockOperation("shipment", productNamed("Клей плиточный, 25 кг"));
        QTRY_VERIFY(topmost<OperationDialog>());
        dialog = topmost<OperationDialog>();
        dialog->setQuantityText("20");
        dialog->confirm();
        // Asking for 20 of a stock of 12 keeps the operation as a draft; the wait ends once the
        // draft exists and the dialog is idle, and then the error is read.
        QTRY_VERIFY(dialog->hasDraft() && !dialog->busy());
        QVERIFY(dialog->error().startsWith(QStringLiteral("Недостаточно товара на остатке.")));
        picture("operation-dialog-frozen-draft");
        dialog->close();
        QTRY_VERIFY(!topmost<OperationDialog>());
        QTRY_VERIFY(settled());
        // Closing the dialog leaves that draft as the newest history card.
        QCOMPARE(home->historyCards().first().toMap().value("title").toString(), QStringLiteral("Отгрузка · Черновик"));

        // Found by its code, typed into the code dialog.
        home->lookup();
        QTRY_VERIFY(topmost<CodeDialog>());
        // The code is typed with spaces on both sides; finding the glue shows that the lookup
        // ignores them.
        topmost<CodeDialog>()->setText(" KOVRA:GLUE-25 ");
        picture("code-dialog");
        topmost<CodeDialog>()->submit();
        QTRY_VERIFY(topmost<ProductCodeDialog>());
        QCOMPARE(topmost<ProductCodeDialog>()->title(), QStringLiteral("Клей плиточный, 25 кг"));
        QCOMPARE(topmost<ProductCodeDialog>()->codes(), (QStringList{"4700000999996", "KOVRA:GLUE-25"}));
        picture("product-codes-qr");
        topmost<ProductCodeDialog>()->close();
        QTRY_VERIFY(settled());

        // The owner's sheet.
        home->openOwnedProduct(productNamed("Клей плиточный, 25 кг"));
        QTRY_VERIFY(topmost<ProductSheet>());
        QTRY_VERIFY(harness->showsText(QStringLiteral("Закупочная: 410.50 сом")));
        picture("product-sheet");
        topmost<ProductSheet>()->close();
        QTRY_VERIFY(!topmost<ProductSheet>());

        home->selectShopTab(tab("Категории"));
        QTRY_VERIFY(harness->showsText(QStringLiteral("Корневая категория")));
        picture("categories-warehouse");
    }

    void storefrontFiltered()
    {
        // Object 0 is the shop with the storefront; the storefront object appears only after
        // selection.
        QVERIFY(!waitVoid(home->runSelectObject(0)));
        QTRY_VERIFY(home->storefront());
        Storefront *store = home->storefront();
        QTRY_VERIFY(harness->showsText(store->countLine()));
        picture("storefront");
        store->selectCategory(home->categories().first().value("id").toString());
        store->setSearchText("рис");
        // With the first category and the text "рис", two products remain.
        QCOMPARE(store->model()->filteredIds().size(), 2);
        store->openFilters();
        QTRY_VERIFY(topmost<StorefrontFilters>());
        topmost<StorefrontFilters>()->setTexts(true, "100", "", 2);
        picture("storefront-filters-open");
        topmost<StorefrontFilters>()->apply();
        QTRY_VERIFY(!topmost<StorefrontFilters>());
        QVERIFY(store->filtersActive());
        // Рис девзира (260) before Рис лазер (150): dearer first.
        QStringList names;
        for (int row = 0; row < store->model()->rowCount(); ++row)
            names << store->model()->recordAt(row).value("name").toString();
        // The two rice products, ordered dearer first after the filters are applied.
        QCOMPARE(names, (QStringList{"Рис девзира", "Рис лазер"}));
        picture("storefront-filtered");
        store->resetFilters();
        store->toggleSelectionMode();
        // Rows 0 and 2 are toggled in selection mode, so the window shows two chosen.
        store->toggle(0);
        store->toggle(2);
        QTRY_VERIFY(harness->showsText(QStringLiteral("Выбрано: 2")));
        picture("storefront-selection");
        // The category tab through the shop menu.
        home->selectShopTab(tab("Категории"));
        // The shop's categories tab is expected to show the drinks category from the demo data.
        QTRY_VERIFY(harness->showsText(QStringLiteral("В категории: Напитки")));
        picture("categories-shop");
    }
};

QTEST_MAIN(CatalogueEndToEndTest)
#include "tst_catalogue_e2e.moc"
