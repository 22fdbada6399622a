/*
 * Shows an object's public page. load reads feed/objects/<id>; for a shop it also reads every
 * catalogue page and the basket count, then puts products, posts and the object data in place in
 * one step. A non-shop gets a plain product list in m_entries, while a shop gets a Storefront
 * built over the same products model. Social-state changes patch the follow fields and the posts
 * without a reload. AutoRefresh, the post list and closing the basket all call load again. start
 * must run once after construction; present does this.
 */
#include "public_object_page.h"

#include "object_labels.h"

#include "commerce/cart_cards.h"
#include "commerce/store_basket.h"
#include "core/amounts.h"
#include "core/coroutine_lifetime.h"
#include "core/error_catalogue.h"
#include "core/json_records.h"
#include "core/navigation.h"
#include "core/order_api.h"
#include "core/screen_guard.h"
#include "core/social_state.h"
#include "feed/public_product.h"

#include <QJsonArray>
#include <QPointer>
#include <QSet>
#include <QUrl>

namespace kovra {

namespace {

const QString kShop = QStringLiteral("shop");

bool isAbsent(const QVariant &value)
{
    // Covers an absent key and a JSON null alike.
    return !value.isValid() || value.isNull();
}

// The maps of a JSON list; anything else in it is passed over.
QList<QVariantMap> mapsOf(const QVariant &list)
{
    QList<QVariantMap> out;
    // A value that is not a list gives an empty result.
    for (const QVariant &item : list.toList()) {
        if (item.typeId() == QMetaType::QVariantMap)
            out.append(item.toMap());
    }
    return out;
}

QVariantList listOf(const QList<QVariantMap> &maps)
{
    QVariantList list;
    list.reserve(maps.size());
    for (const QVariantMap &map : maps)
        list.append(map);
    return list;
}

// An already finished task, returned by callbacks when the page is gone, so callers still get
// something to await.
QCoro::Task<void> nothing()
{
    co_return;
}

}

PublicObjectPage::PublicObjectPage(OrderApi *api, QString objectId, AddToCart addToCart, Options options,
                                   QObject *parent)
    : QObject(parent),
      m_api(api),
      m_objectId(std::move(objectId)),
      m_addToCart(std::move(addToCart)),
      m_options(options),
      m_products(new RecordListModel({QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("sku"),
                                      QStringLiteral("photo_url"), QStringLiteral("sale_cents"),
                                      QStringLiteral("stock_milli"), QStringLiteral("unit"),
                                      QStringLiteral("in_stock"), QStringLiteral("description"),
                                      QStringLiteral("tags"), QStringLiteral("category_id")},
                                     QStringLiteral("id"), this)),
      m_entries(new RecordListModel({QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("price")},
                                    QStringLiteral("id"), this))
{
    // This must come first: feedContext and the connections below use m_options.navigation.
    if (!m_options.navigation)
        m_options.navigation = Navigation::instance();
    m_posts = new PostList(m_api, feedContext(), this);
    // A hidden post is the service's to drop: the page reads itself again.
    const QPointer<PublicObjectPage> self(this);
    m_posts->setChangeNotification([self](QString) { return self ? self->load() : nothing(); });
    // The cards play and report views only while nothing covers the page.
    connect(m_options.navigation, &Navigation::stackChanged, this,
            [this] { m_posts->setActive(!m_options.navigation->isCovered(this)); });
    // The refresh is given load and autoRefreshEnabled, together with the page's own period,
    // navigation and lifecycle.
    AutoRefresh::Options refresh;
    refresh.period = m_options.refreshPeriod;
    refresh.navigation = m_options.navigation;
    refresh.lifecycle = m_options.lifecycle;
    m_autoRefresh = std::make_unique<AutoRefresh>(
        this, [this] { return load(); }, [this] { return autoRefreshEnabled(); }, refresh);
}

PublicObjectPage::~PublicObjectPage()
{
    // The refresh is stopped first thing, while the models and posts it reloads still exist.
    m_autoRefresh->stop();
}

PublicObjectPage *PublicObjectPage::present(OrderApi *api, const QVariantMap &object, AddToCart addToCart,
                                            Options options)
{
    // The navigation is resolved before construction, so the page, the close connection and the
    // push all use the same one.
    Navigation *navigation = options.navigation ? options.navigation : Navigation::instance();
    options.navigation = navigation;
    auto *page = new PublicObjectPage(api, text(object, QStringLiteral("id")), std::move(addToCart), options);
    QObject::connect(page, &PublicObjectPage::closeRequested, navigation, [navigation, page] { navigation->close(page); });
    navigation->pushOwned(page, Navigation::Kind::Page);
    // The page is started only after it is on the stack.
    page->start();
    return page;
}

void PublicObjectPage::start()
{
    // Repeated calls do nothing, so the social connection is made once and only one first load
    // runs.
    if (m_started)
        return;
    m_started = true;
    m_posts->setActive(!m_options.navigation->isCovered(this));
    connect(m_api->socialState(), &SocialState::changed, this, &PublicObjectPage::socialChanged);
    m_autoRefresh->start();
    load();
}

FeedContext PublicObjectPage::feedContext()
{
    FeedContext context;
    context.navigation = m_options.navigation;
    context.lifecycle = m_options.lifecycle;
    const QPointer<PublicObjectPage> self(this);
    // Whatever is added from this page counts in its basket at once.
    context.addToCart = [self](QVariantMap product) { return self ? self->addToBasket(std::move(product)) : nothing(); };
    // The lambda captures copies rather than the page, so opening another object still works after
    // this page is gone.
    context.openObject = [navigation = m_options.navigation, api = m_api, id = m_objectId,
                          addToCart = m_addToCart](QVariantMap object) {
        // This very page is already open.
        if (text(object, QStringLiteral("id")) != id)
            openPublicObject(navigation, api, object, addToCart);
    };
    return context;
}

QVariantMap PublicObjectPage::object() const
{
    return m_data.value(QStringLiteral("object")).toMap();
}

QString PublicObjectPage::title() const
{
    const QString name = text(object(), QStringLiteral("name"));
    // The generic title is shown until the first load succeeds, and also when the name is empty.
    return !m_loaded || name.isEmpty() ? QStringLiteral("Профиль объекта") : name;
}

bool PublicObjectPage::isShop() const
{
    return text(object(), QStringLiteral("kind")) == kShop;
}

bool PublicObjectPage::canManage() const
{
    return exactlyTrue(m_data.value(QStringLiteral("can_manage")));
}

QVariantMap PublicObjectPage::objectCard() const
{
    QVariantMap card = object();
    // following is written as a strict bool. A follower_count that is absent or null is left out
    // of the card rather than written as null.
    card.insert(QStringLiteral("following"), exactlyTrue(m_data.value(QStringLiteral("following"))));
    const QVariant count = m_data.value(QStringLiteral("follower_count"));
    if (!isAbsent(count))
        card.insert(QStringLiteral("follower_count"), count);
    return card;
}

QString PublicObjectPage::coverSource() const
{
    const QString path = text(object(), QStringLiteral("cover_url"));
    // An empty path gives an empty source instead of a media URL.
    return path.isEmpty() ? QString() : m_api->mediaUrl(path);
}

QString PublicObjectPage::logoSource() const
{
    const QString path = text(object(), QStringLiteral("logo_url"));
    return path.isEmpty() ? QString() : m_api->mediaUrl(path);
}

QStringList PublicObjectPage::texts() const
{
    QStringList lines;
    const QVariantMap o = object();
    for (const char *key : {"description", "services", "address", "contact"}) {
        // A text of spaces says nothing either.
        const QString line = text(o, QLatin1String(key)).trimmed();
        if (!line.isEmpty())
            lines.append(line);
    }
    return lines;
}

QVariantMap PublicObjectPage::productForBuyer(const QVariantMap &product) const
{
    QVariantMap copy = product;
    const QVariantMap o = object();
    copy.insert(QStringLiteral("shop_name"), text(o, QStringLiteral("name")));
    // available is a strict bool, and a product that already carries object_id keeps it.
    copy.insert(QStringLiteral("available"), exactlyTrue(o.value(QStringLiteral("available"))));
    // The cart is made for the product's shop: this object.
    if (text(copy, QStringLiteral("object_id")).isEmpty())
        copy.insert(QStringLiteral("object_id"), m_objectId);
    // own_object is set only on a shop or for a manager. A non-shop viewed by someone who cannot
    // manage gets no own_object key at all.
    if (isShop() || canManage())
        copy.insert(QStringLiteral("own_object"), canManage());
    return copy;
}

void PublicObjectPage::showProduct(const QVariantMap &product)
{
    showPublicProduct(feedContext(), m_api, productForBuyer(product));
}

void PublicObjectPage::openProduct(int row)
{
    const QList<QVariantMap> &products = m_products->records();
    // A shop opens its products through the storefront's callback, so rows are ignored there, as
    // are rows out of range.
    if (isShop() || row < 0 || row >= products.size())
        return;
    showProduct(products.at(row));
}

QCoro::Task<int> PublicObjectPage::readBasketCount()
{
    const QVariantMap answer = co_await m_api->request(QStringLiteral("carts"));
    co_return cartLineCount(mapsOf(answer.value(QStringLiteral("carts"))));
}

QCoro::Task<void> PublicObjectPage::load()
{
    // If a load is already running, this call ends at once; it does not queue another.
    if (m_loading)
        co_return;
    const ScreenGuard guard(this);
    m_loading = true;
    Q_EMIT changed();
    const QString base = QStringLiteral("feed/objects/") + m_objectId;
    try {
        QVariantMap data = co_await m_api->request(base);
        if (!guard.alive())
            co_return;
        // Posts are taken out so that m_data never holds them; they go only to m_posts.
        QList<QVariantMap> posts = mapsOf(data.take(QStringLiteral("posts")));
        std::optional<int> basket;
        quint64 basketRead = 0;
        if (text(data.value(QStringLiteral("object")).toMap(), QStringLiteral("kind")) == kShop) {
            // The whole public catalogue, page after page. An offset that
            // was read already would read the same pages forever; a product
            // met again on a later page is shown once.
            const JsonRecords earlier(m_products->records());
            QList<QVariantMap> products;
            QSet<QString> ids;
            QSet<QString> offsetsRead;
            // Paging starts at offset 0 and follows next_offset, comparing offsets as text.
            // Example: after offsets 0, 20 and 40 are read, a next_offset of 20 stops the loop
            // after three pages.
            QVariant offset = 0;
            QJsonObject page;
            for (;;) {
                const QString at = offset.toString();
                offsetsRead.insert(at);
                page = co_await m_api->readJson(base + QStringLiteral("/catalog?offset=")
                                                + QString::fromLatin1(QUrl::toPercentEncoding(at)));
                if (!guard.alive())
                    co_return;
                for (const QJsonValue &item : page.value(QStringLiteral("products")).toArray()) {
                    if (!item.isObject())
                        continue;
                    // Each item passes through earlier.take, which was built from the products
                    // shown before this load.
                    QVariantMap product = earlier.take(item.toObject());
                    const QString id = text(product, QStringLiteral("id"));
                    // Products without an id are never dropped as duplicates.
                    if (!id.isEmpty() && ids.contains(id))
                        continue;
                    ids.insert(id);
                    products.append(std::move(product));
                }
                const QVariant next = page.value(QStringLiteral("next_offset")).toVariant();
                if (isAbsent(next) || offsetsRead.contains(next.toString()))
                    break;
                offset = next;
            }
            basketRead = ++m_basketReads;
            basket = co_await readBasketCount();
            if (!guard.alive())
                co_return;
            data.insert(QStringLiteral("products"), listOf(products));
            // Categories and can_manage come from the last page read.
            data.insert(QStringLiteral("categories"), page.value(QStringLiteral("categories")).toVariant());
            data.insert(QStringLiteral("can_manage"), page.value(QStringLiteral("can_manage")).toVariant());
        }
        // One repaint with everything that arrived.
        m_data = std::move(data);
        m_loaded = true;
        m_error.clear();
        // A basket read started later, by addToBasket or by another load, holds a higher ticket,
        // so an older count never overwrites a newer one. Example: this load took ticket 3, an add
        // then took 4 and wrote its count; 3 ≠ 4, so this count is dropped.
        if (basket && basketRead == m_basketReads)
            m_basketCount = *basket;
        m_products->replace(mapsOf(m_data.value(QStringLiteral("products"))));
        QList<QVariantMap> entries;
        // Entries are built from the model's records after the replace, with the price as money of
        // sale_cents.
        for (const QVariantMap &product : m_products->records())
            entries.append({{QStringLiteral("id"), product.value(QStringLiteral("id"))},
                            {QStringLiteral("name"), text(product, QStringLiteral("name"))},
                            {QStringLiteral("price"), money(product.value(QStringLiteral("sale_cents")).toLongLong())}});
        // A shop shows its products through the storefront, so its entry list is empty.
        m_entries->replace(isShop() ? QList<QVariantMap>() : entries);
        m_posts->replace(posts);
        syncStorefront();
    } catch (const SessionExpiredException &error) {
        if (!guard.alive())
            co_return;
        // The automatic refresh stops on it.
        m_expired = true;
        m_error = error.message();
    } catch (const OrderApiException &error) {
        if (!guard.alive())
            co_return;
        m_error = error.message();
    } catch (...) {
        if (!guard.alive())
            co_return;
        m_error = messages::genericFailure;
    }
    // On failure, m_data, m_loaded and the models keep what the previous load left. When the page
    // is gone, the catch blocks return before reaching this.
    m_loading = false;
    Q_EMIT changed();
}

void PublicObjectPage::syncStorefront()
{
    // A page that stopped being a shop drops its storefront.
    if (!isShop()) {
        if (m_storefront) {
            m_storefront->deleteLater();
            m_storefront = nullptr;
            Q_EMIT storefrontChanged();
        }
        return;
    }
    // Adding to the basket is offered only to a viewer who cannot manage
    // the shop; a change of that right builds the storefront anew.
    if (!m_storefront || m_storefrontManaged != canManage()) {
        if (m_storefront)
            m_storefront->deleteLater();
        m_storefrontManaged = canManage();
        const QPointer<PublicObjectPage> self(this);
        Storefront::Callbacks callbacks;
        callbacks.openProduct = [self](const QVariantMap &product) {
            if (self)
                self->showProduct(product);
        };
        callbacks.openBasket = [self] {
            if (self)
                self->openBasket();
        };
        if (!m_storefrontManaged) {
            callbacks.addToBasket = [self](const QVariantMap &product) {
                if (self)
                    self->addToBasket(product);
            };
        }
        // The storefront is given the page's own products model, not a copy.
        m_storefront = new Storefront(m_api, m_products, std::move(callbacks), false, m_options.navigation, this);
        Q_EMIT storefrontChanged();
    }
    // Inputs and the count are pushed on every sync, not only when the storefront is new.
    m_storefront->setInputs(object(), mapsOf(m_data.value(QStringLiteral("categories"))));
    m_storefront->setBasketCount(m_basketCount);
}

QCoro::Task<void> PublicObjectPage::addToBasket(QVariantMap product)
{
    if (!m_addToCart)
        co_return;
    const ScreenGuard guard(this);
    const QVariantMap wanted = productForBuyer(product);
    try {
        // The workspace's action may outlive the page; the page lets go of
        // it the moment it is closed.
        std::function<QCoro::Task<void>()> add = [addToCart = m_addToCart, wanted]() { return addToCart(wanted); };
        auto added = whileAlive<void>(this, std::move(add));
        co_await added;
        if (!guard.alive())
            co_return;
        // The count is read again after the add under a new ticket, so a slower earlier read
        // cannot overwrite it. If a newer read starts meanwhile, this one ends without writing.
        const quint64 read = ++m_basketReads;
        const int count = co_await readBasketCount();
        if (!guard.alive() || read != m_basketReads)
            co_return;
        m_basketCount = count;
        if (m_storefront)
            m_storefront->setBasketCount(count);
        Q_EMIT changed();
    } catch (...) {
        // The workspace's action shows its own failures; a count that could
        // not be read stays as it was until the next load.
    }
}

QCoro::Task<void> PublicObjectPage::openBasket()
{
    const ScreenGuard guard(this);
    StoreBasket::Options options;
    options.navigation = m_options.navigation;
    options.lifecycle = m_options.lifecycle;
    options.refreshPeriod = m_options.refreshPeriod;
    StoreBasket *basket = StoreBasket::present(m_api, options);
    // The stack deletes the basket once it is closed, however that happens.
    auto gone = signalOrGone(basket, &QObject::destroyed);
    co_await gone;
    // What was sent or changed in the basket shows here.
    if (guard.alive())
        co_await load();
}

void PublicObjectPage::socialChanged()
{
    // Before the first load there is no data to patch.
    if (!m_loaded)
        return;
    const SocialState *social = m_api->socialState();
    bool repaint = false;
    // The follow fields change only when the social state's last object is this page's object.
    if (social->lastObjectId() == m_objectId) {
        const QVariantMap follow = social->followState(m_objectId);
        if (follow.contains(QStringLiteral("following"))) {
            m_data.insert(QStringLiteral("following"), follow.value(QStringLiteral("following")));
            repaint = true;
        }
        // A follow answer without a count keeps the count shown.
        const QVariant count = follow.value(QStringLiteral("follower_count"));
        if (!isAbsent(count)) {
            m_data.insert(QStringLiteral("follower_count"), count);
            repaint = true;
        }
    }
    QList<QVariantMap> kept;
    bool dropped = false;
    // A copy: writing a post back replaces the list's records.
    const QList<QVariantMap> posts = m_posts->records();
    for (QVariantMap post : posts) {
        // Posts that the social state changes are written back one by one. Posts it marks with a
        // JSON true _deleted are dropped by a single replace at the end, and only when any were
        // found.
        if (social->apply(post))
            m_posts->updatePost(post);
        if (exactlyTrue(post.value(QStringLiteral("_deleted"))))
            dropped = true;
        else
            kept.append(post);
    }
    if (dropped)
        m_posts->replace(kept);
    // changed is emitted only for the follow data; post edits go to m_posts instead.
    if (repaint)
        Q_EMIT changed();
}

void openPublicObject(Navigation *navigation, OrderApi *api, const QVariantMap &object,
                      std::function<QCoro::Task<void>(QVariantMap)> addToCart)
{
    // Nothing opens without a client or an object id.
    if (!api || text(object, QStringLiteral("id")).isEmpty())
        return;
    // Only navigation is set; the other options keep their defaults.
    PublicObjectPage::Options options;
    options.navigation = navigation;
    PublicObjectPage::present(api, object, std::move(addToCart), options);
}

}
