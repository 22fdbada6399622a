/*
 * Runs the business workspace: it lists the user's objects from business/objects, keeps one
 * selected with a current tab, and loads that object's products (paged), categories, operations
 * and, for owners, members. It owns the carts, market search, feed, storefront and a lazily made
 * order screen, and wires them to its state through callbacks and the changed signal. User actions
 * go through run(), which refuses while busy and bumps m_actionGeneration. AutoRefresh calls
 * refreshVisibleData only while idle, and that refresh discards its result if any action started
 * in the meantime. Dialog-driven actions open their dialog first, outside run, then reload through
 * run.
 */
#include "business_home.h"

#include "catalogue_forms.h"
#include "commerce/pricing_page.h"
#include "commerce/publication_dialog.h"
#include "commerce/store_basket.h"
#include "object_labels.h"
#include "product_views.h"
#include "public_object_page.h"

#include "core/amounts.h"
#include "core/json_records.h"
#include "core/application_lifecycle.h"
#include "core/coroutine_lifetime.h"
#include "core/edit_form.h"
#include "core/error_catalogue.h"
#include "core/navigation.h"
#include "core/screen_guard.h"
#include "core/session.h"
#include "feed/owned_posts.h"
#include "orders/order_screen.h"
#include "performers/performers_page.h"
#include "updates/update_page.h"
#include "updates/update_service.h"

#include <QJsonArray>
#include <QSet>

namespace kovra {

namespace {

// Keeps only map entries of a list, so [map, "x", 3] yields one record, and a missing value yields
// none.
QList<QVariantMap> records(const QVariant &list)
{
    QList<QVariantMap> out;
    for (const QVariant &item : list.toList()) {
        if (item.typeId() == QMetaType::QVariantMap)
            out.append(item.toMap());
    }
    return out;
}

// The navigation bar's order: feed, objects, search, carts, order request.
constexpr BusinessHome::Section kBarOrder[] = {BusinessHome::Section::Feed, BusinessHome::Section::Objects,
                                               BusinessHome::Section::Search, BusinessHome::Section::Carts,
                                               BusinessHome::Section::Order};

// The assignment form: one account field and the roles that may be granted,
// never "owner". (Built outside the coroutine: GCC 12 cannot initialise these
// lists inside one.)
QList<Field> memberFields()
{
    return {Field{QStringLiteral("account"), QStringLiteral("Email / телефон зарегистрированного сотрудника"), QString(), 1}};
}

QList<Choice> memberChoices()
{
    return {Choice{QStringLiteral("role"),
                   {{QStringLiteral("manager"), QStringLiteral("Управляющий")},
                    {QStringLiteral("stock"), QStringLiteral("Склад и закупки")},
                    {QStringLiteral("cashier"), QStringLiteral("Продавец")},
                    {QStringLiteral("viewer"), QStringLiteral("Просмотр")}}}};
}

// Treats both a missing key and a JSON null as absent, so next_offset: null ends paging.
bool isAbsent(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

}

// The default home works over the shared session's client; its logout signs that same session out.
BusinessHome::BusinessHome(QObject *parent)
    : BusinessHome(Session::instance()->api(), [] { Session::instance()->signOut(); }, Options{}, parent)
{
}

BusinessHome::BusinessHome(OrderApi *api, std::function<void()> logout, Options options, QObject *parent)
    : QObject(parent),
      m_api(api),
      m_logout(std::move(logout)),
      m_options(options),
      m_products(new RecordListModel({QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("sku"),
                                      QStringLiteral("photo_url"), QStringLiteral("sale_cents"),
                                      QStringLiteral("stock_milli"), QStringLiteral("unit"),
                                      QStringLiteral("in_stock"), QStringLiteral("listed"),
                                      QStringLiteral("active"), QStringLiteral("shop_name"),
                                      QStringLiteral("description"), QStringLiteral("tags"),
                                      QStringLiteral("category_id"), QStringLiteral("codes"),
                                      QStringLiteral("purchase_cents")},
                                     QStringLiteral("id"), this)),
      m_members(new RecordListModel({QStringLiteral("account"), QStringLiteral("role"),
                                     QStringLiteral("role_label")},
                                    QStringLiteral("account"), this))
{
    // Navigation falls back to the shared instance, so every part built below has one.
    if (!m_options.navigation)
        m_options.navigation = Navigation::instance();
    m_carts = new Carts(this, m_api, m_options.navigation);
    // The search reads the home's state only through these callbacks; ownObjectIds is recomputed
    // from m_objects on each call.
    MarketSearch::Workspace workspace;
    workspace.busy = [this] { return m_busy; };
    workspace.setError = [this](const QString &error) { setError(error); };
    workspace.ownObjectIds = [this] {
        QSet<QString> ids;
        for (const QVariantMap &object : m_objects)
            ids.insert(text(object, QStringLiteral("id")));
        return ids;
    };
    // The search counts as shown only while the search section is selected.
    workspace.shown = [this] { return m_section == Section::Search; };
    workspace.scanCode = [this] { return askCode(); };
    m_search = new MarketSearch(m_api, std::move(workspace), m_options.searchDelay, this);
    // Busy and the own objects decide which products may go to a cart.
    connect(this, &BusinessHome::changed, m_search, &MarketSearch::workspaceChanged);
    connect(m_search, &MarketSearch::addToCartRequested, this, &BusinessHome::addToCart);
    connect(m_search, &MarketSearch::openObjectRequested, this,
            [this](const QVariantMap &object) { feedContext().openObject(object); });
    // The storefront's basket badge counts the lines of the buyer's carts.
    connect(m_carts, &Carts::changed, this, [this] {
        if (m_storefront)
            m_storefront->setBasketCount(m_carts->basketCount());
    });
    AutoRefresh::Options refresh;
    refresh.period = m_options.refreshPeriod;
    refresh.navigation = m_options.navigation;
    refresh.lifecycle = m_options.lifecycle;
    // AutoRefresh is given refreshVisibleData as its work and autoRefreshEnabled as its gate.
    m_autoRefresh = std::make_unique<AutoRefresh>(
        this, [this] { return refreshVisibleData(); }, [this] { return autoRefreshEnabled(); }, refresh);
    FeedPage::Options feed;
    feed.refreshPeriod = m_options.refreshPeriod;
    m_feed = new FeedPage(m_api, feedContext(), feed, this);
    // The feed's active state is recomputed on every change and on every stack change, since
    // either can cover or reveal it.
    connect(this, &BusinessHome::changed, this, &BusinessHome::updateFeedActive);
    connect(m_options.navigation, &Navigation::stackChanged, this, &BusinessHome::updateFeedActive);
    updateFeedActive();
}

BusinessHome::~BusinessHome()
{
    // Late results compare against a generation that no longer exists.
    ++m_actionGeneration;
    // Stopped before any part is deleted, so no refresh begins while the workspace is being torn
    // down.
    m_autoRefresh->stop();
    // The sections go first, while the workspace they call back into is whole:
    // the search's debounce and the extraction's counter end with them.
    delete m_orderScreen;
    delete m_search;
    // The feed's dialogs leave the stack with it; the workspace no longer
    // follows the stack by then.
    disconnect(m_options.navigation, nullptr, this, nullptr);
    delete m_feed;
    m_feed = nullptr;
}

void BusinessHome::start()
{
    // Only the first call starts refresh, feed and the initial load.
    if (m_started)
        return;
    m_started = true;
    m_autoRefresh->start();
    m_feed->start();
    // The first load goes through run, so it sets busy and reports failures like any user action.
    std::function<QCoro::Task<void>()> action = [this]() { return refresh(); };
    run(std::move(action));
}

void BusinessHome::updateFeedActive()
{
    // The feed is active only in its own section and while no other page covers the home.
    if (m_feed)
        m_feed->setActive(m_section == Section::Feed && !m_options.navigation->isCovered(this));
}

void BusinessHome::setBusy(bool busy)
{
    if (m_busy != busy) {
        m_busy = busy;
        Q_EMIT changed();
    }
}

void BusinessHome::setError(const QString &error)
{
    if (m_error != error) {
        m_error = error;
        Q_EMIT changed();
    }
}

QCoro::Task<bool> BusinessHome::run(std::function<QCoro::Task<void>()> action)
{
    // Returns false without running when busy; the caller's action is simply dropped.
    if (m_busy)
        co_return false;
    // Any auto refresh still awaiting compares its saved generation and throws its results away.
    ++m_actionGeneration;
    co_return co_await runAction(this, *this, std::move(action), messages::genericFailure);
}

int BusinessHome::navigationIndex() const
{
    for (int i = 0; i < 5; ++i) {
        if (kBarOrder[i] == m_section)
            return i;
    }
    // Falls back to the first bar entry.
    return 0;
}

QStringList BusinessHome::objectLabels() const
{
    QStringList labels;
    for (const QVariantMap &object : m_objects)
        labels << text(object, QStringLiteral("name")) + QStringLiteral(" · ") + kindLabel(text(object, QStringLiteral("kind")));
    return labels;
}

QStringList BusinessHome::objectLogos() const
{
    QStringList logos;
    for (const QVariantMap &object : m_objects) {
        const QString path = text(object, QStringLiteral("logo_url"));
        // An object without a logo gets an empty string, so the list stays aligned with
        // objectLabels.
        logos << (path.isEmpty() ? QString() : m_api->mediaUrl(path));
    }
    return logos;
}

int BusinessHome::selectedIndex() const
{
    return m_selected;
}

QVariantMap BusinessHome::selectedObject() const
{
    // -1 means no selection and gives an empty map, so selectedId, role and the permissions below
    // all read as empty.
    return m_selected >= 0 ? m_objects.at(m_selected) : QVariantMap();
}

QString BusinessHome::selectedId() const
{
    return text(selectedObject(), QStringLiteral("id"));
}

QString BusinessHome::selectedName() const
{
    return text(selectedObject(), QStringLiteral("name"));
}

QString BusinessHome::role() const
{
    return text(selectedObject(), QStringLiteral("role"));
}

bool BusinessHome::canEdit() const
{
    return kovra::canEdit(role());
}

bool BusinessHome::canSell() const
{
    return kovra::canSell(role());
}

bool BusinessHome::canManageProfile() const
{
    return kovra::canManageProfile(role());
}

bool BusinessHome::isOwner() const
{
    return kovra::isOwner(role());
}

QStringList BusinessHome::tabs() const
{
    return hasObject() ? objectTabs(text(selectedObject(), QStringLiteral("kind")), role()) : QStringList();
}

int BusinessHome::tabIndex() const
{
    // A stale index past the current tab list reads as 0: with three tabs, index 4 gives 0.
    return m_tabIndex < tabs().size() ? m_tabIndex : 0;
}

QString BusinessHome::currentTab() const
{
    const QStringList all = tabs();
    return all.isEmpty() ? QString() : all.at(tabIndex());
}

bool BusinessHome::showsTabChips() const
{
    // A shop on its first tab is all storefront; its shop menu leads on.
    return hasObject() && !(text(selectedObject(), QStringLiteral("kind")) == QLatin1String("shop") && tabIndex() == 0);
}

QVariantList BusinessHome::shopMenu() const
{
    // The entries that lead to tabs; those that open pages of their own
    // join when those pages exist.
    QVariantList items;
    // Entries with "tab" carry a tab position for the view; entries with "action" carry a key that
    // shopMenuAction handles.
    auto add = [&items](const QString &label, int tab) {
        items.append(QVariantMap{{QStringLiteral("text"), label}, {QStringLiteral("tab"), tab}});
    };
    auto act = [&items](const QString &label, const QString &action) {
        items.append(QVariantMap{{QStringLiteral("text"), label}, {QStringLiteral("action"), action}});
    };
    add(QStringLiteral("Профиль и публикации"), 1);
    // Each entry appears only for the roles the checks allow; a viewer-only role gets just the
    // code lookup and the unconditional tabs.
    if (canManageProfile())
        act(QStringLiteral("Настройки цен"), QStringLiteral("pricing"));
    if (canEdit())
        act(QStringLiteral("Добавить товар"), QStringLiteral("product"));
    act(QStringLiteral("Сканировать / найти по коду"), QStringLiteral("lookup"));
    add(QStringLiteral("Категории"), 3);
    if (canEdit())
        act(QStringLiteral("Приход"), QStringLiteral("receipt"));
    if (canSell())
        act(QStringLiteral("Отгрузка"), QStringLiteral("shipment"));
    if (canEdit() || canSell())
        act(QStringLiteral("Импорт Excel"), QStringLiteral("import"));
    add(QStringLiteral("История операций"), 4);
    if (canSell())
        add(QStringLiteral("Заказы покупателей"), 5);
    if (isOwner())
        add(QStringLiteral("Сотрудники"), 6);
    return items;
}

QString BusinessHome::profileSubtitle() const
{
    return kindLabel(text(selectedObject(), QStringLiteral("kind"))) + QStringLiteral(" · ") + roleLabel(role());
}

QString BusinessHome::availabilityText() const
{
    return exactlyTrue(selectedObject().value(QStringLiteral("available"))) ? QStringLiteral("Принимает новые заказы")
                                                                            : QStringLiteral("Недоступен для новых заказов");
}

QVariantList BusinessHome::profileGroups() const
{
    if (!hasObject())
        return {};
    const QVariantMap object = selectedObject();
    // Empty fields show "Не указано" instead of a blank.
    auto group = [&object](const QString &title, const QList<QPair<QString, QString>> &lines) {
        QVariantList entries;
        for (const auto &[key, label] : lines) {
            const QString value = text(object, key);
            entries.append(QVariantMap{{QStringLiteral("label"), label},
                                       {QStringLiteral("value"), value.isEmpty() ? QStringLiteral("Не указано") : value}});
        }
        return QVariantMap{{QStringLiteral("title"), title}, {QStringLiteral("lines"), entries}};
    };
    QVariantList groups{group(QStringLiteral("Об объекте"), {{QStringLiteral("description"), QStringLiteral("Описание")},
                                                            {QStringLiteral("address"), QStringLiteral("Адрес")},
                                                            {QStringLiteral("contact"), QStringLiteral("Контакты")},
                                                            {QStringLiteral("services"), QStringLiteral("Услуги")},
                                                            {QStringLiteral("tags"), QStringLiteral("Теги")}})};
    // The owner's personal name fields are listed only to roles that may manage the profile.
    if (canManageProfile()) {
        groups.append(group(QStringLiteral("Владелец · непублично"),
                            {{QStringLiteral("owner_last_name"), QStringLiteral("Фамилия")},
                             {QStringLiteral("owner_first_name"), QStringLiteral("Имя")},
                             {QStringLiteral("owner_patronymic"), QStringLiteral("Отчество")}}));
    }
    return groups;
}

QUrl BusinessHome::logoUrl() const
{
    const QString path = text(selectedObject(), QStringLiteral("logo_url"));
    return path.isEmpty() ? QUrl() : QUrl(m_api->mediaUrl(path));
}

void BusinessHome::setSelected(int index)
{
    // An index out of range clears the selection rather than clamping it.
    m_selected = index >= 0 && index < m_objects.size() ? index : -1;
    keepTabInRange();
}

void BusinessHome::keepTabInRange()
{
    if (m_tabIndex >= tabs().size())
        m_tabIndex = 0;
}

void BusinessHome::setMembers(const QList<QVariantMap> &members)
{
    QList<QVariantMap> shown;
    for (QVariantMap member : members) {
        // A readable role_label is added to each member for display; the model is keyed by
        // account.
        member.insert(QStringLiteral("role_label"), roleLabel(text(member, QStringLiteral("role"))));
        shown.append(member);
    }
    m_members->replace(shown);
}

void BusinessHome::clearObjectData()
{
    m_products->clear();
    m_categories.clear();
    m_operations.clear();
    m_members->clear();
    // Incoming carts belong to the old object too, and syncStorefront drops or refreshes the shop
    // view to match.
    m_carts->clearIncoming();
    syncStorefront();
}

QCoro::Task<void> BusinessHome::refresh(QString preferredId)
{
    const ScreenGuard guard(this);
    const QVariantMap answer = co_await m_api->request(QStringLiteral("business/objects"));
    if (!guard.alive())
        co_return;
    // The selection is kept by id across reloads: with previous "b" and objects [a, b, c] the
    // index is 1; if "b" is gone it falls back to 0, and an empty list gives -1.
    const QString previous = preferredId.isEmpty() ? selectedId() : preferredId;
    m_objects = records(answer.value(QStringLiteral("objects")));
    m_loaded = true;
    int index = m_objects.isEmpty() ? -1 : 0;
    for (int i = 0; i < m_objects.size(); ++i) {
        if (!previous.isEmpty() && text(m_objects[i], QStringLiteral("id")) == previous)
            index = i;
    }
    setSelected(index);
    Q_EMIT changed();
    co_await loadObject();
    if (!guard.alive())
        co_return;
    // Carts load after the object, in the same run, so the workspace is not ready until both are
    // done.
    co_await loadCarts();
}

QCoro::Task<std::optional<QList<QVariantMap>>> BusinessHome::readProducts(QString objectPath, QJsonObject page,
                                                                           std::function<bool()> stillWanted)
{
    QList<QVariantMap> products;
    QSet<QString> ids;
    QSet<QString> offsetsRead;
    // Unchanged products keep the maps the list holds.
    const JsonRecords earlier(m_products->records());
    for (;;) {
        // take removes the products from the page, so the variant conversion below handles only
        // the small remainder.
        const QJsonArray list = page.take(QStringLiteral("products")).toArray();
        // The rest of the page read as every answer is read.
        const QVariant next = page.toVariantMap().value(QStringLiteral("next_offset"));
        // The next page is asked for before this one is converted, so the
        // service works on it meanwhile.
        std::optional<QCoro::Task<QJsonObject>> nextRead;
        if (!isAbsent(next)) {
            const QString offset = next.toString();
            // An offset that does not move on would read the same pages forever.
            if (!offsetsRead.contains(offset)) {
                offsetsRead.insert(offset);
                nextRead = m_api->readJson(objectPath + QStringLiteral("/products?offset=")
                                           + QString::fromLatin1(QUrl::toPercentEncoding(offset)));
            }
        }
        for (const QJsonValue &item : list) {
            if (!item.isObject())
                continue;
            const QJsonObject product = item.toObject();
            const QJsonValue idValue = product.value(QStringLiteral("id"));
            const QString id = idValue.isString() ? idValue.toString() : QString();
            // Duplicate ids across pages keep the first copy; products without an id are always
            // kept.
            if (!id.isEmpty() && ids.contains(id))
                continue;
            ids.insert(id);
            products.append(earlier.take(product));
        }
        if (!nextRead)
            break;
        page = co_await std::move(*nextRead);
        // The list is dropped when the selection moved or the home is gone, so another object's
        // products never land.
        if (!stillWanted())
            co_return std::nullopt;
    }
    co_return products;
}

QCoro::Task<void> BusinessHome::loadObject()
{
    const ScreenGuard guard(this);
    const QString id = selectedId();
    // Data stays visible while the same object reloads; a different or empty selection clears it
    // first.
    if (id.isEmpty() || id != m_loadedId) {
        // Another object's data is never shown while this one loads.
        clearObjectData();
        Q_EMIT changed();
    }
    // Recorded before the awaits, so a concurrent load of the same object does not clear the lists
    // again.
    m_loadedId = id;
    if (id.isEmpty())
        co_return;
    const QString o = objectPath(id);
    // The selection may move (a result of an older run); only the object
    // asked for may receive these lists.
    auto stillWanted = [this, guard, id] { return guard.alive() && selectedId() == id; };

    // Kinds without a catalogue skip straight to members.
    if (hasCatalogue(text(selectedObject(), QStringLiteral("kind")))) {
        // The three reads run together.
        QCoro::Task<QJsonObject> productsRead = m_api->readJson(o + QStringLiteral("/products"));
        QCoro::Task<QVariantMap> categoriesRead = m_api->request(o + QStringLiteral("/categories"));
        QCoro::Task<QVariantMap> operationsRead = m_api->request(o + QStringLiteral("/operations"));
        // Awaited one after another, but all three were started above, so they overlap.
        const QJsonObject first = co_await std::move(productsRead);
        if (!stillWanted())
            co_return;
        const QVariantMap categories = co_await std::move(categoriesRead);
        if (!stillWanted())
            co_return;
        const QVariantMap operations = co_await std::move(operationsRead);
        if (!stillWanted())
            co_return;
        const std::optional<QList<QVariantMap>> products = co_await readProducts(o, first, stillWanted);
        if (!products)
            co_return;
        // Products, categories and operations are applied together only after every page has
        // arrived.
        m_products->replace(*products);
        m_categories = records(categories.value(QStringLiteral("categories")));
        m_operations = records(operations.value(QStringLiteral("operations")));
        syncStorefront();
        Q_EMIT changed();
        // Incoming carts are fetched only for roles that may sell.
        if (canSell())
            co_await m_carts->refreshIncoming();
        if (!stillWanted())
            co_return;
    }
    // Only owners read members; for others the list stays as clearObjectData left it.
    if (isOwner()) {
        const QVariantMap answer = co_await m_api->request(o + QStringLiteral("/members"));
        if (!stillWanted())
            co_return;
        setMembers(records(answer.value(QStringLiteral("members"))));
        Q_EMIT changed();
    }
}

bool BusinessHome::autoRefreshEnabled() const
{
    // Auto refresh runs only in the sections it knows how to reload, and never during a user
    // action.
    return !m_busy
        && (m_section == Section::Objects || m_section == Section::Carts || m_section == Section::Search);
}

QCoro::Task<void> BusinessHome::refreshVisibleData()
{
    if (m_section == Section::Search) {
        co_await m_search->refreshResults();
        co_return;
    }
    const ScreenGuard guard(this);
    // Saved before any await; run() bumps it, which makes holds() false.
    const quint64 generation = m_actionGeneration;
    if (m_section == Section::Carts) {
        co_await m_carts->refreshVisibleData();
        co_return;
    }
    if (m_section != Section::Objects)
        co_return;
    const QString id = selectedId();
    // The refresh applies only if the home still exists, the objects section and the same object
    // are still shown, and no action started since.
    auto holds = [this, guard, id, generation] {
        return guard.alive() && m_section == Section::Objects && selectedId() == id
            && m_actionGeneration == generation;
    };
    const QVariantMap answer = co_await m_api->request(QStringLiteral("business/objects"));
    if (!holds())
        co_return;
    const QList<QVariantMap> objects = records(answer.value(QStringLiteral("objects")));
    int freshIndex = -1;
    for (int i = 0; i < objects.size(); ++i) {
        if (!id.isEmpty() && text(objects[i], QStringLiteral("id")) == id)
            freshIndex = i;
    }
    // If the selected object is no longer listed, nothing is changed; a later user action reloads
    // the list.
    if (freshIndex < 0)
        co_return;
    const QVariantMap fresh = objects.at(freshIndex);
    const QString o = objectPath(id);

    std::optional<QList<QVariantMap>> products;
    QList<QVariantMap> categories;
    QList<QVariantMap> operations;
    const bool catalogue = hasCatalogue(text(fresh, QStringLiteral("kind")));
    if (catalogue) {
        // Paging needs only the same object; the stricter holds() is checked once paging is done.
        auto sameObject = [this, guard, id] { return guard.alive() && selectedId() == id; };
        const QJsonObject first = co_await m_api->readJson(o + QStringLiteral("/products?offset=0"));
        if (!sameObject())
            co_return;
        products = co_await readProducts(o, first, sameObject);
        if (!products || !holds())
            co_return;
        const QVariantMap categoriesAnswer = co_await m_api->request(o + QStringLiteral("/categories"));
        if (!holds())
            co_return;
        categories = records(categoriesAnswer.value(QStringLiteral("categories")));
        const QVariantMap operationsAnswer = co_await m_api->request(o + QStringLiteral("/operations"));
        if (!holds())
            co_return;
        operations = records(operationsAnswer.value(QStringLiteral("operations")));
    }
    // A user action's reload always wins over this one.
    if (!holds() || m_busy)
        co_return;
    // Every read is applied at once here, so a half-finished refresh never shows.
    m_objects = objects;
    setSelected(freshIndex);
    if (catalogue) {
        m_products->replace(*products);
        m_categories = categories;
        m_operations = operations;
    }
    // Members are listed only to owners; a role taken away takes them along.
    if (!isOwner())
        m_members->clear();
    syncStorefront();
    Q_EMIT changed();
    if (catalogue && canSell())
        co_await m_carts->refreshIncoming();
}

void BusinessHome::selectSection(int index)
{
    // Indexes outside the five bar entries are ignored.
    if (index < 0 || index >= 5)
        return;
    m_section = kBarOrder[index];
    if (m_section == Section::Order && !m_orderScreen) {
        // Made when first shown, then kept with its text and result.
        m_orderScreen = new OrderScreen(m_api, m_options.orderScreen, this);
        Q_EMIT orderScreenChanged();
    }
    Q_EMIT changed();
    // Opening carts reloads them as a busy action; opening objects asks for incoming carts for
    // sellers.
    if (m_section == Section::Carts) {
        std::function<QCoro::Task<void>()> action = [this]() { return loadCarts(); };
        run(std::move(action));
    } else if (m_section == Section::Objects && canSell()) {
        m_carts->requestIncoming();
    }
}

void BusinessHome::showCarts()
{
    // Switches to carts without starting the load that selectSection does.
    m_section = Section::Carts;
    Q_EMIT changed();
}

void BusinessHome::openBasket()
{
    StoreBasket::Options options;
    options.navigation = m_options.navigation;
    options.lifecycle = m_options.lifecycle;
    options.refreshPeriod = m_options.refreshPeriod;
    StoreBasket::present(m_api, options, this);
}

void BusinessHome::changeCartLine(const QString &cartId, const QString &productId)
{
    // An unknown cart or product yields an empty map, and the call does nothing.
    const QVariantMap cart = m_carts->ownCart(cartId);
    const QVariantMap line = Carts::lineOf(cart, productId);
    if (!line.isEmpty())
        m_carts->runChangeCartLine(cart, line);
}

void BusinessHome::submitCart(const QString &cartId)
{
    const QVariantMap cart = m_carts->ownCart(cartId);
    if (!cart.isEmpty())
        m_carts->runSubmit(cart);
}

void BusinessHome::repriceCart(const QString &cartId)
{
    const QVariantMap cart = m_carts->ownCart(cartId);
    if (!cart.isEmpty())
        m_carts->runReprice(cart);
}

void BusinessHome::confirmShipment(const QString &cartId)
{
    const QVariantMap cart = m_carts->incomingCart(cartId);
    if (!cart.isEmpty())
        m_carts->runConfirm(cart);
}

void BusinessHome::selectObject(int index)
{
    runSelectObject(index);
}

QCoro::Task<void> BusinessHome::runSelectObject(int index)
{
    // A row outside the list is ignored before run is tried.
    if (index < 0 || index >= m_objects.size())
        co_return;
    const QString id = text(m_objects.at(index), QStringLiteral("id"));
    std::function<QCoro::Task<void>()> action = [this, id]() -> QCoro::Task<void> {
        // The object is found again by id inside the action, and the tab is reset to the first.
        for (int i = 0; i < m_objects.size(); ++i) {
            if (text(m_objects[i], QStringLiteral("id")) == id)
                setSelected(i);
        }
        m_tabIndex = 0;
        Q_EMIT changed();
        co_await loadObject();
    };
    co_await run(std::move(action));
}

void BusinessHome::selectShopTab(int position)
{
    // Tab changes are ignored during an action so a load cannot land on the wrong tab.
    if (position < 0 || position >= tabs().size() || m_busy)
        return;
    m_tabIndex = position;
    Q_EMIT changed();
    // Incoming carts are requested when incomingActive() holds for the new tab.
    if (incomingActive())
        m_carts->requestIncoming();
}

void BusinessHome::createObject()
{
    runCreateObject();
}

QCoro::Task<void> BusinessHome::runCreateObject()
{
    if (m_busy)
        co_return;
    const ScreenGuard guard(this);
    // The dialog runs outside run, so the workspace is not busy while it is open.
    const ObjectDialogResult result =
        co_await openObjectDialog(m_api, std::nullopt, m_options.navigation, m_options.objectDialog);
    if (!guard.alive() || !result.saved)
        co_return;
    const QString created = result.savedId;
    std::function<QCoro::Task<void>()> action = [this, guard, created]() -> QCoro::Task<void> {
        // The object the dialog saved is selected, wherever the service
        // lists it.
        co_await refresh(created);
        if (!guard.alive())
            co_return;
        // Throwing ends the action as a failure rather than leaving the objects section empty.
        if (m_objects.isEmpty())
            throw std::runtime_error("object list empty after creation");
        m_section = Section::Objects;
        m_tabIndex = 0;
        Q_EMIT changed();
    };
    co_await run(std::move(action));
}

void BusinessHome::editObject()
{
    runEditObject();
}

QCoro::Task<void> BusinessHome::runEditObject()
{
    if (m_busy || !hasObject())
        co_return;
    const ScreenGuard guard(this);
    // The dialog edits the selected object; once saved, refresh keeps that object selected by id.
    const ObjectDialogResult result =
        co_await openObjectDialog(m_api, selectedObject(), m_options.navigation, m_options.objectDialog);
    if (!guard.alive() || !result.saved)
        co_return;
    std::function<QCoro::Task<void>()> action = [this]() { return refresh(); };
    co_await run(std::move(action));
}

void BusinessHome::assignMember()
{
    runAssignMember();
}

QCoro::Task<void> BusinessHome::runAssignMember()
{
    // Only owners may assign; the path is fixed to the object selected when the form opens.
    if (m_busy || !isOwner())
        co_return;
    const ScreenGuard guard(this);
    const QString o = objectPath(selectedId());
    OrderApi *api = m_api;
    // The form calls this with its values; only account and role are sent, and members reload
    // afterwards.
    EditForm::SaveAction save = [api, o](QVariantMap values) -> QCoro::Task<void> {
        QVariantMap body;
        body.insert(QStringLiteral("account"), values.value(QStringLiteral("account")));
        body.insert(QStringLiteral("role"), values.value(QStringLiteral("role")));
        co_await api->request(o + QStringLiteral("/members"), body);
    };
    QList<Choice> choices = memberChoices();
    QList<Field> fields = memberFields();
    QString title = QStringLiteral("Доступ сотрудника к объекту");
    const bool saved = co_await editForm(std::move(fields), std::move(save), std::move(title), std::move(choices),
                                         QVariantMap(), QUrl(), m_options.navigation);
    if (!guard.alive() || !saved)
        co_return;
    std::function<QCoro::Task<void>()> action = [this]() { return loadObject(); };
    co_await run(std::move(action));
}

void BusinessHome::revokeMember(const QString &account)
{
    runRevokeMember(account);
}

QCoro::Task<void> BusinessHome::runRevokeMember(QString account)
{
    // The path is built from the object selected when revoke is called.
    const QString o = objectPath(selectedId());
    std::function<QCoro::Task<void>()> action = [this, o, account]() -> QCoro::Task<void> {
        const ScreenGuard guard(this);
        QVariantMap body;
        body.insert(QStringLiteral("account"), account);
        co_await m_api->request(o + QStringLiteral("/members/remove"), std::move(body));
        if (!guard.alive())
            co_return;
        co_await loadObject();
    };
    co_await run(std::move(action));
}

void BusinessHome::openUpdates()
{
    if (m_busy)
        return;
    UpdatePage::present(m_options.navigation, UpdateService::shared(), this);
}

void BusinessHome::openPerformers()
{
    if (m_busy)
        return;
    PerformersPage::Options options;
    options.navigation = m_options.navigation;
    options.lifecycle = m_options.lifecycle;
    PerformersPage::present(m_api, std::move(options), this);
}

void BusinessHome::openPublications()
{
    if (m_busy || !hasObject() || !canManageProfile())
        return;
    // The products go as a plain variant list of the current catalogue records.
    QVariantList products;
    for (const QVariantMap &product : m_products->records())
        products.append(product);
    managePosts(feedContext(), m_api, selectedObject(), products);
}

void BusinessHome::openCabinet()
{
    openPersonalCabinet(feedContext(), m_api);
}

void BusinessHome::logout()
{
    // The logout callback may be empty; then nothing happens.
    if (m_logout)
        m_logout();
}


bool BusinessHome::isShop() const
{
    return text(selectedObject(), QStringLiteral("kind")) == QLatin1String("shop");
}

QVariantList BusinessHome::categoryCards() const
{
    QVariantList cards;
    for (const QVariantMap &category : m_categories)
        cards.append(QVariantMap{{QStringLiteral("title"), text(category, QStringLiteral("name"))},
                                 {QStringLiteral("subtitle"), categorySubtitle(category, m_categories)},
                                 {QStringLiteral("record"), category}});
    return cards;
}

QVariantList BusinessHome::historyCards() const
{
    QVariantList cards;
    for (const QVariantMap &operation : m_operations) {
        QStringList lines;
        for (const QVariant &line : operation.value(QStringLiteral("lines")).toList())
            lines.append(operationLine(line.toMap()));
        const QString kind = text(operation, QStringLiteral("kind"));
        // Any status other than "confirmed" counts as a draft; receipts need the edit role and
        // other kinds the sell role.
        const bool draft = text(operation, QStringLiteral("status")) != QLatin1String("confirmed");
        const bool mayConfirm = draft && (kind == QLatin1String("receipt") ? canEdit() : canSell());
        QVariantMap card{{QStringLiteral("id"), text(operation, QStringLiteral("id"))},
                         {QStringLiteral("title"), operationTitle(operation)},
                         {QStringLiteral("time"), operationTime(operation.value(QStringLiteral("created_at")).toLongLong())},
                         {QStringLiteral("lines"), lines},
                         {QStringLiteral("note"), text(operation, QStringLiteral("note"))},
                         {QStringLiteral("canConfirm"), mayConfirm}};
        // total_cents goes through decimal with two places and the som suffix; operations without
        // it show no sum line.
        if (operation.contains(QStringLiteral("total_cents")))
            card.insert(QStringLiteral("sum"), QStringLiteral("Сумма: ")
                            + decimal(operation.value(QStringLiteral("total_cents")).toLongLong(), 2) + QStringLiteral(" сом"));
        cards.append(card);
    }
    return cards;
}

void BusinessHome::syncStorefront()
{
    // A storefront exists only for a selected shop; another object or no selection gives an empty
    // id and removes it.
    const QString id = isShop() ? selectedId() : QString();
    if (id != m_storefrontId) {
        // The view lets go of the old one first; it goes on the next turn.
        if (m_storefront)
            m_storefront->deleteLater();
        m_storefront = nullptr;
        m_storefrontId = id;
        if (!id.isEmpty()) {
            Storefront::Callbacks callbacks;
            callbacks.openProduct = [this](const QVariantMap &product) { openOwnedProduct(product); };
            // Editing callbacks are set only if the role may edit when the storefront is built;
            // they stay as set until the shop changes.
            if (canEdit()) {
                callbacks.createCategory = [this]() { return runEditCategory(std::nullopt); };
                callbacks.manageCategories = [this] {
                    const int tab = int(tabs().indexOf(QStringLiteral("Категории")));
                    if (tab >= 0)
                        selectShopTab(tab);
                };
                callbacks.reload = [this]() -> QCoro::Task<void> {
                    std::function<QCoro::Task<void>()> action = [this]() { return loadObject(); };
                    co_await run(std::move(action));
                };
                const QVariantMap object = selectedObject();
                callbacks.publish = [this, object](QStringList ids, bool listed, std::function<QCoro::Task<void>()> reload,
                                                   std::function<void()> previewArrived) {
                    PublicationDialog::Options options;
                    options.navigation = m_options.navigation;
                    options.callLimit = m_options.publicationLimit;
                    return publicationDialog(m_storefront, m_api, text(object, QStringLiteral("id")), std::move(ids), listed,
                                             text(object, QStringLiteral("name")), std::move(reload),
                                             std::move(previewArrived), options);
                };
            }
            callbacks.openBasket = [this] { showCarts(); };
            m_storefront = new Storefront(m_api, m_products, std::move(callbacks), true, m_options.navigation, this);
            m_storefront->setBasketCount(m_carts->basketCount());
        }
        Q_EMIT storefrontChanged();
    }
    // Inputs are pushed on every sync, so a reload of the same shop updates the existing
    // storefront.
    if (m_storefront)
        m_storefront->setInputs(selectedObject(), m_categories);
}

QCoro::Task<std::optional<QString>> BusinessHome::askCode()
{
    // A scanCode option replaces the built-in scanner.
    if (m_options.scanCode)
        co_return co_await m_options.scanCode();
    co_return co_await scanCode(m_options.navigation, m_options.scannerFactory);
}

void BusinessHome::shopMenuAction(const QString &action)
{
    // Unknown action keys are ignored.
    if (action == QLatin1String("product"))
        newProduct();
    else if (action == QLatin1String("lookup"))
        lookup();
    else if (action == QLatin1String("receipt") || action == QLatin1String("shipment"))
        stockOperation(action);
    else if (action == QLatin1String("pricing"))
        openPricing();
    else if (action == QLatin1String("import"))
        openImport();
}

QCoro::Task<void> BusinessHome::runOpenPricing()
{
    if (m_busy || !hasObject() || !canManageProfile())
        co_return;
    const ScreenGuard guard(this);
    PricingPage::Options options;
    options.navigation = m_options.navigation;
    const QVariantMap object = selectedObject();
    // The page runs outside run; the catalogue then reloads however it was closed.
    co_await openPricingPage(m_api, object, std::nullopt, false, options);
    if (!guard.alive())
        co_return;
    // Applied prices and changed rates show in the catalogue at once.
    std::function<QCoro::Task<void>()> action = [this]() { return loadObject(); };
    co_await run(std::move(action));
}

void BusinessHome::openProductAt(int row)
{
    // Rows outside the product model are ignored.
    if (row >= 0 && row < m_products->count())
        openOwnedProduct(m_products->records().at(row));
}

QCoro::Task<void> BusinessHome::runEditProduct(std::optional<QVariantMap> product)
{
    if (m_busy || !hasObject())
        co_return;
    const ScreenGuard guard(this);
    const QString o = objectPath(selectedId());
    const QString target = product ? o + QStringLiteral("/products/") + recordId(*product) : o + QStringLiteral("/products");
    const bool shop = isShop();
    OrderApi *api = m_api;
    // Shared so the save callback can hand back the stored record after the form has finished.
    auto saved = std::make_shared<std::optional<QVariantMap>>();
    EditForm::SaveAction save = [api, target, shop, saved](QVariantMap values) -> QCoro::Task<void> {
        // A price the parser refuses stops here, with its message in the form.
        QVariantMap body = productBody(values, shop);
        const QVariantMap answer = co_await api->request(target, std::move(body));
        const QVariant record = answer.value(QStringLiteral("product"));
        if (record.typeId() == QMetaType::QVariantMap)
            *saved = record.toMap();
    };
    QList<Field> fields = productFields(product.value_or(QVariantMap()));
    QList<Choice> choices = productChoices(m_categories, shop);
    QVariantMap initial = productInitialChoices(product.value_or(QVariantMap()));
    QString title = product ? QStringLiteral("Изменить товар") : QStringLiteral("Новый товар");
    FormAside aside;
    if (product) {
        // The aside edits a shared copy of the product; runFormPhoto merges the editor's result
        // into it.
        auto edited = std::make_shared<QVariantMap>(*product);
        const QPointer<BusinessHome> home(this);
        aside.text = QStringLiteral("Фото товара · загрузить / заменить");
        aside.action = [home, edited] {
            if (home)
                home->runFormPhoto(edited);
        };
    } else {
        aside.text = QStringLiteral("После сохранения можно добавить основное фото.");
    }
    const bool stored = co_await editForm(std::move(fields), std::move(save), std::move(title), std::move(choices),
                                          std::move(initial), QUrl(), m_options.navigation, std::move(aside));
    if (!guard.alive() || !stored)
        co_return;
    std::function<QCoro::Task<void>()> action = [this]() { return loadObject(); };
    co_await run(std::move(action));
    // Only a newly created product that the service returned goes on to the photo editor.
    if (!guard.alive() || product || !*saved)
        co_return;
    // A new product gets its photo at once; the object reloads however the
    // editor ends, cancelled included.
    co_await runPhotoEditor(**saved);
    if (!guard.alive())
        co_return;
    std::function<QCoro::Task<void>()> reload = [this]() { return loadObject(); };
    co_await run(std::move(reload));
}

QCoro::Task<std::optional<QVariantMap>> BusinessHome::runPhotoEditor(QVariantMap product)
{
    // Workspace product lists leave out the owning object; the upload names it.
    if (text(product, QStringLiteral("object_id")).isEmpty())
        product.insert(QStringLiteral("object_id"), selectedId());
    ProductPhotoEditor::Options options = m_options.photoEditor;
    options.navigation = m_options.navigation;
    co_return co_await openProductPhotoEditor(m_api, std::move(product), options);
}

QCoro::Task<void> BusinessHome::runFormPhoto(std::shared_ptr<QVariantMap> edited)
{
    const ScreenGuard guard(this);
    const std::optional<QVariantMap> updated = co_await runPhotoEditor(*edited);
    if (!guard.alive())
        co_return;
    if (updated) {
        // Each field the editor returned overwrites the shared copy, so the open form keeps the
        // new photo data.
        for (auto it = updated->cbegin(); it != updated->cend(); ++it)
            edited->insert(it.key(), it.value());
    }
    std::function<QCoro::Task<void>()> action = [this]() { return loadObject(); };
    co_await run(std::move(action));
}

QCoro::Task<std::optional<QString>> BusinessHome::runEditCategory(std::optional<QVariantMap> category)
{
    if (m_busy || !hasObject())
        co_return std::nullopt;
    const ScreenGuard guard(this);
    const QString o = objectPath(selectedId());
    const QString target =
        category ? o + QStringLiteral("/categories/") + recordId(*category) : o + QStringLiteral("/categories");
    OrderApi *api = m_api;
    auto savedId = std::make_shared<QString>();
    // savedId stays empty if the answer has no category map.
    EditForm::SaveAction save = [api, target, savedId](QVariantMap values) -> QCoro::Task<void> {
        QVariantMap body = categoryBody(values);
        const QVariantMap answer = co_await api->request(target, std::move(body));
        *savedId = recordId(answer.value(QStringLiteral("category")).toMap());
    };
    QList<Field> fields = categoryFields(category.value_or(QVariantMap()));
    QList<Choice> choices = categoryChoices(m_categories, category ? recordId(*category) : QString());
    QVariantMap initial{{QStringLiteral("parent_id"), category ? text(*category, QStringLiteral("parent_id")) : QString()}};
    QString title = category ? QStringLiteral("Изменить категорию") : QStringLiteral("Новая категория");
    const bool saved = co_await editForm(std::move(fields), std::move(save), std::move(title), std::move(choices),
                                         std::move(initial), QUrl(), m_options.navigation);
    if (!guard.alive() || !saved)
        co_return std::nullopt;
    std::function<QCoro::Task<void>()> action = [this]() { return loadObject(); };
    co_await run(std::move(action));
    // The id lets a caller such as the storefront pick the category it just created.
    co_return *savedId;
}

QCoro::Task<void> BusinessHome::runOpenOwnedProduct(QVariantMap product)
{
    if (m_busy)
        co_return;
    const ScreenGuard guard(this);
    auto *sheet = new ProductSheet(product, canEdit(), canSell(), m_api);
    const QPointer<ProductSheet> alive(sheet);
    Navigation *navigation = m_options.navigation;
    navigation->push(sheet, Navigation::Kind::Sheet);
    // Closing the sheet from the navigation stack closes it too, which ends the wait below.
    connect(navigation, &Navigation::closed, sheet, [sheet](QObject *state) {
        if (state == sheet)
            sheet->close();
    });
    auto finished = signalOrGone(sheet, &ProductSheet::finished);
    co_await finished;
    QString action;
    // The sheet may already be gone; then no action is taken beyond the guard check.
    if (alive) {
        action = sheet->chosen();
        navigation->close(sheet);
        sheet->deleteLater();
    }
    if (!guard.alive())
        co_return;
    if (action == QLatin1String("edit"))
        co_await runEditProduct(product);
    else if (action == QLatin1String("codes"))
        co_await runShowProduct(product);
    else if (action == QLatin1String("receipt") || action == QLatin1String("shipment"))
        co_await runStockOperation(action, product);
    else if (action == QLatin1String("photo") && canEdit()) {
        co_await runPhotoEditor(product);
        if (!guard.alive())
            co_return;
        std::function<QCoro::Task<void>()> reload = [this]() { return loadObject(); };
        co_await run(std::move(reload));
    }
}

QCoro::Task<void> BusinessHome::runShowProduct(QVariantMap product)
{
    auto *dialog = new ProductCodeDialog(std::move(product));
    const QPointer<ProductCodeDialog> alive(dialog);
    Navigation *navigation = m_options.navigation;
    navigation->push(dialog, Navigation::Kind::Dialog);
    connect(navigation, &Navigation::closed, dialog, [dialog](QObject *state) {
        if (state == dialog)
            dialog->close();
    });
    auto finished = signalOrGone(dialog, &ProductCodeDialog::finished);
    co_await finished;
    // The dialog is removed from the stack and deleted only if it still exists.
    if (alive) {
        navigation->close(dialog);
        dialog->deleteLater();
    }
}

QCoro::Task<void> BusinessHome::runLookup()
{
    if (m_busy || !hasObject())
        co_return;
    const ScreenGuard guard(this);
    const std::optional<QString> code = co_await askCode();
    if (!guard.alive() || !code)
        co_return;
    // The code is percent-encoded: "A B" becomes "A%20B".
    const QString target = objectPath(selectedId()) + QStringLiteral("/products/lookup?code=")
        + QString::fromLatin1(QUrl::toPercentEncoding(*code));
    // Busy (and automatic refresh paused) until the code dialog closes.
    std::function<QCoro::Task<void>()> action = [this, guard, target]() -> QCoro::Task<void> {
        const QVariantMap answer = co_await m_api->request(target);
        if (!guard.alive())
            co_return;
        const QVariantMap product = answer.value(QStringLiteral("product")).toMap();
        co_await runShowProduct(product);
    };
    co_await run(std::move(action));
}

void BusinessHome::stockOperation(const QString &kind, const QVariantMap &product)
{
    // An empty product map means no product is preselected.
    runStockOperation(kind, product.isEmpty() ? std::nullopt : std::optional<QVariantMap>(product));
}

QCoro::Task<void> BusinessHome::runStockOperation(QString kind, std::optional<QVariantMap> product)
{
    if (m_busy || !hasObject())
        co_return;
    const ScreenGuard guard(this);
    QList<QVariantMap> choices;
    for (const QVariantMap &p : m_products->records()) {
        // Only products whose active flag is exactly true are offered; with none, the dialog does
        // not open.
        if (exactlyTrue(p.value(QStringLiteral("active"))))
            choices.append(p);
    }
    if (choices.isEmpty()) {
        setError(QStringLiteral("Сначала добавьте товар."));
        co_return;
    }
    // The dialog's scan button goes through askCode only while the home exists.
    CodeScanner scanner = [this, guard]() -> QCoro::Task<std::optional<QString>> {
        if (!guard.alive())
            co_return std::nullopt;
        co_return co_await askCode();
    };
    const bool reload = co_await openOperationDialog(m_api, selectedId(), kind, std::move(choices), std::move(product),
                                                     std::move(scanner), m_options.navigation);
    if (!guard.alive() || !reload)
        co_return;
    std::function<QCoro::Task<void>()> action = [this]() { return loadObject(); };
    co_await run(std::move(action));
}

QCoro::Task<void> BusinessHome::runConfirmDraft(QString operationId)
{
    // The path uses the object selected at call time and the draft's id.
    const QString target = objectPath(selectedId()) + QStringLiteral("/operations/") + operationId + QStringLiteral("/confirm");
    std::function<QCoro::Task<void>()> action = [this, target]() -> QCoro::Task<void> {
        const ScreenGuard guard(this);
        co_await m_api->request(target, QVariantMap());
        if (!guard.alive())
            co_return;
        co_await loadObject();
    };
    co_await run(std::move(action));
}

QCoro::Task<void> BusinessHome::runImport()
{
    // Only roles that may edit or sell can import.
    if (!hasObject() || !(canEdit() || canSell()))
        co_return;
    const ScreenGuard guard(this);
    ImportPage::Options options = m_options.importPage;
    options.navigation = m_options.navigation;
    QVariantMap object = selectedObject();
    co_await openImportPage(m_api, std::move(object), options);
    if (!guard.alive())
        co_return;
    // Whatever the import applied shows in the catalogue and the history.
    std::function<QCoro::Task<void>()> action = [this]() { return loadObject(); };
    co_await run(std::move(action));
}

}

namespace kovra {

FeedContext BusinessHome::feedContext()
{
    FeedContext context;
    context.navigation = m_options.navigation;
    context.lifecycle = m_options.lifecycle;
    context.photoPick = m_options.postPhotoPick;
    context.videoPick = m_options.postVideoPick;
    context.assetWait = m_options.postAssetWait;
    // The callbacks keep a QPointer, so once the home is gone they do nothing.
    QPointer<BusinessHome> home(this);
    context.addToCart = [home](QVariantMap product) -> QCoro::Task<void> {
        if (home)
            co_await home->m_carts->runAddToCart(std::move(product));
    };
    context.openObject = [home](QVariantMap object) {
        if (home)
            openPublicObject(home->m_options.navigation, home->m_api, object, home->feedContext().addToCart);
    };
    return context;
}

}
