// The workspace's ways into the selling tools against the scripted fake
// service: the storefront's "Показать в каталоге" through the publication
// dialog and back, a first preview that fails, and the shop menu's
// "Настройки цен" with the reload after it.

#include "business/business_home.h"
#include "commerce/pricing_page.h"
#include "commerce/publication_dialog.h"
#include "core/application_lifecycle.h"
#include "core/navigation.h"

#include "client_fixture.h"
#include "selling_script.h"
#include "view_harness.h"
#include "workspace_script.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace kovra;
using namespace kovra::test;
using namespace std::chrono_literals;

namespace {

class FakeLifecycle : public ApplicationLifecycle
{
};

}

class TestSelling : public QObject
{
    Q_OBJECT

    ClientFixture client;
    WorkspaceScript workspace;
    SellingScript selling;
    std::unique_ptr<Navigation> navigation;
    std::unique_ptr<FakeLifecycle> lifecycle;
    std::unique_ptr<BusinessHome> home;

    // The shop's products as the workspace lists them, from the selling
    // side's current state.
    QJsonArray productList() const
    {
        QJsonArray list;
        for (auto it = selling.products.begin(); it != selling.products.end(); ++it)
            list.append(QJsonObject{{"id", it.key()}, {"name", it->name}, {"sale_cents", it->sale},
                                    {"purchase_cents", it->purchase}, {"pricing_mode", it->mode},
                                    {"active", it->active}, {"listed", it->listed}, {"stock_milli", 1000}});
        return list;
    }

    void makeHome(const QString &role, bool window = false)
    {
        workspace.objects = {WorkspaceScript::object("s1", "Ковра Маркет", "shop", role)};
        workspace.before = [this](const RecordedRequest &request) -> std::optional<Answer> {
            if (WorkspaceScript::target(request) == "business/objects/s1/products")
                return SellingScript::json(200, {{"products", productList()}});
            return selling.handle(request);
        };
        BusinessHome::Options options;
        options.navigation = window ? Navigation::instance() : navigation.get();
        options.lifecycle = lifecycle.get();
        options.refreshPeriod = 1h;
        home = std::make_unique<BusinessHome>(client.api.get(), [] {}, options);
        home->start();
        QTRY_VERIFY(home->loaded() && !home->isBusy());
    }

    template<typename T>
    T *top()
    {
        if (navigation->depth() == 0)
            return nullptr;
        return qobject_cast<T *>(
            navigation->data(navigation->index(navigation->depth() - 1), Navigation::StateRole).value<QObject *>());
    }

    // The workspace as the window shows it: its view and the window's
    // navigation stack above it.
    std::unique_ptr<ViewHarness> showWorkspace(QTemporaryDir &folder)
    {
        QFile file(folder.filePath("Workspace.qml"));
        if (!file.open(QIODevice::WriteOnly))
            return nullptr;
        file.write("import QtQuick\nimport Kovra\nimport Kovra.Business\n"
                   "Item {\n required property BusinessHome home\n"
                   " BusinessHomeView { anchors.fill: parent; screen: home }\n"
                   " NavigationHost { anchors.fill: parent }\n}\n");
        file.close();
        auto harness = std::make_unique<ViewHarness>();
        if (!harness->load(QUrl::fromLocalFile(file.fileName()), {{"home", QVariant::fromValue(home.get())}})) {
            qWarning() << harness->errors();
            return nullptr;
        }
        return harness;
    }

    void select(const QStringList &ids)
    {
        Storefront *storefront = home->storefront();
        storefront->toggleSelectionMode();
        for (const QString &id : ids)
            storefront->toggle(int(storefront->model()->filteredIds().indexOf(id)));
    }

    int productReads() const { return WorkspaceScript::count(*client.fake, "business/objects/s1/products"); }

private slots:
    void init()
    {
        client.setUpClient();
        workspace = WorkspaceScript();
        workspace.install(*client.fake);
        selling = SellingScript::demo();
        navigation = std::make_unique<Navigation>(nullptr);
        lifecycle = std::make_unique<FakeLifecycle>();
    }

    void cleanup()
    {
        home.reset();
        client.tearDownClient();
    }

    // The selection goes out sorted; after the confirmation the blocked
    // products stay selected, the shop reloads and the summary is shown.
    void showInCatalogue()
    {
        makeHome("owner");
        Storefront *storefront = home->storefront();
        QVERIFY(storefront && storefront->canSelect());
        select({"p4", "p2", "p1"});
        QCOMPARE(storefront->selectedCount(), 3);
        storefront->publish(true);
        QVERIFY(storefront->publishing());
        QTRY_VERIFY(top<PublicationDialog>());
        QVERIFY(storefront->publishing());
        QVERIFY(!storefront->publicationProgress());
        const QList<QJsonObject> previews = selling.sent(*client.fake, "/publication");
        QCOMPARE(previews.size(), 1);
        QCOMPARE(previews[0]["product_ids"], QJsonValue(QJsonArray{"p1", "p2", "p4"}));
        // Nothing in the storefront moves while the dialog is open.
        storefront->toggle(0);
        storefront->clearSelection();
        QCOMPARE(storefront->selectedCount(), 3);

        const int readsBefore = productReads();
        top<PublicationDialog>()->confirm();
        QTRY_VERIFY(!storefront->publishing());
        QCOMPARE(navigation->depth(), 0);
        QCOMPARE(storefront->selected(), QSet<QString>{"p2"});
        QCOMPARE(productReads(), readsBefore + 1);
        QCOMPARE(storefront->message(),
                 QString("Показано в каталоге: 1. Уже в этом состоянии: 1. Недоступно: 1 — осталось выделенным."));
        QVERIFY(!storefront->messageIsError());
        QVERIFY(selling.products["p1"].listed);
    }

    // The same way in pictures: the dialog over the storefront, and the
    // storefront's summary with the blocked product still selected.
    void publicationPictures()
    {
        makeHome("owner", true);
        QTemporaryDir folder;
        std::unique_ptr<ViewHarness> harness = showWorkspace(folder);
        QVERIFY(harness);
        home->selectSection(1);
        Storefront *storefront = home->storefront();
        QTRY_VERIFY(harness->showsText(storefront->countLine()));
        select({"p1", "p2", "p3", "p4"});
        storefront->publish(true);
        QTRY_VERIFY(harness->showsText("Показать допустимые (2)"));
        QVERIFY(ViewHarness::save(harness->grab(), "storefront-publication-dialog"));
        Navigation *stack = Navigation::instance();
        auto *dialog = qobject_cast<PublicationDialog *>(
            stack->data(stack->index(stack->depth() - 1), Navigation::StateRole).value<QObject *>());
        QVERIFY(dialog);
        dialog->confirm();
        QTRY_VERIFY(!storefront->publishing());
        QTRY_VERIFY(harness->showsText(storefront->message()));
        QCOMPARE(storefront->selected(), (QSet<QString>{"p2", "p3"}));
        QVERIFY(harness->showsText("Выбрано: 2"));
        QVERIFY(ViewHarness::save(harness->grab(), "storefront-published"));
        home.reset();
        QTRY_COMPARE(stack->depth(), 0);
    }

    // No dialog: the storefront reports the failure and keeps the choice.
    void firstPreviewFails_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("the service refuses") << QByteArray(R"({"error":"invalid_publication_selection"})")
                                             << "Выберите от 1 до 200 разных товаров.";
        QTest::newRow("the answer is no JSON")
            << QByteArray("<html>502</html>") << "Сервер вернул некорректный ответ.";
        QTest::newRow("the answer has no preview")
            << QByteArray(R"({"rows":"none"})") << "Не удалось получить предпросмотр. Выбор сохранён. Повторите.";
    }

    void firstPreviewFails()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        makeHome("manager");
        select({"p1", "p2"});
        client.fake->enqueue(Answer::json(body.startsWith("{\"error") ? 400 : 200, body));
        home->storefront()->publish(false);
        QTRY_VERIFY(!home->storefront()->publishing());
        QCOMPARE(navigation->depth(), 0);
        QCOMPARE(home->storefront()->message(), message);
        QVERIFY(home->storefront()->messageIsError());
        QCOMPARE(home->storefront()->selected(), (QSet<QString>{"p1", "p2"}));
    }

    // "Настройки цен" sits after "Профиль и публикации" for the roles that
    // set prices; the page covers the whole catalogue and the shop reloads
    // once it closes.
    void pricingFromShopMenu_data()
    {
        QTest::addColumn<QString>("role");
        QTest::addColumn<bool>("offered");
        QTest::newRow("owner") << "owner" << true;
        QTest::newRow("manager") << "manager" << true;
        QTest::newRow("stock") << "stock" << false;
        QTest::newRow("cashier") << "cashier" << false;
    }

    void pricingFromShopMenu()
    {
        QFETCH(QString, role);
        QFETCH(bool, offered);
        makeHome(role);
        QStringList items;
        for (const QVariant &item : home->shopMenu())
            items << item.toMap().value("text").toString();
        QCOMPARE(items.value(0), QString("Профиль и публикации"));
        QCOMPARE(items.value(1) == "Настройки цен", offered);
        QCOMPARE(items.count("Настройки цен"), offered ? 1 : 0);
        home->shopMenuAction("pricing");
        if (!offered) {
            QTest::qWait(50);
            QCOMPARE(navigation->depth(), 0);
            return;
        }
        QTRY_VERIFY(top<PricingPage>());
        PricingPage *page = top<PricingPage>();
        QCOMPARE(page->title(), QString("Настройки цен"));
        QCOMPARE(page->shopName(), QString("Ковра Маркет"));
        QVERIFY(!page->scoped());
        QTRY_VERIFY(page->loaded() && !page->isBusy());
        const int readsBefore = productReads();
        page->requestClose();
        QTRY_COMPARE(navigation->depth(), 0);
        QTRY_COMPARE(productReads(), readsBefore + 1);
        QTRY_VERIFY(!home->isBusy());
    }
};

QTEST_MAIN(TestSelling)
#include "tst_selling.moc"
