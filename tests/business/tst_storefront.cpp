// The storefront's filter and sort over the embedding screen's product list,
// its selection limits, its row-by-row updates, and its public mode: the
// basket button and which products a buyer may add to the basket.

#include "business/storefront.h"
#include "core/navigation.h"
#include "core/record_list_model.h"

#include <QtTest>

using namespace kovra;

namespace {

QVariantMap product(const QString &id, const QString &name, qint64 sale, qint64 stock, const QString &category = {},
                    const QString &extra = {})
{
    QVariantMap p{{"id", id}, {"name", name}, {"sale_cents", sale}, {"stock_milli", stock}, {"sku", "SKU-" + id},
                  {"description", extra}, {"tags", ""}};
    if (!category.isEmpty())
        p.insert("category_id", category);
    return p;
}

QList<QVariantMap> shelf()
{
    return {product("1", "яблоки", 9000, 5000, "fruit"),
            product("2", "Груши", 0, 2000, "fruit"),
            product("3", "Арбуз", 4500, 0, "melon"),
            product("4", "Дыня", 4500, 1000, "melon", "Сладкая торпеда"),
            product("5", "Мыло", 4500, 0, "soap"),
            product("6", "Хлеб", 0, 0),
            product("7", "Банан", 12000, 0, "fruit")};
}

QList<QVariantMap> categories()
{
    return {{{"id", "food"}, {"name", "Еда"}, {"parent_id", QVariant()}},
            {{"id", "fruit"}, {"name", "Фрукты"}, {"parent_id", "food"}},
            {{"id", "melon"}, {"name", "Бахчевые"}, {"parent_id", "fruit"}},
            {{"id", "home"}, {"name", "Дом"}},
            {{"id", "soap"}, {"name", "Мыло"}, {"parent_id", "home"}}};
}

std::optional<qint64> bound(qint64 value)
{
    return value < 0 ? std::nullopt : std::optional<qint64>(value);
}

}

class TestStorefront : public QObject
{
    Q_OBJECT

    std::unique_ptr<Navigation> navigation;
    std::unique_ptr<RecordListModel> products;
    std::unique_ptr<Storefront> storefront;

    void make(const QList<QVariantMap> &list, bool manage = true)
    {
        navigation = std::make_unique<Navigation>(nullptr);
        products = std::make_unique<RecordListModel>(QStringList{"id", "name"}, "id");
        products->replace(list);
        Storefront::Callbacks callbacks;
        if (manage)
            callbacks.reload = []() -> QCoro::Task<void> { co_return; };
        storefront = std::make_unique<Storefront>(nullptr, products.get(), callbacks, true, navigation.get());
        storefront->setInputs({{"id", "s"}, {"name", "Лавка"}, {"available", true}}, categories());
        storefront->setMessageTime(std::chrono::milliseconds(50));
    }

private slots:
    void filterAndSort_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("category");
        QTest::addColumn<bool>("inStock");
        QTest::addColumn<qint64>("min"); // -1: unset
        QTest::addColumn<qint64>("max");
        QTest::addColumn<QString>("sort");
        QTest::addColumn<QStringList>("ids");

        QTest::newRow("all by name, case-folded") << "" << "" << false << -1LL << -1LL << "name"
                                                  << QStringList{"3", "7", "2", "4", "5", "6", "1"};
        QTest::newRow("cheaper first, unpriced last, ties by name")
            << "" << "" << false << -1LL << -1LL << "price_up" << QStringList{"3", "4", "5", "1", "7", "2", "6"};
        QTest::newRow("dearer first, unpriced last")
            << "" << "" << false << -1LL << -1LL << "price_down" << QStringList{"7", "1", "3", "4", "5", "2", "6"};
        QTest::newRow("in stock first") << "" << "" << false << -1LL << -1LL << "stock"
                                        << QStringList{"2", "4", "1", "3", "7", "5", "6"};
        QTest::newRow("two words in any order, any case")
            << "  ТОРПЕДА  дын " << "" << false << -1LL << -1LL << "name" << QStringList{"4"};
        QTest::newRow("words match the sku") << "sku-5" << "" << false << -1LL << -1LL << "name" << QStringList{"5"};
        QTest::newRow("top category takes every level below")
            << "" << "food" << false << -1LL << -1LL << "name" << QStringList{"3", "7", "2", "4", "1"};
        QTest::newRow("middle category") << "" << "melon" << false << -1LL << -1LL << "name" << QStringList{"3", "4"};
        QTest::newRow("a category no longer listed matches its own id only")
            << "" << "gone" << false << -1LL << -1LL << "name" << QStringList{};
        QTest::newRow("in stock only") << "" << "" << true << -1LL << -1LL << "name" << QStringList{"2", "4", "1"};
        QTest::newRow("minimum 0 still hides unpriced")
            << "" << "" << false << 0LL << -1LL << "name" << QStringList{"3", "7", "4", "5", "1"};
        QTest::newRow("bounds inclusive") << "" << "" << false << 4500LL << 9000LL << "price_down"
                                          << QStringList{"1", "3", "4", "5"};
        QTest::newRow("everything at once") << "SKU" << "food" << true << 1LL << 100000LL << "price_up"
                                            << QStringList{"4", "1"};
    }

    void filterAndSort()
    {
        QFETCH(QString, search);
        QFETCH(QString, category);
        QFETCH(bool, inStock);
        QFETCH(qint64, min);
        QFETCH(qint64, max);
        QFETCH(QString, sort);
        QFETCH(QStringList, ids);

        make(shelf());
        storefront->setSearchText(search);
        storefront->selectCategory(category);
        storefront->setFilters(inStock, bound(min), bound(max), sort);
        QCOMPARE(storefront->model()->filteredIds(), ids);
        QCOMPARE(storefront->countLine(), QString::number(ids.size()) + " из 7 товаров");
        QCOMPARE(storefront->empty(), ids.isEmpty());
    }

    void chipsFollowTheTree()
    {
        make(shelf());
        storefront->selectCategory("melon");
        // The top chip stays highlighted below it; the back button leads up.
        QVariantList top = storefront->topChips();
        QCOMPARE(top.size(), 2);
        QVERIFY(top.at(0).toMap().value("selected").toBool());
        QVERIFY(!top.at(1).toMap().value("selected").toBool());
        QCOMPARE(storefront->backLabel(), QString("Бахчевые"));
        QVERIFY(storefront->childChips().isEmpty());
        storefront->back();
        QCOMPARE(storefront->childChips().size(), 1);
        QCOMPARE(storefront->backLabel(), QString("Фрукты"));
        storefront->back();
        QCOMPARE(storefront->backLabel(), QString());
        storefront->back();
        QVERIFY(storefront->allSelected());
        // Dot and reset.
        storefront->setFilters(false, std::nullopt, std::nullopt, "stock");
        QVERIFY(storefront->filtersActive());
        storefront->setSearchText("ничего такого");
        QVERIFY(storefront->empty());
        QCOMPARE(storefront->emptyText(), QString("По этим условиям ничего не найдено"));
        QVERIFY(storefront->canReset());
        storefront->resetFilters();
        QVERIFY(!storefront->filtersActive());
        QCOMPARE(storefront->model()->rowCount(), 7);
        make({});
        QCOMPARE(storefront->emptyText(), QString("Товаров пока нет"));
        QVERIFY(!storefront->canReset());
    }

    // A refresh that changes one product touches that row only, and a
    // change that moves it in the order moves that row only.
    void refreshUpdatesOneRow()
    {
        make(shelf());
        StorefrontModel *model = storefront->model();
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        QSignalSpy reset(model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy layout(model, &QAbstractItemModel::layoutChanged);
        QList<QVariantMap> fresh = shelf();
        fresh[3]["stock_milli"] = 7000; // Дыня
        products->replace(fresh);
        QCOMPARE(changed.size(), 1);
        const QModelIndex at = changed.first().at(0).value<QModelIndex>();
        QCOMPARE(changed.first().at(1).value<QModelIndex>(), at);
        QCOMPARE(model->recordAt(at.row()).value("id").toString(), QString("4"));
        QCOMPARE(reset.size() + inserted.size() + removed.size() + layout.size(), 0);
        // A product that no longer passes leaves; the rest stay in place.
        storefront->setFilters(true, std::nullopt, std::nullopt, "name");
        QSignalSpy removedNow(model, &QAbstractItemModel::rowsRemoved);
        fresh[0]["stock_milli"] = 0;
        products->replace(fresh);
        QCOMPARE(removedNow.size(), 1);
        QCOMPARE(model->filteredIds(), (QStringList{"2", "4"}));
    }

    void selectionLimits()
    {
        QList<QVariantMap> many;
        for (int i = 0; i < 201; ++i)
            many.append(product(QString::number(1000 + i), QString("Товар %1").arg(1000 + i), 100, 1000));
        make(many);
        storefront->toggleSelectionMode();
        storefront->selectAllFiltered();
        QCOMPARE(storefront->selectedCount(), 0);
        QCOMPARE(storefront->message(), QString("По этому фильтру больше 200 товаров. Уточните поиск."));
        QTRY_COMPARE(storefront->message(), QString());
        for (int row = 0; row < 200; ++row)
            storefront->toggle(row);
        QCOMPARE(storefront->selectedCount(), 200);
        QCOMPARE(storefront->model()->data(storefront->model()->index(0, 0), StorefrontModel::SelectedRole).toBool(), true);
        storefront->toggle(200);
        QCOMPARE(storefront->selectedCount(), 200);
        QCOMPARE(storefront->message(), QString("Выберите не больше 200 товаров за один раз."));
        storefront->toggle(0);
        QCOMPARE(storefront->selectedCount(), 199);
        storefront->setSearchText("товар 1199");
        QCOMPARE(storefront->selectionLine(), QString("Выбрано: 199 · часть скрыта фильтром"));
        storefront->selectAllFiltered();
        QCOMPARE(storefront->selectedCount(), 1);
        QCOMPARE(storefront->selectAllLabel(), QString("Все по фильтру (1)"));
        // Leaving selection mode clears it.
        storefront->toggleSelectionMode();
        storefront->toggleSelectionMode();
        QCOMPARE(storefront->selectedCount(), 0);
    }

    void filterDialog_data()
    {
        QTest::addColumn<QString>("min");
        QTest::addColumn<QString>("max");
        QTest::addColumn<QString>("error");
        QTest::newRow("blank is no bound") << " " << "" << QString();
        QTest::newRow("comma decimals") << "10,5" << "20" << QString();
        QTest::newRow("max below min") << "20" << "10" << "Цена «от» больше цены «до».";
        QTest::newRow("three decimals") << "1.005" << "" << "Введите неотрицательное число, до 2 знаков после запятой.";
    }

    void filterDialog()
    {
        QFETCH(QString, min);
        QFETCH(QString, max);
        QFETCH(QString, error);
        make(shelf());
        storefront->openFilters();
        QCOMPARE(navigation->depth(), 1);
        auto *dialog = qobject_cast<StorefrontFilters *>(
            navigation->data(navigation->index(0), Navigation::StateRole).value<QObject *>());
        QVERIFY(dialog);
        dialog->setTexts(true, min, max, 1);
        dialog->apply();
        QCOMPARE(dialog->error(), error);
        if (!error.isEmpty()) {
            QCOMPARE(navigation->depth(), 1);
            QVERIFY(!storefront->inStockOnly());
            dialog->cancel();
            QTRY_COMPARE(navigation->depth(), 0);
            QVERIFY(!storefront->filtersActive());
            return;
        }
        QTRY_COMPARE(navigation->depth(), 0);
        QVERIFY(storefront->inStockOnly());
        QCOMPARE(storefront->sortKey(), QString("price_up"));
        QCOMPARE(storefront->minCents(), min.trimmed().isEmpty() ? std::nullopt : std::optional<qint64>(1050));
    }

    // The public page's storefront: a product may go to the basket when the
    // page gave an add action (it does not for the shop's own staff), the
    // shop is available, and the product is in stock and priced. Nothing is
    // selected there and no category is made.
    void publicMode_data()
    {
        QTest::addColumn<bool>("adds");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QStringList>("addable"); // by product id

        // In stock: 1 (priced), 2 (unpriced), 4 (priced); out of stock: 3, 5, 6, 7.
        QTest::newRow("buyer in an open shop") << true << true << QStringList{"1", "4"};
        QTest::newRow("shop not taking orders") << true << false << QStringList{};
        QTest::newRow("viewer manages the shop") << false << true << QStringList{};
    }

    void publicMode()
    {
        QFETCH(bool, adds);
        QFETCH(bool, available);
        QFETCH(QStringList, addable);

        navigation = std::make_unique<Navigation>(nullptr);
        products = std::make_unique<RecordListModel>(QStringList{"id", "name"}, "id");
        products->replace(shelf());
        QList<QVariantMap> added;
        int basketOpened = 0;
        Storefront::Callbacks callbacks;
        callbacks.openBasket = [&basketOpened] { ++basketOpened; };
        if (adds)
            callbacks.addToBasket = [&added](const QVariantMap &product) { added.append(product); };
        // Given by mistake, these still do nothing outside manage mode.
        callbacks.reload = []() -> QCoro::Task<void> { co_return; };
        callbacks.createCategory = []() -> QCoro::Task<std::optional<QString>> { co_return QString("fruit"); };
        storefront = std::make_unique<Storefront>(nullptr, products.get(), callbacks, false, navigation.get());
        storefront->setInputs({{"id", "s"}, {"name", "Лавка"}, {"available", available}}, categories());

        StorefrontModel *model = storefront->model();
        QStringList offered;
        for (int row = 0; row < model->rowCount(); ++row) {
            const QString id = model->recordAt(row).value("id").toString();
            QCOMPARE(model->data(model->index(row, 0), StorefrontModel::CanAddRole).toBool(), model->canAdd(row));
            if (model->canAdd(row))
                offered << id;
            storefront->addToBasket(row);
        }
        offered.sort();
        QCOMPARE(offered, addable);
        QStringList sent;
        for (const QVariantMap &product : added)
            sent << product.value("id").toString();
        sent.sort();
        QCOMPARE(sent, addable);

        storefront->openBasket();
        QCOMPARE(basketOpened, 1);
        QCOMPARE(storefront->basketLabel(), QString("Корзина: 0"));
        storefront->setBasketCount(3);
        QCOMPARE(storefront->basketLabel(), QString("Корзина: 3"));

        QVERIFY(!storefront->canSelect());
        QVERIFY(!storefront->canCreateCategory());
        storefront->toggleSelectionMode();
        QVERIFY(!storefront->selectionMode());
        QCoro::waitFor(storefront->runCreateCategory());
        QVERIFY(storefront->allSelected());

        // Availability arrives with a later load: the cards follow it.
        QSignalSpy rows(model, &QAbstractItemModel::dataChanged);
        storefront->setInputs({{"id", "s"}, {"name", "Лавка"}, {"available", !available}}, categories());
        QCOMPARE(rows.isEmpty(), !adds);
        products->replace({});
        QCOMPARE(storefront->emptyText(), QString("В каталоге пока нет товаров"));
    }

    // Another shop chosen while the dialog is open: applying it later
    // touches nothing of the storefront that is gone.
    void storefrontGoneWhileFiltering()
    {
        make(shelf());
        storefront->openFilters();
        auto *dialog = qobject_cast<StorefrontFilters *>(
            navigation->data(navigation->index(0), Navigation::StateRole).value<QObject *>());
        QVERIFY(dialog);
        storefront.reset();
        dialog->apply();
        QTRY_COMPARE(navigation->depth(), 0);
    }
};

QTEST_MAIN(TestStorefront)
#include "tst_storefront.moc"
