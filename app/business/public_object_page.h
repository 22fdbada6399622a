#pragma once

#include "storefront.h"

#include "core/auto_refresh.h"
#include "core/record_list_model.h"
#include "feed/feed_context.h"
#include "feed/post_list.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>

namespace kovra {

class ApplicationLifecycle;
class Navigation;
class OrderApi;

// The public page of any business object, as buyers and followers see it:
// for a shop its whole public catalogue in the storefront with the basket,
// for other kinds the object card with its follow toggle and its product
// list; the object's texts and its posts. The page reads itself again every
// six seconds while it is the topmost page, and follows the social state so
// that a like, a follow or a deletion made anywhere shows here at once.
class PublicObjectPage : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by openPublicObject")
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool loaded READ loaded NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(bool isShop READ isShop NOTIFY changed)
    Q_PROPERTY(kovra::Storefront *storefront READ storefront NOTIFY storefrontChanged)
    // The object card's record: the object with the account's follow state.
    Q_PROPERTY(QVariantMap objectCard READ objectCard NOTIFY changed)
    Q_PROPERTY(QString coverSource READ coverSource NOTIFY changed)
    Q_PROPERTY(QString logoSource READ logoSource NOTIFY changed)
    // The object's description, services, address and contact that say something.
    Q_PROPERTY(QStringList texts READ texts NOTIFY changed)
    // Other kinds: one entry per product with `name` and its `price` line.
    Q_PROPERTY(kovra::RecordListModel *productEntries READ productEntries CONSTANT)
    Q_PROPERTY(kovra::PostList *posts READ posts CONSTANT)
    Q_PROPERTY(kovra::OrderApi *api READ api CONSTANT)
    Q_PROPERTY(int basketCount READ basketCount NOTIFY changed)

public:
    using AddToCart = std::function<QCoro::Task<void>(QVariantMap)>;

    struct Options
    {
        Navigation *navigation = nullptr;          // the window's stack when null
        ApplicationLifecycle *lifecycle = nullptr; // the system's when null
        std::chrono::milliseconds refreshPeriod{6000};
    };

    PublicObjectPage(OrderApi *api, QString objectId, AddToCart addToCart, Options options, QObject *parent = nullptr);
    ~PublicObjectPage() override;

    // Pushes the page for the object the record names by `id` and loads it;
    // the stack owns it and deletes it when it is closed.
    static PublicObjectPage *present(OrderApi *api, const QVariantMap &object, AddToCart addToCart, Options options);

    // Starts the automatic refresh, the social-state listener and the first load.
    void start();

    QString objectId() const { return m_objectId; }
    QString title() const;
    bool loaded() const { return m_loaded; }
    bool loading() const { return m_loading; }
    QString error() const { return m_error; }
    bool expired() const { return m_expired; }
    bool isShop() const;
    bool canManage() const;
    Storefront *storefront() const { return m_storefront; }
    QVariantMap objectCard() const;
    QString coverSource() const;
    QString logoSource() const;
    QStringList texts() const;
    RecordListModel *productEntries() const { return m_entries; }
    // The whole public catalogue of a shop, or the products of another kind.
    RecordListModel *products() const { return m_products; }
    PostList *posts() const { return m_posts; }
    OrderApi *api() const { return m_api; }
    int basketCount() const { return m_basketCount; }
    // The page data as last loaded and patched by the social state (its
    // posts live in `posts`).
    const QVariantMap &data() const { return m_data; }
    AutoRefresh *autoRefresh() const { return m_autoRefresh.get(); }
    bool autoRefreshEnabled() const { return !m_loading && !m_expired; }
    // What the page's post cards and dialogs receive.
    FeedContext feedContext();

    Q_INVOKABLE void reload() { load(); }
    // Other kinds: the public product dialog of one product entry.
    Q_INVOKABLE void openProduct(int row);
    Q_INVOKABLE void requestClose() { Q_EMIT closeRequested(); }

    // The operations behind the actions, awaitable by tests.
    QCoro::Task<void> load();
    // Adds a product of this object through the workspace's add-to-cart
    // action, then counts the basket again.
    QCoro::Task<void> addToBasket(QVariantMap product);
    // The shop basket over the page; the page reloads once it has closed.
    QCoro::Task<void> openBasket();
    // The social-state listener.
    void socialChanged();

Q_SIGNALS:
    void changed();
    void storefrontChanged();
    void closeRequested();

private:
    // A product as the page hands it to the product dialog and the basket:
    // with its shop's name and availability, and whether the viewer manages it.
    QVariantMap productForBuyer(const QVariantMap &product) const;
    QVariantMap object() const;
    void syncStorefront();
    void showProduct(const QVariantMap &product);
    QCoro::Task<int> readBasketCount();

    OrderApi *m_api;
    QString m_objectId;
    AddToCart m_addToCart;
    Options m_options;
    std::unique_ptr<AutoRefresh> m_autoRefresh;
    bool m_started = false;

    QVariantMap m_data;
    bool m_loaded = false;
    bool m_loading = false;
    bool m_expired = false;
    QString m_error;
    int m_basketCount = 0;
    // Raised by every read of the basket count, so an older read never
    // overwrites a newer one.
    quint64 m_basketReads = 0;

    RecordListModel *m_products;
    RecordListModel *m_entries;
    PostList *m_posts;
    Storefront *m_storefront = nullptr;
    bool m_storefrontManaged = false;
};

// Pushes the public page of the object `object` names by `id` (the record may
// hold only the id). `addToCart` is the workspace's add-to-cart action.
void openPublicObject(Navigation *navigation, OrderApi *api, const QVariantMap &object,
                      std::function<QCoro::Task<void>(QVariantMap)> addToCart);

}
