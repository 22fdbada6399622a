// A newcomer's first selling work against the real local service, through
// the workspace as the window shows it. The owner picks a few products in
// the shop's storefront, the demo's unpriced honey and an inactive product
// among them, and asks to show them in the catalogue: the dialog tells which
// may be shown and why the others may not. The honey is priced from the
// shop's rules on the pricing page the dialog opens, the dialog comes back
// with a fresh preview and the confirmation shows what may be shown. Then
// the template the service offers for download is filled with two new
// products and imported as cards; after the import page closes the two are
// in the catalogue. Pictures of the dialog and of the import's result are
// kept for a person to look at.

#include "service_process.h"
#include "workspace_session.h"
#include "workbook_files.h"
#include "scripted_picker.h"

#include "business/business_home.h"
#include "business/storefront.h"
#include "business/storefront_model.h"
#include "commerce/import_page.h"
#include "commerce/pricing_page.h"
#include "commerce/publication_dialog.h"
#include "core/file_picker.h"
#include "core/navigation.h"
#include "core/order_api.h"

#include "coro_wait.h"
#include "memory_secret_store.h"
#include "view_harness.h"

#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

using namespace kovra;
using namespace kovra::servicetest;
using namespace kovra::test;
using namespace std::chrono_literals;
using namespace Qt::StringLiterals;

namespace {

constexpr int kObjectsBar = 1;
const QString kHoney = u"Мёд горный, на развес"_s;

QString textOf(const QVariantMap &record, const char *key)
{
    return record.value(QLatin1String(key)).toString();
}

} // namespace

class SellingToolsEndToEndTest : public QObject
{
    Q_OBJECT

    ServiceProcess service;
    QTemporaryDir folder;

    using Signed = WorkspaceSession;
    // The file chooser of the import page; it outlives every workspace.
    ScriptedPicker picker;

    // The owner in the workspace, "Ковра Маркет" selected on its storefront.
    Signed ownerInTheShop()
    {
        BusinessHome::Options options;
        options.refreshPeriod = 1h;
        options.importPage.picker = &picker;
        return signInToWorkspace(service.port(), u"owner@kovra.local"_s, options);
    }




    static QVariantMap productNamed(const Signed &s, const QString &name)
    {
        for (const QVariantMap &product : s.home->products()->records()) {
            if (textOf(product, "name") == name)
                return product;
        }
        return {};
    }

    static QVariantMap productWithId(const Signed &s, const QString &id)
    {
        for (const QVariantMap &product : s.home->products()->records()) {
            if (textOf(product, "id") == id)
                return product;
        }
        return {};
    }

    // The dialog's row for a product: its shown status and whether it may be shown.
    static QVariantMap dialogRow(PublicationDialog *dialog, const QString &id)
    {
        for (const QVariantMap &row : dialog->rowModel()->records()) {
            if (textOf(row, "id") == id)
                return row;
        }
        return {};
    }

    bool selectShop(Signed &s)
    {
        s.home->selectSection(kObjectsBar);
        for (int i = 0; i < s.home->objects().size(); ++i) {
            if (textOf(s.home->objects().at(i), "name") == u"Ковра Маркет"_s)
                return !waitVoid(s.home->runSelectObject(i));
        }
        return false;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        QVERIFY2(service.start({u"--demo"_s}), qPrintable(service.failure()));
    }

    // Selection → dialog with the three kinds of rows → pricing the honey →
    // a fresh preview → confirmation → the honey priced and listed.
    void unpricedHoneyIsPricedAndShown()
    {
        Signed owner = ownerInTheShop();
        QVERIFY(owner.home);
        QTRY_VERIFY(settled(owner));
        QVERIFY(selectShop(owner));
        QTRY_VERIFY(settled(owner));
        QCOMPARE(owner.home->selectedName(), u"Ковра Маркет"_s);
        QCOMPARE(owner.home->tabIndex(), 0);
        Storefront *storefront = owner.home->storefront();
        QVERIFY(storefront && storefront->canSelect());

        // The honey, a hidden product that may be shown and an inactive one.
        const QVariantMap honey = productNamed(owner, kHoney);
        QVERIFY(!honey.isEmpty());
        QCOMPARE(honey.value("sale_cents").toLongLong(), 0);
        QCOMPARE(honey.value("purchase_cents").toLongLong(), 42000);
        QString hiddenId;
        QString inactiveId;
        for (const QVariantMap &product : owner.home->products()->records()) {
            const bool active = product.value("active").toBool();
            if (hiddenId.isEmpty() && active && !product.value("listed").toBool()
                && product.value("sale_cents").toLongLong() > 0)
                hiddenId = textOf(product, "id");
            if (inactiveId.isEmpty() && !active)
                inactiveId = textOf(product, "id");
        }
        QVERIFY2(!hiddenId.isEmpty(), "no hidden priced product in the demo shop");
        QVERIFY2(!inactiveId.isEmpty(), "no inactive product in the demo shop");
        const QString honeyId = textOf(honey, "id");
        const bool inactiveWasListed = productWithId(owner, inactiveId).value("listed").toBool();

        QTRY_VERIFY(owner.harness->showsText(storefront->countLine()));
        storefront->toggleSelectionMode();
        QVERIFY(storefront->selectionMode());
        for (const QString &id : {honeyId, hiddenId, inactiveId}) {
            const int row = int(storefront->model()->filteredIds().indexOf(id));
            QVERIFY2(row >= 0, qPrintable(id));
            storefront->toggle(row);
        }
        QCOMPARE(storefront->selectedCount(), 3);

        // "Показать в каталоге".
        storefront->publish(true);
        QTRY_VERIFY(topmost<PublicationDialog>());
        PublicationDialog *dialog = topmost<PublicationDialog>();
        QCOMPARE(dialog->title(), u"Показать товары в каталоге?"_s);
        QCOMPARE(dialog->countLine(), u"Выбрано: 3. Допустимо: 1. Недоступно: 2."_s);
        QCOMPARE(dialog->eligibleIds(), QStringList{hiddenId});
        const QVariantMap hiddenRow = dialogRow(dialog, hiddenId);
        const QVariantMap honeyRow = dialogRow(dialog, honeyId);
        const QVariantMap inactiveRow = dialogRow(dialog, inactiveId);
        QVERIFY(hiddenRow.value("eligible").toBool());
        QCOMPARE(textOf(hiddenRow, "status"), u"Будет виден в каталоге"_s);
        QVERIFY(!honeyRow.value("eligible").toBool());
        QCOMPARE(textOf(honeyRow, "status"), u"Нет положительной продажной цены"_s);
        QVERIFY(!inactiveRow.value("eligible").toBool());
        QCOMPARE(textOf(inactiveRow, "status"), u"Товар неактивен"_s);
        QVERIFY(dialog->canPrice());
        QCOMPARE(dialog->confirmLabel(), u"Показать допустимые (1)"_s);
        QTRY_VERIFY(owner.harness->showsText(u"Показать допустимые (1)"_s));
        QVERIFY(owner.harness->showsText(u"Нет положительной продажной цены"_s));
        QVERIFY(owner.harness->showsText(u"Товар неактивен"_s));
        picture(owner, u"selling-tools-publication-dialog"_s);

        // "Рассчитать цены выбранным": the page covers only the honey, ticked.
        dialog->priceMissing();
        QTRY_VERIFY(topmost<PricingPage>());
        PricingPage *pricing = topmost<PricingPage>();
        QVERIFY(dialog->covered());
        QVERIFY(pricing->scoped());
        QTRY_VERIFY(pricing->loaded() && pricing->hasPreview() && !pricing->isBusy());
        QVERIFY2(pricing->error().isEmpty(), qPrintable(pricing->error()));
        QVERIFY(pricing->switchOn());
        QVERIFY(pricing->autoChoiceDone());
        QCOMPARE(pricing->chosen(), QSet<QString>{honeyId});
        const QList<QVariantMap> scoped = pricing->scopedRows();
        QCOMPARE(scoped.size(), 1);
        QCOMPARE(textOf(scoped.first(), "id"), honeyId);
        // 420 som, 25 % on top, then 12 % of tax: 588 som.
        QCOMPARE(scoped.first().value("new_cents").toLongLong(), 58800);
        QTRY_VERIFY(owner.harness->showsText(pricing->applyLabel()));
        picture(owner, u"selling-tools-pricing-scoped"_s);

        // The page goes away with the stack once the prices are applied.
        const QPointer<PricingPage> open(pricing);
        pricing->confirmApply();
        // Replacing hand-set prices is asked about only when some are chosen.
        QTRY_VERIFY(!open || open->asksManual());
        if (open)
            open->replaceManual();

        // Back in the dialog: a fresh preview in which the honey may be shown.
        QTRY_VERIFY(!topmost<PricingPage>());
        QCOMPARE(topmost<PublicationDialog>(), dialog);
        QTRY_VERIFY(!dialog->covered() && !dialog->submitting());
        QVERIFY2(dialog->error().isEmpty(), qPrintable(dialog->error()));
        QCOMPARE(dialog->notice(), u"Цены рассчитаны. Показ в каталоге ещё не включён."_s);
        QCOMPARE(dialog->countLine(), u"Выбрано: 3. Допустимо: 2. Недоступно: 1."_s);
        QCOMPARE(QSet<QString>(dialog->eligibleIds().begin(), dialog->eligibleIds().end()),
                 (QSet<QString>{honeyId, hiddenId}));
        QVERIFY(dialogRow(dialog, honeyId).value("eligible").toBool());
        QVERIFY(!dialog->canPrice());
        // Still not shown: pricing alone does not publish anything.
        QVERIFY(!productWithId(owner, hiddenId).value("listed").toBool());
        QTRY_VERIFY(owner.harness->showsText(u"Цены рассчитаны. Показ в каталоге ещё не включён."_s));
        picture(owner, u"selling-tools-publication-priced"_s);

        dialog->confirm();
        QTRY_VERIFY(!storefront->publishing());
        QVERIFY(!topmost<PublicationDialog>());
        QTRY_VERIFY(settled(owner));
        QVERIFY2(owner.home->error().isEmpty(), qPrintable(owner.home->error()));
        QVERIFY(!storefront->messageIsError());
        QVERIFY2(storefront->message().startsWith(u"Показано в каталоге"_s), qPrintable(storefront->message()));
        // Only the inactive product stays selected, ready for another try.
        QCOMPARE(storefront->selected(), QSet<QString>{inactiveId});

        // The demo's honey was marked as shown before it had a price; the
        // hidden product is the one whose showing the confirmation turns on.
        const QVariantMap pricedHoney = productWithId(owner, honeyId);
        QCOMPARE(pricedHoney.value("sale_cents").toLongLong(), 58800);
        QVERIFY(pricedHoney.value("listed").toBool());
        QVERIFY(productWithId(owner, hiddenId).value("listed").toBool());
        QCOMPARE(productWithId(owner, inactiveId).value("listed").toBool(), inactiveWasListed);
        QTRY_VERIFY(owner.harness->showsText(storefront->message()));
        picture(owner, u"selling-tools-published"_s);
    }

    // The template downloaded as a browser would, two rows written in, and
    // imported as cards through the shop's import page.
    void templateImportedAsCards()
    {
        // The template, fetched over plain HTTP from the running service.
        ServiceHttp http(service.port());
        const HttpResult download = http.send("GET", u"/downloads/kovra/Kovra-template.xlsx"_s, {}, {});
        QCOMPARE(download.status, 200);
        QByteArray sheet;
        for (const ZipEntry &entry : zipEntries(download.body)) {
            if (entry.name == "xl/worksheets/sheet1.xml"_L1)
                sheet = entry.content;
        }
        QVERIFY(sheet.contains("</sheetData>"));
        const QByteArray rows =
            textRowXml(2, {u"SUH-501"_s, u"Курага сушёная, Баткен"_s, u"Бакалея / Сухофрукты"_s, u"кг"_s, u"310"_s,
                           u"440"_s, QString(), u"Без косточек"_s, u"сухофрукты"_s})
            + textRowXml(3, {u"SUH-502"_s, u"Изюм тёмный"_s, u"Бакалея / Сухофрукты"_s, u"кг"_s, u"260"_s,
                             u"375,50"_s});
        const QByteArray filled = replaceEntries(
            download.body,
            {{u"xl/worksheets/sheet1.xml"_s, QByteArray(sheet).replace("</sheetData>", rows + "</sheetData>")}});
        const QString path = folder.filePath(u"Новые товары.xlsx"_s);
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(filled), filled.size());
        file.close();

        Signed owner = ownerInTheShop();
        QVERIFY(owner.home);
        QTRY_VERIFY(settled(owner));
        QVERIFY(selectShop(owner));
        QTRY_VERIFY(settled(owner));
        QVERIFY(productNamed(owner, u"Курага сушёная, Баткен"_s).isEmpty());
        picker.next = path;
        picker.offered.clear();

        // The shop menu's "Импорт Excel".
        QVariantList menu = owner.home->shopMenu();
        QVERIFY(std::any_of(menu.begin(), menu.end(), [](const QVariant &item) {
            return item.toMap().value("text").toString() == u"Импорт Excel"_s;
        }));
        owner.home->shopMenuAction(u"import"_s);
        QTRY_VERIFY(topmost<ImportPage>());
        ImportPage *page = topmost<ImportPage>();
        const int cards = int(page->modes().indexOf(u"cards"_s));
        QVERIFY(cards >= 0);
        page->selectMode(cards);
        QCOMPARE(page->mode(), u"cards"_s);

        page->upload();
        QTRY_VERIFY(page->preview() && !page->isBusy());
        QCOMPARE(picker.offered.size(), 1);
        QVERIFY2(page->error().isEmpty(), qPrintable(page->error()));
        QCOMPARE(page->preview()->value("row_count").toInt(), 2);
        QCOMPARE(page->preview()->value("error_count").toInt(), 0);
        QCOMPARE(page->header().value("fileLine").toString(), u"Файл: Новые товары.xlsx"_s);

        page->check();
        QTRY_VERIFY(!page->isBusy());
        QVERIFY2(page->error().isEmpty(), qPrintable(page->error()));
        QVERIFY(page->canConfirm());
        page->confirm();
        QTRY_VERIFY(page->result() && !page->isBusy());
        QVERIFY2(page->error().isEmpty(), qPrintable(page->error()));
        const QStringList lines = page->header().value("resultLines").toStringList();
        QCOMPARE(lines.value(0), u"Создано: 2"_s);
        QTRY_VERIFY(owner.harness->showsText(u"Создано: 2"_s));
        picture(owner, u"selling-tools-import-result"_s);

        // Closing the page reloads the shop: the two are in its catalogue.
        page->requestClose();
        QTRY_VERIFY(!topmost<ImportPage>());
        QTRY_VERIFY(settled(owner) && !productNamed(owner, u"Изюм тёмный"_s).isEmpty());
        QVERIFY2(owner.home->error().isEmpty(), qPrintable(owner.home->error()));
        const QVariantMap apricots = productNamed(owner, u"Курага сушёная, Баткен"_s);
        const QVariantMap raisins = productNamed(owner, u"Изюм тёмный"_s);
        QCOMPARE(textOf(apricots, "sku"), u"SUH-501"_s);
        QCOMPARE(apricots.value("purchase_cents").toLongLong(), 31000);
        QCOMPARE(apricots.value("sale_cents").toLongLong(), 44000);
        QCOMPARE(textOf(raisins, "sku"), u"SUH-502"_s);
        QCOMPARE(raisins.value("sale_cents").toLongLong(), 37550);
        // Cards only: nothing came into stock.
        QCOMPARE(raisins.value("stock_milli").toLongLong(), 0);
        owner.home->storefront()->setSearchText(u"Изюм тёмный"_s);
        QTRY_VERIFY(owner.harness->showsText(u"Изюм тёмный"_s));
        picture(owner, u"selling-tools-imported-in-storefront"_s);
    }
};

QTEST_MAIN(SellingToolsEndToEndTest)
#include "tst_selling_tools_e2e.moc"
