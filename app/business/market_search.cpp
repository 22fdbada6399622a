/*
 * Runs the market search screen. Typed text restarts a debounce timer. runSearch sends
 * market/search with the trimmed query and fills two list models: one for objects with full
 * picture addresses, and one for products with computed add-to-cart and open-shop flags. A
 * generation counter rises on every text change and every run, so older answers are dropped as
 * stale. Only one search runs at a time; calls made meanwhile queue a single repeat. The raw
 * product list is kept so workspace changes can recompute the flags without a new request.
 */
#include "market_search.h"

#include "object_labels.h"
#include "product_cards.h"

#include "core/coroutine_lifetime.h"
#include "core/error_catalogue.h"
#include "core/screen_guard.h"

namespace kovra {

namespace {

QList<QVariantMap> recordsOf(const QVariant &list)
{
    QList<QVariantMap> out;
    // Entries that are not maps are skipped silently.
    for (const QVariant &item : list.toList()) {
        if (item.typeId() == QMetaType::QVariantMap)
            out.append(item.toMap());
    }
    return out;
}

// These underscore keys are added locally to each product row and are read by the list's views.
const QString kCanAdd = QStringLiteral("_can_add");
const QString kOpensShop = QStringLiteral("_opens_shop");

}

MarketSearch::MarketSearch(OrderApi *api, Workspace workspace, std::chrono::milliseconds debounce, QObject *parent)
    : QObject(parent),
      m_api(api),
      m_workspace(std::move(workspace)),
      m_objects(new RecordListModel({QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("kind"),
                                     QStringLiteral("available"), QStringLiteral("logo_url"),
                                     QStringLiteral("cover_url"), QStringLiteral("_cover_address"),
                                     QStringLiteral("_logo_address")},
                                    QStringLiteral("id"), this)),
      m_products(new RecordListModel({QStringLiteral("id"), QStringLiteral("name"), QStringLiteral("object_id"),
                                      QStringLiteral("shop_name"), QStringLiteral("sale_cents"),
                                      QStringLiteral("in_stock"), QStringLiteral("available"), kCanAdd,
                                      kOpensShop},
                                     QStringLiteral("id"), this))
{
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(debounce);
    // The timer is a member: it cannot fire for a search that is gone.
    connect(&m_debounce, &QTimer::timeout, this, [this] { runSearch(); });
}

MarketSearch::~MarketSearch()
{
    m_debounce.stop();
    // Raising the generation makes any answer still arriving count as stale.
    ++m_generation;
}

QString MarketSearch::interpretationLine(const QVariant &semantic)
{
    // Returns an empty line when semantic is not a map, for example when the answer lacks it.
    if (semantic.typeId() != QMetaType::QVariantMap)
        return {};
    const QVariantMap map = semantic.toMap();
    const QString status = kovra::text(map, QStringLiteral("status"));
    auto concepts = [&map] {
        QStringList words;
        for (const QVariant &word : map.value(QStringLiteral("concepts")).toList()) {
            if (word.typeId() == QMetaType::QString)
                words << word.toString();
        }
        return words.join(QStringLiteral(", "));
    };
    if (status == QLatin1String("model"))
        return QStringLiteral("Смысл разобран моделью: ") + concepts();
    if (status == QLatin1String("model_cache"))
        return QStringLiteral("Ранее разобрано моделью (кэш): ") + concepts();
    if (status == QLatin1String("unavailable"))
        return QStringLiteral("Модель сейчас недоступна или занята. Показаны обычные результаты; запрос сохранён.");
    if (status == QLatin1String("exact"))
        return QStringLiteral("Точное название или код — быстрый поиск.");
    // Any other or missing status falls back to the plain word-search line.
    return QStringLiteral("Обычный поиск по словам и формам.");
}

bool MarketSearch::canAddToCart(const QVariantMap &product, const QSet<QString> &ownObjectIds, bool busy)
{
    // A product is addable only when nothing is busy, it belongs to none of the user's own
    // objects, in_stock and available are exactly true, and ProductCards::priced accepts it.
    return !busy && !ownObjectIds.contains(kovra::text(product, QStringLiteral("object_id")))
        && exactlyTrue(product.value(QStringLiteral("in_stock")))
        && exactlyTrue(product.value(QStringLiteral("available"))) && ProductCards::priced(product);
}

void MarketSearch::searchChanged(const QString &text)
{
    // A running search's answer now belongs to another text.
    ++m_generation;
    if (text != m_text) {
        m_text = text;
        Q_EMIT textChanged();
    }
    // The debounce restarts even when the text is unchanged, so every keystroke delays the search.
    m_debounce.start();
}

void MarketSearch::submit()
{
    // A submit during a running search is ignored. Only debounced runs queue a repeat.
    if (!m_searching)
        runSearch();
}

QVariantMap MarketSearch::searchBody(const QString &query) const
{
    QVariantMap body;
    body.insert(QStringLiteral("query"), query);
    // use_ai is always sent as false by this screen.
    body.insert(QStringLiteral("use_ai"), false);
    return body;
}

QCoro::Task<void> MarketSearch::runSearch()
{
    m_debounce.stop();
    if (m_searching) {
        // However many calls arrive during a search, they collapse into one repeat, which the
        // finishing run starts.
        m_repeatRequested = true;
        co_return;
    }
    // The new generation makes any older answer count as stale.
    const quint64 generation = ++m_generation;
    const QString query = m_text.trimmed();
    m_searching = true;
    m_workspace.setError(QString());
    Q_EMIT changed();

    const ScreenGuard guard(this);
    try {
        auto call = whileAlive(this, m_api->request(QStringLiteral("market/search"), searchBody(query)));
        const QVariantMap answer = co_await call;
        // The answer applies only if no text change or newer run happened and the text still trims
        // to the query that was sent.
        if (m_generation == generation && m_text.trimmed() == query) {
            setResults(answer);
            m_semantic = answer.value(QStringLiteral("semantic"));
        }
    } catch (const OperationCancelled &) {
        // Cancellation returns at once, leaving m_searching set and emitting nothing.
        co_return;
    } catch (const OrderApiException &error) {
        if (guard.alive() && m_generation == generation)
            m_workspace.setError(error.message());
    } catch (...) {
        if (guard.alive() && m_generation == generation)
            m_workspace.setError(messages::genericFailure);
    }
    // If the object was destroyed during the wait, nothing below may touch it.
    if (!guard.alive())
        co_return;
    m_searching = false;
    Q_EMIT changed();
    if (m_repeatRequested) {
        m_repeatRequested = false;
        // The repeat is not awaited and reads the text as it is now.
        runSearch();
    }
}

QCoro::Task<void> MarketSearch::refreshResults()
{
    const QString query = m_text.trimmed();
    if (m_searching || query.isEmpty())
        co_return;
    // Unlike runSearch, a refresh does not raise the generation, so any later text change or
    // search outranks it.
    const quint64 generation = m_generation;
    const ScreenGuard guard(this);
    // Failures go to the automatic refresh, which stays quiet about them.
    auto call = whileAlive(this, m_api->request(QStringLiteral("market/search"), searchBody(query)));
    const QVariantMap answer = co_await call;
    // The refresh is also dropped when the workspace is hidden.
    if (!guard.alive() || m_generation != generation || m_text.trimmed() != query || !m_workspace.shown())
        co_return;
    setResults(answer);
}

QCoro::Task<void> MarketSearch::runScanCode()
{
    // No scanning while the workspace is busy.
    if (m_workspace.busy())
        co_return;
    const ScreenGuard guard(this);
    std::optional<QString> code;
    try {
        auto asked = whileAlive(this, m_workspace.scanCode());
        code = co_await asked;
    } catch (const OperationCancelled &) {
        co_return;
    }
    if (!guard.alive() || !code)
        co_return;
    m_text = *code;
    Q_EMIT textChanged();
    // The scanned code replaces the text and is searched at once, without the debounce.
    co_await runSearch();
}

void MarketSearch::setResults(const QVariantMap &answer)
{
    // The cards load pictures from full addresses.
    QList<QVariantMap> objects = recordsOf(answer.value(QStringLiteral("objects")));
    for (QVariantMap &object : objects) {
        const QString cover = kovra::text(object, QStringLiteral("cover_url"));
        const QString logo = kovra::text(object, QStringLiteral("logo_url"));
        // Empty paths stay empty. Others become full addresses through mediaUrl.
        object.insert(QStringLiteral("_cover_address"), cover.isEmpty() ? QString() : m_api->mediaUrl(cover));
        object.insert(QStringLiteral("_logo_address"), logo.isEmpty() ? QString() : m_api->mediaUrl(logo));
    }
    m_objects->replace(objects);
    m_found = recordsOf(answer.value(QStringLiteral("products")));
    showProducts();
    Q_EMIT changed();
}

void MarketSearch::showProducts()
{
    // Own object ids and the busy state are read once for the whole list.
    const QSet<QString> own = m_workspace.ownObjectIds();
    const bool busy = m_workspace.busy();
    QList<QVariantMap> shown;
    shown.reserve(m_found.size());
    for (QVariantMap product : m_found) {
        const bool addable = canAddToCart(product, own, busy);
        // A product opens a shop whenever it has an object_id key, even an empty one. openProduct
        // then emits nothing for it.
        const bool opensShop = product.contains(QStringLiteral("object_id"));
        product.insert(kCanAdd, addable);
        product.insert(kOpensShop, opensShop);
        shown.append(product);
    }
    // Rows whose flags did not change stay untouched.
    m_products->replace(shown);
}

void MarketSearch::workspaceChanged()
{
    showProducts();
    Q_EMIT changed();
}

void MarketSearch::openObject(int row)
{
    if (row < 0 || row >= m_objects->count())
        return;
    QVariantMap object = m_objects->records().at(row);
    // The two helper addresses are removed so listeners receive the record without them.
    object.remove(QStringLiteral("_cover_address"));
    object.remove(QStringLiteral("_logo_address"));
    Q_EMIT openObjectRequested(object);
}

void MarketSearch::openProduct(int row)
{
    if (row < 0 || row >= m_found.size())
        return;
    // Rows index m_found, which showProducts copies into the model in the same order.
    const QString objectId = kovra::text(m_found.at(row), QStringLiteral("object_id"));
    if (!objectId.isEmpty())
        Q_EMIT openObjectRequested(QVariantMap{{QStringLiteral("id"), objectId}});
}

void MarketSearch::addToCart(int row)
{
    if (row < 0 || row >= m_found.size())
        return;
    const QVariantMap product = m_found.at(row);
    // The check is repeated at click time, because busy state or own objects may have changed
    // since the flags were shown.
    if (canAddToCart(product, m_workspace.ownObjectIds(), m_workspace.busy()))
        Q_EMIT addToCartRequested(product);
}

}
