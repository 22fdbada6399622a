#pragma once

#include "carts.h"
#include "code_dialog.h"
#include "market_search.h"
#include "object_dialog.h"
#include "operation_dialog.h"
#include "storefront.h"

#include "core/action_runner.h"
#include "core/auto_refresh.h"
#include "core/order_api.h"
#include "commerce/import_page.h"
#include "feed/feed_context.h"
#include "feed/feed_page.h"
#include "media/product_photo_editor.h"
#include "core/record_list_model.h"
#include "orders/order_screen.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace kovra {

class ApplicationLifecycle;
class Navigation;

// The workspace the signed-in user lives in: the business objects the account
// belongs to, the selected object with the account's role in it and that
// object's lists, five sections side by side, the tabs of the object section
// by kind and role, the common action wrapper and the automatic refresh of
// the visible section.
class BusinessHome : public QObject, public QQmlParserStatus, public ActionHost
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)

    Q_PROPERTY(bool busy READ isBusy NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(int navigationIndex READ navigationIndex NOTIFY changed)
    Q_PROPERTY(QStringList objectLabels READ objectLabels NOTIFY changed)
    // Each object's logo address beside its label (empty without a logo).
    Q_PROPERTY(QStringList objectLogos READ objectLogos NOTIFY changed)
    // The client the product pictures read with.
    Q_PROPERTY(kovra::OrderApi *api READ api CONSTANT)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed)
    Q_PROPERTY(bool hasObject READ hasObject NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(QString role READ role NOTIFY changed)
    Q_PROPERTY(bool canEdit READ canEdit NOTIFY changed)
    Q_PROPERTY(bool canSell READ canSell NOTIFY changed)
    Q_PROPERTY(bool canManageProfile READ canManageProfile NOTIFY changed)
    Q_PROPERTY(bool isOwner READ isOwner NOTIFY changed)
    Q_PROPERTY(QStringList tabs READ tabs NOTIFY changed)
    Q_PROPERTY(int tabIndex READ tabIndex NOTIFY changed)
    Q_PROPERTY(QString currentTab READ currentTab NOTIFY changed)
    Q_PROPERTY(bool showsTabChips READ showsTabChips NOTIFY changed)
    Q_PROPERTY(QVariantList shopMenu READ shopMenu NOTIFY changed)
    // The profile tab.
    Q_PROPERTY(QString objectName READ selectedName NOTIFY changed)
    Q_PROPERTY(QString profileSubtitle READ profileSubtitle NOTIFY changed)
    Q_PROPERTY(QString availabilityText READ availabilityText NOTIFY changed)
    Q_PROPERTY(QVariantList profileGroups READ profileGroups NOTIFY changed)
    Q_PROPERTY(QUrl logoUrl READ logoUrl NOTIFY changed)
    // The members tab and the catalogue.
    Q_PROPERTY(kovra::RecordListModel *members READ members CONSTANT)
    Q_PROPERTY(kovra::RecordListModel *products READ products CONSTANT)
    // The catalogue, categories, history and storefront tabs.
    Q_PROPERTY(bool isShop READ isShop NOTIFY changed)
    Q_PROPERTY(QVariantList categoryCards READ categoryCards NOTIFY changed)
    Q_PROPERTY(QVariantList historyCards READ historyCards NOTIFY changed)
    Q_PROPERTY(kovra::Storefront *storefront READ storefront NOTIFY storefrontChanged)
    // The cart section, the incoming-orders tab and the add-to-cart message.
    Q_PROPERTY(kovra::Carts *carts READ carts CONSTANT)
    // "Найти" and "Заявка с ИИ"; the order screen is made when first shown.
    Q_PROPERTY(kovra::MarketSearch *search READ search CONSTANT)
    Q_PROPERTY(kovra::OrderScreen *orderScreen READ orderScreen NOTIFY orderScreenChanged)
    // "Лента", the start section.
    Q_PROPERTY(kovra::FeedPage *feed READ feed CONSTANT)

public:
    // Internal section numbers; the navigation bar shows them in another order.
    enum class Section { Objects = 0, Search = 1, Carts = 2, Order = 3, Feed = 4 };

    struct Options
    {
        Navigation *navigation = nullptr;          // the window's stack when null
        ApplicationLifecycle *lifecycle = nullptr; // the system's when null
        std::chrono::milliseconds refreshPeriod{6000};
        ObjectDialog::Options objectDialog;
        // The code dialog's camera scanner (tests replace it), and the whole
        // code entry (tests may answer it directly).
        CodeDialog::ScannerFactory scannerFactory = defaultScannerFactory();
        CodeScanner scanCode;
        // The pause after the last keystroke before the search runs.
        std::chrono::milliseconds searchDelay{900};
        OrderScreen::Options orderScreen;
        // Each publication call's own limit (tests shorten it).
        std::chrono::milliseconds publicationLimit{20'000};
        // The spreadsheet import's file picker and opener (tests replace them).
        ImportPage::Options importPage;
        // The product photo editor's pick and preparation wait (tests replace them).
        ProductPhotoEditor::Options photoEditor;
        // The post composer's file picks and preparation wait (tests replace them).
        PhotoPick postPhotoPick;
        VideoPick postVideoPick;
        std::optional<AssetWait> postAssetWait;
    };

    // The window's workspace: the session's client, and the session's sign-out.
    explicit BusinessHome(QObject *parent = nullptr);
    BusinessHome(OrderApi *api, std::function<void()> logout, Options options, QObject *parent = nullptr);
    ~BusinessHome() override;

    void classBegin() override {}
    void componentComplete() override { start(); }
    // Starts automatic refresh and loads the objects.
    void start();

    bool isBusy() const override { return m_busy; }
    void setBusy(bool busy) override;
    void setError(const QString &error) override;
    QString error() const { return m_error; }

    Section section() const { return m_section; }
    int navigationIndex() const;
    QStringList objectLabels() const;
    QStringList objectLogos() const;
    OrderApi *api() const { return m_api; }
    // What the feed and the public pages opened from here receive.
    FeedContext feedContext();
    int selectedIndex() const;
    bool hasObject() const { return m_selected >= 0; }
    bool loaded() const { return m_loaded; }
    const QList<QVariantMap> &objects() const { return m_objects; }
    QVariantMap selectedObject() const;
    QString selectedId() const;
    QString selectedName() const;
    QString role() const;
    bool canEdit() const;
    bool canSell() const;
    bool canManageProfile() const;
    bool isOwner() const;
    QStringList tabs() const;
    int tabIndex() const;
    QString currentTab() const;
    bool showsTabChips() const;
    QVariantList shopMenu() const;
    QString profileSubtitle() const;
    QString availabilityText() const;
    QVariantList profileGroups() const;
    QUrl logoUrl() const;
    RecordListModel *members() const { return m_members; }
    RecordListModel *products() const { return m_products; }
    const QList<QVariantMap> &categories() const { return m_categories; }
    const QList<QVariantMap> &operations() const { return m_operations; }
    quint64 actionGeneration() const { return m_actionGeneration; }
    AutoRefresh *autoRefresh() const { return m_autoRefresh.get(); }
    bool isShop() const;
    QVariantList categoryCards() const;
    QVariantList historyCards() const;
    Storefront *storefront() const { return m_storefront; }
    Carts *carts() const { return m_carts; }
    MarketSearch *search() const { return m_search; }
    OrderScreen *orderScreen() const { return m_orderScreen; }
    FeedPage *feed() const { return m_feed; }

    // User actions (each through `run`).
    Q_INVOKABLE void selectSection(int navigationIndex);
    Q_INVOKABLE void selectObject(int index);
    Q_INVOKABLE void selectShopTab(int position);
    Q_INVOKABLE void createObject();
    Q_INVOKABLE void editObject();
    Q_INVOKABLE void assignMember();
    Q_INVOKABLE void revokeMember(const QString &account);
    Q_INVOKABLE void openUpdates();
    Q_INVOKABLE void openPerformers();
    // The selected object's own posts (owners and managers), and the
    // personal cabinet of the top bar.
    Q_INVOKABLE void openPublications();
    Q_INVOKABLE void openCabinet();
    Q_INVOKABLE void logout();
    Q_INVOKABLE void dismissError() { setError(QString()); }
    // The catalogue.
    Q_INVOKABLE void newProduct() { runEditProduct(std::nullopt); }
    Q_INVOKABLE void editProduct(const QVariantMap &product) { runEditProduct(product); }
    Q_INVOKABLE void newCategory() { runEditCategory(std::nullopt); }
    Q_INVOKABLE void editCategory(const QVariantMap &category) { runEditCategory(category); }
    Q_INVOKABLE void openOwnedProduct(const QVariantMap &product) { runOpenOwnedProduct(product); }
    Q_INVOKABLE void showProduct(const QVariantMap &product) { runShowProduct(product); }
    Q_INVOKABLE void lookup() { runLookup(); }
    Q_INVOKABLE void stockOperation(const QString &kind, const QVariantMap &product = {});
    Q_INVOKABLE void confirmDraft(const QString &operationId) { runConfirmDraft(operationId); }
    Q_INVOKABLE void openProductAt(int row);
    Q_INVOKABLE void shopMenuAction(const QString &action);
    // "Настройки цен" over the whole catalogue; the object reloads after it.
    Q_INVOKABLE void openPricing() { runOpenPricing(); }
    // "Импорт Excel": the import page for the selected object, then a reload.
    Q_INVOKABLE void openImport() { runImport(); }
    // Carts: the add-to-cart action handed to every screen that shows
    // products to a buyer, the cart cards' actions and the incoming orders.
    Q_INVOKABLE void addToCart(const QVariantMap &product) { m_carts->runAddToCart(product); }
    Q_INVOKABLE void changeCartLine(const QString &cartId, const QString &productId);
    Q_INVOKABLE void submitCart(const QString &cartId);
    Q_INVOKABLE void repriceCart(const QString &cartId);
    Q_INVOKABLE void confirmShipment(const QString &cartId);
    Q_INVOKABLE void refreshIncoming() { m_carts->requestIncoming(); }
    bool incomingActive() const { return m_carts->incomingActive(); }
    // The cart section without a reload (the storefront's basket button).
    Q_INVOKABLE void showCarts();
    // The buyer's basket page over the workspace.
    Q_INVOKABLE void openBasket();
    // The marketplace search.
    Q_INVOKABLE void searchChanged(const QString &text) { m_search->searchChanged(text); }
    Q_INVOKABLE void marketSearch() { m_search->marketSearch(); }

    // The common action wrapper: drops an action while one runs, raises the
    // action generation, keeps busy for the action's life and puts a failure
    // in the banner.
    QCoro::Task<bool> run(std::function<QCoro::Task<void>()> action);

    // The operations behind the actions, awaitable by tests.
    QCoro::Task<void> refresh(QString preferredId = {});
    QCoro::Task<void> loadObject();
    QCoro::Task<void> refreshVisibleData();
    bool autoRefreshEnabled() const;
    QCoro::Task<void> loadCarts() { return m_carts->loadCarts(); }
    QCoro::Task<void> runCreateObject();
    QCoro::Task<void> runEditObject();
    QCoro::Task<void> runAssignMember();
    QCoro::Task<void> runRevokeMember(QString account);
    QCoro::Task<void> runSelectObject(int index);
    QCoro::Task<void> runEditProduct(std::optional<QVariantMap> product);
    QCoro::Task<std::optional<QString>> runEditCategory(std::optional<QVariantMap> category);
    QCoro::Task<void> runOpenOwnedProduct(QVariantMap product);
    QCoro::Task<void> runShowProduct(QVariantMap product);
    QCoro::Task<void> runLookup();
    QCoro::Task<void> runStockOperation(QString kind, std::optional<QVariantMap> product);
    QCoro::Task<void> runConfirmDraft(QString operationId);
    QCoro::Task<void> runOpenPricing();
    QCoro::Task<void> runImport();
    // The photo editor for one product: the updated record, or none.
    QCoro::Task<std::optional<QVariantMap>> runPhotoEditor(QVariantMap product);
    // The editor opened from the product form: the form's record takes the
    // new photo, so opening it again expects that photo; then the object reloads.
    QCoro::Task<void> runFormPhoto(std::shared_ptr<QVariantMap> edited);
    // Asks for one code with the code dialog (or the test's scanner).
    QCoro::Task<std::optional<QString>> askCode();

Q_SIGNALS:
    void changed();
    void storefrontChanged();
    void orderScreenChanged();

private:
    // Reads every page of an object's products from `first` on. Stops when the
    // next offset is absent, null or one already read, and drops repeated ids.
    // Gives nothing when `stillWanted` fails after an await.
    QCoro::Task<std::optional<QList<QVariantMap>>> readProducts(QString objectPath, QJsonObject first,
                                                                 std::function<bool()> stillWanted);
    void clearObjectData();
    // A fresh storefront for each shop; its inputs follow every load.
    void syncStorefront();
    void setSelected(int index);
    void keepTabInRange();
    // The feed's posts are live only while its section is on screen and
    // nothing lies over the workspace.
    void updateFeedActive();
    void setMembers(const QList<QVariantMap> &members);
    QString objectPath(const QString &id) const { return QStringLiteral("business/objects/") + id; }

    OrderApi *m_api;
    std::function<void()> m_logout;
    Options m_options;
    std::unique_ptr<AutoRefresh> m_autoRefresh;
    bool m_started = false;

    QList<QVariantMap> m_objects;
    int m_selected = -1;
    bool m_loaded = false; // the object list has been read once
    QString m_loadedId;
    RecordListModel *m_products;
    QList<QVariantMap> m_categories;
    QList<QVariantMap> m_operations;
    RecordListModel *m_members;
    Storefront *m_storefront = nullptr;
    Carts *m_carts = nullptr;
    QString m_storefrontId;
    MarketSearch *m_search = nullptr;
    OrderScreen *m_orderScreen = nullptr;
    FeedPage *m_feed = nullptr;

    bool m_busy = false;
    QString m_error;
    Section m_section = Section::Feed;
    int m_tabIndex = 0;
    quint64 m_actionGeneration = 0;
};

}
