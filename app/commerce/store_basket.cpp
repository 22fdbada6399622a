/*
 * Shows the buyer's carts and runs the cart actions: sending, repricing and changing a line's
 * quantity. Sending and repricing go through run, which wraps runAction so that only one action
 * runs at a time and busy and error stay in step. A quantity change checks busy itself and, once
 * the form is saved, reloads through run. setCarts keeps the raw records for lookups beside the
 * display cards. AutoRefresh polls refreshVisibleData only while nothing is busy, and
 * m_actionCounter lets a poll that began before an action drop its answer.
 */
#include "store_basket.h"

#include "cart_cards.h"

#include "core/amounts.h"
#include "core/edit_form.h"
#include "core/error_catalogue.h"
#include "core/navigation.h"
#include "core/screen_guard.h"

namespace kovra {

namespace {

QList<QVariantMap> cartRecordsOf(const QVariantMap &answer)
{
    return rows(answer.value(QStringLiteral("carts")));
}

// Built outside the coroutine: GCC 12 cannot initialise these lists inside one.
QList<Field> quantityField(const QVariantMap &line)
{
    // The field starts from the line's quantity_milli; change parses the entry back with
    // parseDecimal at three decimals.
    return {Field{QStringLiteral("quantity"), QStringLiteral("Количество (0 — удалить)"),
                  quantity(line.value(QStringLiteral("quantity_milli")).toLongLong()), 1}};
}

}

StoreBasket::StoreBasket(OrderApi *api, Options options, QObject *parent)
    : QObject(parent),
      m_api(api),
      m_options(options),
      m_carts(new RecordListModel(cartCardKeys(), QStringLiteral("id"), this))
{
    // Falls back to the global stack, which is shared with the refresher and the edit form.
    if (!m_options.navigation)
        m_options.navigation = Navigation::instance();
    AutoRefresh::Options refresh;
    refresh.period = m_options.refreshPeriod;
    refresh.navigation = m_options.navigation;
    refresh.lifecycle = m_options.lifecycle;
    // Polls call refreshVisibleData and are allowed only while no action is busy. Both lambdas
    // capture this, which is why the destructor stops the refresher.
    m_autoRefresh = std::make_unique<AutoRefresh>(
        this, [this] { return refreshVisibleData(); }, [this] { return !m_busy; }, refresh);
}

StoreBasket::~StoreBasket()
{
    // Bumping the counter makes a poll still awaiting its answer see its guard as no longer
    // current before the refresher stops.
    ++m_actionCounter;
    m_autoRefresh->stop();
}

StoreBasket *StoreBasket::present(OrderApi *api, Options options, QObject *parent)
{
    Navigation *navigation = options.navigation ? options.navigation : Navigation::instance();
    options.navigation = navigation;
    auto *basket = new StoreBasket(api, std::move(options), parent);
    // requestClose reaches the navigation through closeRequested; pushOwned hands the page to that
    // stack.
    QObject::connect(basket, &StoreBasket::closeRequested, navigation, [navigation, basket] { navigation->close(basket); });
    navigation->pushOwned(basket, Navigation::Kind::Page);
    basket->start();
    return basket;
}

void StoreBasket::start()
{
    // Guarded so that a second start neither restarts polling nor loads again.
    if (m_started)
        return;
    m_started = true;
    m_autoRefresh->start();
    // Kept as a named variable before being passed on, as runAction's declaration requires.
    std::function<QCoro::Task<void>()> first = [this]() { return load(); };
    run(std::move(first));
}

void StoreBasket::setBusy(bool busy)
{
    if (m_busy != busy) {
        m_busy = busy;
        Q_EMIT changed();
    }
}

void StoreBasket::setError(const QString &error)
{
    if (m_error != error) {
        m_error = error;
        Q_EMIT changed();
    }
}

QCoro::Task<bool> StoreBasket::run(std::function<QCoro::Task<void>()> action)
{
    // Dropped while busy. Otherwise the counter is bumped first, so any poll awaiting its answer
    // will discard it.
    if (m_busy)
        co_return false;
    ++m_actionCounter;
    co_return co_await runAction(this, *this, std::move(action), messages::genericFailure);
}

void StoreBasket::setCarts(const QList<QVariantMap> &carts)
{
    // Raw records are kept for cartById and changeLine, and the model gets the cards built from
    // them.
    m_records = carts;
    QList<QVariantMap> cards;
    for (const QVariantMap &cart : carts)
        cards.append(cartCard(cart, CartWording::Basket, false));
    m_carts->replace(cards);
    Q_EMIT changed();
}

// Linear lookup. An unknown id yields an empty map with no lines, so changeLine then does nothing.
QVariantMap StoreBasket::cartById(const QString &id) const
{
    for (const QVariantMap &cart : m_records) {
        if (cart.value(QStringLiteral("id")).toString() == id)
            return cart;
    }
    return {};
}

QCoro::Task<void> StoreBasket::load()
{
    const ScreenGuard guard(this);
    // A failure propagates to run's error handling, or to the caller when awaited directly.
    const QVariantMap answer = co_await m_api->request(QStringLiteral("carts"));
    if (!guard.alive())
        co_return;
    setCarts(cartRecordsOf(answer));
}

QCoro::Task<void> StoreBasket::refreshVisibleData()
{
    const ScreenGuard guard(this, &m_actionCounter);
    const QVariantMap answer = co_await m_api->request(QStringLiteral("carts"));
    // A user action that started meanwhile reloads by itself; its list wins.
    if (!guard.current() || m_busy)
        co_return;
    setCarts(cartRecordsOf(answer));
}

QCoro::Task<void> StoreBasket::postAndLoad(QString path)
{
    // Posts an empty body, then reloads, inside one run so that busy covers both; if the screen
    // died after the post, the reload is skipped.
    std::function<QCoro::Task<void>()> action = [this, path]() -> QCoro::Task<void> {
        const ScreenGuard guard(this);
        co_await m_api->request(path, QVariantMap());
        if (!guard.alive())
            co_return;
        co_await load();
    };
    co_await run(std::move(action));
}

void StoreBasket::send(const QString &cartId)
{
    runSend(cartId);
}

QCoro::Task<void> StoreBasket::runSend(QString cartId)
{
    co_await postAndLoad(QStringLiteral("carts/") + cartId + QStringLiteral("/submit"));
}

void StoreBasket::acceptPrices(const QString &cartId)
{
    runAcceptPrices(cartId);
}

QCoro::Task<void> StoreBasket::runAcceptPrices(QString cartId)
{
    co_await postAndLoad(QStringLiteral("carts/") + cartId + QStringLiteral("/reprice"));
}

void StoreBasket::changeLine(const QString &cartId, const QString &productId)
{
    const QVariantMap cart = cartById(cartId);
    for (const QVariant &line : cart.value(QStringLiteral("lines")).toList()) {
        // Only the first line with this product id is edited, and the change coroutine is not
        // awaited.
        if (line.toMap().value(QStringLiteral("product_id")).toString() == productId) {
            change(cart, line.toMap());
            return;
        }
    }
}

QCoro::Task<void> StoreBasket::change(QVariantMap cart, QVariantMap line)
{
    // The form runs outside run, so busy is checked here; only the reload after saving is a run
    // action.
    if (m_busy)
        co_return;
    const ScreenGuard guard(this);
    const QString path = QStringLiteral("carts/") + cart.value(QStringLiteral("id")).toString() + QStringLiteral("/items");
    const QString productId = line.value(QStringLiteral("product_id")).toString();
    OrderApi *api = m_api;
    // Captures api, path and productId rather than this, so the save does not touch the basket's
    // members.
    EditForm::SaveAction save = [api, path, productId](QVariantMap values) -> QCoro::Task<void> {
        // A refused number stops here, with its message in the form.
        const qint64 milli = parseDecimal(values.value(QStringLiteral("quantity")).toString(), 3);
        QVariantMap body;
        body.insert(QStringLiteral("product_id"), productId);
        body.insert(QStringLiteral("quantity_milli"), milli);
        co_await api->request(path, std::move(body));
    };
    QList<Field> fields = quantityField(line);
    QString title = line.value(QStringLiteral("name")).toString();
    QList<Choice> choices;
    QVariantMap initial;
    // Reports whether the form saved; a cancelled form or a basket destroyed meanwhile ends here
    // without a reload.
    const bool saved = co_await editForm(std::move(fields), std::move(save), std::move(title), std::move(choices),
                                         std::move(initial), QUrl(), m_options.navigation);
    if (!guard.alive() || !saved)
        co_return;
    std::function<QCoro::Task<void>()> reload = [this]() { return load(); };
    co_await run(std::move(reload));
}

}
