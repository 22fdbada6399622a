/*
 * Runs the workspace's cart actions: loading the account's own carts, reloading the selected
 * object's incoming orders, and adding, changing, submitting, repricing and confirming carts.
 * Forms run first, and the network steps then go through the workspace's `run`, so busy, banner
 * and action generation are shared with every other action. Raw cart records are kept beside card
 * models that `setOwn` and `setIncoming` rebuild from them, each emitting `changed`. Every
 * coroutine holds a `ScreenGuard` on the workspace and checks it after each await. Incoming
 * reloads are single-flight per object, tracked by the in-flight id, a repeat flag and a
 * generation counter.
 */
#include "carts.h"

#include "business_home.h"
#include "object_labels.h"

#include "commerce/cart_cards.h"
#include "core/amounts.h"
#include "core/edit_form.h"
#include "core/error_catalogue.h"
#include "core/order_api.h"
#include "core/order_api_exception.h"
#include "core/screen_guard.h"

#include <memory>

namespace kovra {

namespace {

// `incomingActive` is true only while the workspace's current tab equals this text exactly.
const QString kIncomingTab = QStringLiteral("Заказы покупателей");

// The forms' fields, built outside the coroutines: GCC 12 cannot initialise
// these lists inside one.
QList<Field> addFields()
{
    return {Field{QStringLiteral("quantity"), QStringLiteral("Количество"), QStringLiteral("1"), 1}};
}

// The field starts at the line's current quantity, formatted by `quantity` from its
// `quantity_milli` value.
QList<Field> lineFields(const QVariantMap &line)
{
    return {Field{QStringLiteral("quantity"), QStringLiteral("Количество (0 — удалить)"),
                  quantity(line.value(QStringLiteral("quantity_milli")).toLongLong()), 1}};
}

// Builds "carts/<id><tail>"; for example, a cart with id "c7" and tail "/submit" gives
// "carts/c7/submit".
QString cartPath(const QVariantMap &cart, const QString &tail)
{
    return QStringLiteral("carts/") + text(cart, QStringLiteral("id")) + tail;
}

}

// Both card models key their rows on "id" and are children of this object. The message timer is
// single-shot, so it clears the message once, 4000 ms after the last `showMessage`.
Carts::Carts(BusinessHome *home, OrderApi *api, Navigation *navigation)
    : QObject(home),
      m_home(home),
      m_api(api),
      m_navigation(navigation),
      m_ownCards(new RecordListModel(cartCardKeys(), QStringLiteral("id"), this)),
      m_incomingCards(new RecordListModel(cartCardKeys(), QStringLiteral("id"), this))
{
    m_messageTimer.setSingleShot(true);
    m_messageTimer.setInterval(4000);
    connect(&m_messageTimer, &QTimer::timeout, this, [this] {
        m_message.clear();
        Q_EMIT changed();
    });
}

Carts::~Carts()
{
    // Late incoming results compare against a generation that moved on.
    ++m_incomingGeneration;
}

QVariantMap Carts::cartContents(const QVariantMap &cart, bool seller)
{
    return cartCard(cart, CartWording::Workspace, seller);
}

QString Carts::incomingCountLine() const
{
    return QStringLiteral("Заказы покупателей: ") + QString::number(m_incoming.size());
}

QString Carts::incomingErrorLine() const
{
    return m_incomingError.isEmpty() ? QString() : QStringLiteral("Не удалось обновить заказы: ") + m_incomingError;
}

int Carts::basketCount() const
{
    return cartLineCount(m_own);
}

QString Carts::basketLabel() const
{
    return QStringLiteral("Корзина: ") + QString::number(basketCount());
}

// All four conditions must hold. Another section, no selection, or an object the account cannot
// sell in makes it false even while the tab title matches.
bool Carts::incomingActive() const
{
    return m_home->section() == BusinessHome::Section::Objects && m_home->hasObject() && m_home->canSell()
        && m_home->currentTab() == kIncomingTab;
}

// The raw list stays for lookups such as `ownCart` and the draft search, while the model gets
// buyer-side cards. `replace` swaps every row at once.
void Carts::setOwn(const QList<QVariantMap> &carts)
{
    m_own = carts;
    QList<QVariantMap> cards;
    for (const QVariantMap &cart : carts)
        cards.append(cartContents(cart, false));
    m_ownCards->replace(cards);
    Q_EMIT changed();
}

void Carts::setIncoming(const QList<QVariantMap> &carts)
{
    m_incoming = carts;
    QList<QVariantMap> cards;
    for (const QVariantMap &cart : carts)
        cards.append(cartContents(cart, true));
    m_incomingCards->replace(cards);
    Q_EMIT changed();
}

// Returns early when nothing is shown, which avoids a needless `changed`. The error is cleared
// before `setIncoming`, so the one signal it emits already carries the empty error.
void Carts::clearIncoming()
{
    if (m_incoming.isEmpty() && m_incomingError.isEmpty())
        return;
    m_incomingError.clear();
    setIncoming({});
}

// Each call replaces the text and restarts the timer, so a second message gets its own full
// interval.
void Carts::showMessage(const QString &text)
{
    m_message = text;
    m_messageTimer.start();
    Q_EMIT changed();
}

// Linear search by "id". An unknown id gives an empty map, which callers can test with `isEmpty`.
QVariantMap Carts::ownCart(const QString &id) const
{
    for (const QVariantMap &cart : m_own) {
        if (text(cart, QStringLiteral("id")) == id)
            return cart;
    }
    return {};
}

QVariantMap Carts::incomingCart(const QString &id) const
{
    for (const QVariantMap &cart : m_incoming) {
        if (text(cart, QStringLiteral("id")) == id)
            return cart;
    }
    return {};
}

// Returns the first line with a matching product_id. With no match it returns an empty map, whose
// quantity_milli then reads as 0.
QVariantMap Carts::lineOf(const QVariantMap &cart, const QString &productId)
{
    for (const QVariant &line : cart.value(QStringLiteral("lines")).toList()) {
        if (text(line.toMap(), QStringLiteral("product_id")) == productId)
            return line.toMap();
    }
    return {};
}

// It checks neither busy nor the action generation, and a request failure reaches the caller. The
// list is applied only if the workspace still lives.
QCoro::Task<void> Carts::loadCarts()
{
    const ScreenGuard guard(m_home);
    const QVariantMap answer = co_await m_api->request(QStringLiteral("carts"));
    if (!guard.alive())
        co_return;
    setOwn(rows(answer.value(QStringLiteral("carts"))));
}

QCoro::Task<void> Carts::refreshVisibleData()
{
    const ScreenGuard guard(m_home);
    // The generation is read before the request so a user action started during the await can be
    // detected afterwards.
    const quint64 generation = m_home->actionGeneration();
    const QVariantMap answer = co_await m_api->request(QStringLiteral("carts"));
    // A user action that started meanwhile reloads by itself; its list wins.
    if (!guard.alive() || m_home->section() != BusinessHome::Section::Carts
        || m_home->actionGeneration() != generation)
        co_return;
    setOwn(rows(answer.value(QStringLiteral("carts"))));
}

QCoro::Task<void> Carts::refreshIncoming()
{
    const ScreenGuard guard(m_home);
    if (!m_home->hasObject() || !m_home->canSell())
        co_return;
    const QString id = m_home->selectedId();
    // A second call for the same object while one is awaited only sets the repeat flag. The
    // running call schedules the repeat when it ends, so at most one request per object is
    // outstanding.
    if (m_inFlightId == id) {
        m_repeatRequested = true;
        co_return;
    }
    m_inFlightId = id;
    const quint64 action = m_home->actionGeneration();
    // Each new request raises the generation, so the result, failure or loading reset of an older
    // request no longer matches. The destructor raises it too.
    const quint64 generation = ++m_incomingGeneration;
    m_loading = true;
    Q_EMIT changed();

    // Failures are caught into locals, so the bookkeeping below (in-flight id, repeat, loading
    // flag) runs on every path. A lost session is rethrown only at the very end.
    std::exception_ptr expired;
    QString failure;
    bool failed = false;
    try {
        const QVariantMap answer = co_await m_api->request(QStringLiteral("business/objects/") + id + QStringLiteral("/orders"));
        // The answer is applied only if no newer incoming request, no user action and no object
        // change happened during the await. For example, selecting another object meanwhile leaves
        // the list untouched.
        if (guard.alive() && m_incomingGeneration == generation && m_home->actionGeneration() == action
            && m_home->selectedId() == id) {
            const QList<QVariantMap> carts = rows(answer.value(QStringLiteral("carts")));
            m_incomingError.clear();
            setIncoming(carts);
        }
    } catch (const SessionExpiredException &) {
        expired = std::current_exception();
    } catch (const OrderApiException &error) {
        failed = true;
        failure = error.message();
    } catch (...) {
        failed = true;
        failure = messages::genericFailure;
    }
    // Once the workspace is gone, no state is touched; only a lost session still reaches the
    // caller.
    if (!guard.alive()) {
        if (expired)
            std::rethrow_exception(expired);
        co_return;
    }
    // An older request's failure, or one for an object no longer selected, is not shown.
    if (failed && m_incomingGeneration == generation && m_home->selectedId() == id) {
        // The last loaded list stays; the tab says why it is not newer.
        m_incomingError = failure;
        Q_EMIT changed();
    }
    // The slot is cleared only while it still names this object, since a request for another
    // object may have taken it meanwhile.
    if (m_inFlightId == id)
        m_inFlightId.clear();
    if (m_repeatRequested) {
        // A repeat asked for this object; another object loads by itself.
        m_repeatRequested = false;
        // The repeat runs on a later event-loop turn, outside this coroutine, through the quiet
        // path.
        if (m_home->selectedId() == id)
            QTimer::singleShot(0, this, [this] { requestIncoming(); });
    }
    // Only the newest request clears the loading flag, so an older one finishing late cannot hide
    // a newer one's progress.
    if (m_incomingGeneration == generation) {
        m_loading = false;
        Q_EMIT changed();
    }
    if (expired)
        std::rethrow_exception(expired);
}

void Carts::requestIncoming()
{
    // Starts the reload without awaiting it; the quiet wrapper swallows every exception, a lost
    // session included.
    refreshIncomingQuietly();
}

QCoro::Task<void> Carts::refreshIncomingQuietly()
{
    try {
        co_await refreshIncoming();
    } catch (...) {
        // A lost session ends the workspace through the session itself.
    }
}

QCoro::Task<void> Carts::runAddToCart(QVariantMap product)
{
    const ScreenGuard guard(m_home);
    const QString shopId = text(product, QStringLiteral("object_id"));
    const QString productId = text(product, QStringLiteral("id"));
    // A product whose object_id equals any of the account's own objects is refused with a short
    // message before any form opens.
    for (const QVariantMap &object : m_home->objects()) {
        if (text(object, QStringLiteral("id")) == shopId) {
            showMessage(QStringLiteral("Нельзя заказать товар своего объекта."));
            co_return;
        }
    }

    // The save action only parses the quantity with three decimals and records it in this shared
    // value; the cart changes later, inside `run`.
    auto entered = std::make_shared<qint64>(0);
    EditForm::SaveAction save = [entered](QVariantMap values) -> QCoro::Task<void> {
        // The form only checks the number; the cart changes after it closes.
        const qint64 milli = parseDecimal(values.value(QStringLiteral("quantity")).toString(), 3);
        if (milli <= 0)
            throw OrderApiException(QStringLiteral("Количество должно быть больше нуля."));
        *entered = milli;
        co_return;
    };
    QList<Field> fields = addFields();
    QString title = QStringLiteral("В корзину: ") + text(product, QStringLiteral("name"));
    QList<Choice> choices;
    QVariantMap initial;
    const bool saved = co_await editForm(std::move(fields), std::move(save), std::move(title), std::move(choices),
                                         std::move(initial), QUrl(), m_navigation);
    if (!guard.alive() || !saved)
        co_return;

    const qint64 amount = *entered;
    // The guard is captured by value, so the action can still test the workspace after its own
    // awaits. Carts are reloaded first so the draft search sees the current server list.
    std::function<QCoro::Task<void>()> action = [this, guard, shopId, productId, amount]() -> QCoro::Task<void> {
        co_await loadCarts();
        if (!guard.alive())
            co_return;
        // One draft cart per shop: the first draft is reused, a new one is
        // made only when there is none (a submitted cart stays as it is).
        QVariantMap cart;
        for (const QVariantMap &own : m_own) {
            if (text(own, QStringLiteral("shop_id")) == shopId && text(own, QStringLiteral("status")) == QLatin1String("draft")) {
                cart = own;
                break;
            }
        }
        if (cart.isEmpty()) {
            QVariantMap body;
            body.insert(QStringLiteral("shop_id"), shopId);
            // A buyer object id is sent only when an object is selected and the account may edit
            // it.
            if (m_home->hasObject() && m_home->canEdit())
                body.insert(QStringLiteral("buyer_object_id"), m_home->selectedId());
            const QVariantMap created = co_await m_api->request(QStringLiteral("carts"), std::move(body));
            if (!guard.alive())
                co_return;
            cart = created.value(QStringLiteral("cart")).toMap();
            // A cart without an id would build the path "carts//items", so the response is
            // rejected instead.
            if (text(cart, QStringLiteral("id")).isEmpty())
                throw ResponseShapeError("the created cart has no id");
        }
        // The new quantity is the existing line's plus the entered amount. For example, 2000
        // already in the cart and 500 entered posts 2500; with no line, it posts 500.
        const QVariantMap existing = lineOf(cart, productId);
        QVariantMap item;
        item.insert(QStringLiteral("product_id"), productId);
        item.insert(QStringLiteral("quantity_milli"),
                    existing.value(QStringLiteral("quantity_milli")).toLongLong() + amount);
        co_await m_api->request(cartPath(cart, QStringLiteral("/items")), std::move(item));
        if (!guard.alive())
            co_return;
        // The reload picks up the new line so the basket count and cards match the server.
        co_await loadCarts();
        if (!guard.alive())
            co_return;
        showMessage(QStringLiteral("Товар добавлен в корзину. Остаток изменится после подтверждения отгрузки магазином."));
    };
    co_await m_home->run(std::move(action));
}

QCoro::Task<void> Carts::runChangeCartLine(QVariantMap cart, QVariantMap line)
{
    // Refused while another action runs, because this form's save posts directly instead of going
    // through `run`.
    if (m_home->isBusy())
        co_return;
    const ScreenGuard guard(m_home);
    const QString path = cartPath(cart, QStringLiteral("/items"));
    const QString productId = text(line, QStringLiteral("product_id"));
    OrderApi *api = m_api;
    // The form's save sends the quantity itself, so the server's answer is handled by the form.
    // Only the reload afterwards goes through `run`.
    EditForm::SaveAction save = [api, path, productId](QVariantMap values) -> QCoro::Task<void> {
        // 0 is allowed: it removes the line. A refused number stays in the form.
        const qint64 milli = parseDecimal(values.value(QStringLiteral("quantity")).toString(), 3);
        QVariantMap body;
        body.insert(QStringLiteral("product_id"), productId);
        body.insert(QStringLiteral("quantity_milli"), milli);
        co_await api->request(path, std::move(body));
    };
    QList<Field> fields = lineFields(line);
    QString title = text(line, QStringLiteral("name"));
    QList<Choice> choices;
    QVariantMap initial;
    const bool saved = co_await editForm(std::move(fields), std::move(save), std::move(title), std::move(choices),
                                         std::move(initial), QUrl(), m_navigation);
    if (!guard.alive() || !saved)
        co_return;
    std::function<QCoro::Task<void>()> reload = [this]() { return loadCarts(); };
    co_await m_home->run(std::move(reload));
}

QCoro::Task<void> Carts::runSubmit(QVariantMap cart)
{
    // The path and shop id are computed when the action is asked for and captured, so the cart map
    // is not needed inside the action.
    const QString path = cartPath(cart, QStringLiteral("/submit"));
    const QString shopId = text(cart, QStringLiteral("shop_id"));
    std::function<QCoro::Task<void>()> action = [this, path, shopId]() -> QCoro::Task<void> {
        const ScreenGuard guard(m_home);
        co_await m_api->request(path, QVariantMap());
        if (!guard.alive())
            co_return;
        co_await loadCarts();
        if (!guard.alive())
            co_return;
        // Sent to one's own shop: its incoming orders show it at once.
        if (m_home->hasObject() && m_home->selectedId() == shopId)
            co_await m_home->loadObject();
    };
    co_await m_home->run(std::move(action));
}

QCoro::Task<void> Carts::runReprice(QVariantMap cart)
{
    const QString path = cartPath(cart, QStringLiteral("/reprice"));
    // After repricing, the carts are reloaded so the cards show the new prices.
    std::function<QCoro::Task<void>()> action = [this, path]() -> QCoro::Task<void> {
        const ScreenGuard guard(m_home);
        co_await m_api->request(path, QVariantMap());
        if (!guard.alive())
            co_return;
        co_await loadCarts();
    };
    co_await m_home->run(std::move(action));
}

QCoro::Task<void> Carts::runConfirm(QVariantMap cart)
{
    // A selected object is needed because the confirm path lies under its orders. The id is read
    // when the action is requested, not when it runs.
    if (!m_home->hasObject())
        co_return;
    const QString path = QStringLiteral("business/objects/") + m_home->selectedId() + QStringLiteral("/orders/")
        + text(cart, QStringLiteral("id")) + QStringLiteral("/confirm");
    std::function<QCoro::Task<void>()> action = [this, path]() -> QCoro::Task<void> {
        const ScreenGuard guard(m_home);
        co_await m_api->request(path, QVariantMap());
        if (!guard.alive())
            co_return;
        // The shipment changed stock and history.
        co_await m_home->loadObject();
        // The workspace reload above may outlive the workspace, so the guard is checked again
        // before the carts reload.
        if (!guard.alive())
            co_return;
        co_await loadCarts();
    };
    co_await m_home->run(std::move(action));
}

}
