/*
 * Drives a catalogue view over a product list. Search text, a category subtree, stock and price
 * limits and a sort key are folded into criteria for StorefrontModel by refilter, and every input
 * change ends there. A selection of product ids can be published as listed or hidden through the
 * publish callback. Opening products, the basket, creating and managing categories are also handed
 * to the caller's callbacks. StorefrontFilters holds the dialog state that runOpenFilters awaits;
 * its values are applied only when the user confirms and the storefront still exists. Messages
 * clear themselves after four seconds.
 */
#include "storefront.h"

#include "object_labels.h"

#include "core/amounts.h"
#include "core/coroutine_lifetime.h"
#include "core/error_catalogue.h"
#include "core/navigation.h"
#include "core/order_api.h"
#include "core/order_api_exception.h"
#include "core/record_list_model.h"
#include "core/screen_guard.h"

#include <QPointer>

namespace kovra {

namespace {

// The order matches sortLabels, so a dialog index maps to a key here; any other key falls back to
// "name".
const QStringList kSortKeys = {QStringLiteral("name"), QStringLiteral("price_up"), QStringLiteral("price_down"),
                               QStringLiteral("stock")};

// Treats both a missing key and an explicit null as no value, so a category whose parent_id is
// either counts as top level.
bool isAbsent(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

}

Storefront::Storefront(OrderApi *api, RecordListModel *products, Callbacks callbacks, bool manageMode,
                       Navigation *navigation, QObject *parent)
    : QObject(parent), m_api(api), m_products(products), m_model(new StorefrontModel(products, this)),
      m_callbacks(std::move(callbacks)), m_manageMode(manageMode), m_navigation(navigation)
{
    // The model reads the selection through this pointer, so each change to m_selected is followed
    // by selectionChanged for the view to repaint.
    m_model->setSelection(&m_selected);
    m_messageTimer.setSingleShot(true);
    m_messageTimer.setInterval(4000);
    // Because start restarts a running timer, the message clears 4000 ms after the last
    // showMessage.
    connect(&m_messageTimer, &QTimer::timeout, this, [this] {
        m_message.clear();
        Q_EMIT changed();
    });
    // The count line and empty states follow the list as it changes.
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(m_model, signal, this, &Storefront::changed);
    connect(m_model, &QAbstractItemModel::modelReset, this, &Storefront::changed);
    refilter();
}

void Storefront::setInputs(const QVariantMap &object, const QList<QVariantMap> &categories)
{
    // The same object and categories coming back from a reload cause no signals and no refilter.
    if (object == m_object && categories == m_categories)
        return;
    m_object = object;
    m_categories = categories;
    // Adding is offered only when an addToBasket callback exists and the object's available field
    // passes exactlyTrue.
    m_model->setAddsToBasket(bool(m_callbacks.addToBasket) && exactlyTrue(m_object.value(QStringLiteral("available"))));
    Q_EMIT inputsChanged();
    // Subtrees may have moved.
    refilter();
}

QString Storefront::shopName() const
{
    return text(m_object, QStringLiteral("name"));
}

QString Storefront::shopLine() const
{
    return exactlyTrue(m_object.value(QStringLiteral("available"))) ? QStringLiteral("Магазин · принимает заказы")
                                                                    : QStringLiteral("Магазин · временно недоступен");
}

QUrl Storefront::logoUrl() const
{
    const QString path = text(m_object, QStringLiteral("logo_url"));
    // With no logo path or no API the URL is empty; otherwise mediaUrl resolves the stored path.
    return path.isEmpty() || !m_api ? QUrl() : QUrl(m_api->mediaUrl(path));
}

void Storefront::setBasketCount(int count)
{
    if (count == m_basketCount)
        return;
    m_basketCount = count;
    Q_EMIT basketChanged();
}

QString Storefront::basketLabel() const
{
    return QStringLiteral("Корзина: ") + QString::number(m_basketCount);
}

void Storefront::setSearchText(const QString &text)
{
    if (text == m_search)
        return;
    m_search = text;
    refilter();
}

bool Storefront::filtersActive() const
{
    // Only presence is checked, so a minimum of 0 still counts as active. Search and category are
    // left out: this covers only what the filter dialog sets.
    return m_inStockOnly || m_min || m_max || m_sort != QLatin1String("name");
}

QVariantMap Storefront::categoryById(const QString &id) const
{
    for (const QVariantMap &c : m_categories) {
        if (text(c, QStringLiteral("id")) == id)
            return c;
    }
    return {};
}

// Grows the set until a full pass adds nothing, adding each category whose parent is already in
// it. Example: with B under A and C under B, descendants of A are {A, B, C}, found in two passes
// if B precedes C in the list and in three if it follows. The contains check on own ends the loop
// even if parents form a cycle.
QSet<QString> Storefront::descendants(const QString &id) const
{
    QSet<QString> set{id};
    for (bool added = true; added;) {
        added = false;
        for (const QVariantMap &c : m_categories) {
            const QVariant parent = c.value(QStringLiteral("parent_id"));
            const QString own = text(c, QStringLiteral("id"));
            if (!isAbsent(parent) && set.contains(parent.toString()) && !set.contains(own)) {
                set.insert(own);
                added = true;
            }
        }
    }
    return set;
}

QVariantList Storefront::topChips() const
{
    QVariantList chips;
    for (const QVariantMap &c : m_categories) {
        if (!isAbsent(c.value(QStringLiteral("parent_id"))))
            continue;
        const QString id = text(c, QStringLiteral("id"));
        // A top chip stays highlighted while the current category is it or anywhere in its
        // subtree.
        const bool selected = m_category && descendants(id).contains(*m_category);
        chips.append(QVariantMap{{QStringLiteral("id"), id},
                                 {QStringLiteral("name"), text(c, QStringLiteral("name"))},
                                 {QStringLiteral("selected"), selected}});
    }
    return chips;
}

QString Storefront::backLabel() const
{
    if (!m_category)
        return {};
    const QVariantMap current = categoryById(*m_category);
    // Empty at top level and when the current id no longer appears among the categories, so no
    // back control is offered.
    if (current.isEmpty() || isAbsent(current.value(QStringLiteral("parent_id"))))
        return {};
    return text(current, QStringLiteral("name"));
}

QVariantList Storefront::childChips() const
{
    QVariantList chips;
    // Only direct children of the current category are listed; an unknown current category gives
    // no chips.
    if (!m_category || categoryById(*m_category).isEmpty())
        return chips;
    for (const QVariantMap &c : m_categories) {
        if (c.value(QStringLiteral("parent_id")).toString() == *m_category && !isAbsent(c.value(QStringLiteral("parent_id"))))
            chips.append(QVariantMap{{QStringLiteral("id"), text(c, QStringLiteral("id"))},
                                     {QStringLiteral("name"), text(c, QStringLiteral("name"))}});
    }
    return chips;
}

QString Storefront::countLine() const
{
    // Example: 12 matching rows out of 40 products gives "12 из 40 товаров".
    return QString::number(m_model->rowCount()) + QStringLiteral(" из ") + QString::number(m_products->rowCount())
        + QStringLiteral(" товаров");
}

QString Storefront::emptyText() const
{
    // With products present, an empty view means the criteria excluded them all; only a truly
    // empty list uses the wording that depends on manage mode.
    if (m_products->rowCount() > 0)
        return QStringLiteral("По этим условиям ничего не найдено");
    return m_manageMode ? QStringLiteral("Товаров пока нет") : QStringLiteral("В каталоге пока нет товаров");
}

QString Storefront::selectionLine() const
{
    QString line = QStringLiteral("Выбрано: ") + QString::number(m_selected.size());
    // The hidden note is added once, as soon as any selected id is outside the rows the filter
    // shows.
    const QStringList shown = m_model->filteredIds();
    const QSet<QString> visible(shown.begin(), shown.end());
    for (const QString &id : m_selected) {
        if (!visible.contains(id)) {
            line += QStringLiteral(" · часть скрыта фильтром");
            break;
        }
    }
    return line;
}

QString Storefront::selectAllLabel() const
{
    return QStringLiteral("Все по фильтру (") + QString::number(m_model->rowCount()) + QLatin1Char(')');
}

void Storefront::setFilters(bool inStockOnly, std::optional<qint64> minCents, std::optional<qint64> maxCents, QString sort)
{
    m_inStockOnly = inStockOnly;
    m_min = minCents;
    m_max = maxCents;
    m_sort = kSortKeys.contains(sort) ? sort : QStringLiteral("name");
    refilter();
}

void Storefront::refilter()
{
    StorefrontCriteria criteria;
    // The category filter covers the whole subtree of the current category; with no category, no
    // category restriction is set.
    criteria.words = queryWords(m_search);
    if (m_category)
        criteria.categories = descendants(*m_category);
    criteria.inStockOnly = m_inStockOnly;
    criteria.minCents = m_min;
    criteria.maxCents = m_max;
    criteria.sort = m_sort;
    m_model->setCriteria(std::move(criteria));
    // Emitted even when the criteria are unchanged, so that the count, chip and selection lines
    // are read again.
    Q_EMIT changed();
}

void Storefront::selectCategory(const QString &id)
{
    // An empty id means all categories.
    if (id.isEmpty())
        m_category.reset();
    else
        m_category = id;
    refilter();
}

void Storefront::back()
{
    if (!m_category)
        return;
    const QVariant parent = categoryById(*m_category).value(QStringLiteral("parent_id"));
    // Steps to the parent; from a top-level category, or one no longer listed, it returns to all
    // categories.
    selectCategory(isAbsent(parent) ? QString() : parent.toString());
}

void Storefront::resetFilters()
{
    m_search.clear();
    m_category.reset();
    m_inStockOnly = false;
    m_min.reset();
    m_max.reset();
    m_sort = QStringLiteral("name");
    refilter();
}

void Storefront::openFilters()
{
    // The task is started and not awaited, so it keeps running after this returns.
    runOpenFilters();
}

QCoro::Task<void> Storefront::runOpenFilters()
{
    const ScreenGuard guard(this);
    // Nothing of the storefront is read after the wait until the guard says
    // it still exists.
    Navigation *navigation = m_navigation;
    auto *dialog = new StorefrontFilters(*this);
    const QPointer<StorefrontFilters> alive(dialog);
    navigation->push(dialog, Navigation::Kind::Dialog);
    // Closing the dialog through the navigation stack counts as a cancel, so the awaited finished
    // signal still arrives.
    connect(navigation, &Navigation::closed, dialog, [dialog](QObject *state) {
        if (state == dialog)
            dialog->cancel();
    });
    auto finished = signalOrGone(dialog, &StorefrontFilters::finished);
    co_await finished;
    // If the dialog was destroyed during the wait, nothing is read from it.
    if (!alive)
        co_return;
    // The values are copied out before the dialog is closed and scheduled for deletion.
    const bool applied = dialog->applied();
    const bool inStock = dialog->inStockOnly();
    const std::optional<qint64> min = dialog->minCents();
    const std::optional<qint64> max = dialog->maxCents();
    const QString sort = dialog->sortKey();
    navigation->close(dialog);
    dialog->deleteLater();
    // A cancelled dialog leaves the filters as they were.
    if (applied && guard.alive())
        setFilters(inStock, min, max, sort);
}

void Storefront::open(int row)
{
    // Ignored while publishing, for an out-of-range row, or when there is no openProduct callback.
    if (m_publishing || row < 0 || row >= m_model->rowCount() || !m_callbacks.openProduct)
        return;
    // A copy: the list may change under the sheet.
    const QVariantMap product = m_model->recordAt(row);
    m_callbacks.openProduct(product);
}

void Storefront::openBasket()
{
    if (m_callbacks.openBasket)
        m_callbacks.openBasket();
}

void Storefront::addToBasket(int row)
{
    if (!m_callbacks.addToBasket || !m_model->canAdd(row))
        return;
    const QVariantMap product = m_model->recordAt(row);
    m_callbacks.addToBasket(product);
}

void Storefront::toggleSelectionMode()
{
    if (m_publishing || !canSelect())
        return;
    m_selectionMode = !m_selectionMode;
    // Switching the mode either way starts from an empty selection.
    m_selected.clear();
    m_model->selectionChanged();
    Q_EMIT changed();
}

void Storefront::toggle(int row)
{
    if (m_publishing || !m_selectionMode || row < 0 || row >= m_model->rowCount())
        return;
    toggleId(text(m_model->recordAt(row), QStringLiteral("id")));
}

void Storefront::toggleId(const QString &id)
{
    // A selected id is removed; a new one is added only below kMaxSelection, otherwise a message
    // is shown and nothing changes.
    if (m_selected.contains(id)) {
        m_selected.remove(id);
    } else if (m_selected.size() < kMaxSelection) {
        m_selected.insert(id);
    } else {
        showMessage(QStringLiteral("Выберите не больше 200 товаров за один раз."));
        return;
    }
    m_model->selectionChanged();
    Q_EMIT changed();
}

void Storefront::selectAllFiltered()
{
    if (m_publishing)
        return;
    const QStringList ids = m_model->filteredIds();
    // All or nothing: above the limit the selection stays as it was rather than being cut short.
    if (ids.size() > kMaxSelection) {
        showMessage(QStringLiteral("По этому фильтру больше 200 товаров. Уточните поиск."));
        return;
    }
    // This replaces the current selection rather than adding to it.
    m_selected = QSet<QString>(ids.begin(), ids.end());
    m_model->selectionChanged();
    Q_EMIT changed();
}

void Storefront::clearSelection()
{
    if (m_publishing)
        return;
    m_selected.clear();
    m_model->selectionChanged();
    Q_EMIT changed();
}

void Storefront::publish(bool listed)
{
    runPublish(listed);
}

QCoro::Task<void> Storefront::runPublish(bool listed)
{
    // One publish at a time. m_publishing also blocks opening products and changing the selection
    // until the run ends.
    if (m_publishing || m_selected.isEmpty() || !m_callbacks.publish)
        co_return;
    const ScreenGuard guard(this);
    m_publishing = true;
    // The arrived callback clears m_progress early, while m_publishing stays set until the end of
    // this run.
    m_progress = true;
    Q_EMIT changed();
    // Sorted so that publish receives the ids in a stable order.
    QStringList ids(m_selected.begin(), m_selected.end());
    ids.sort();
    const QPointer<Storefront> self(this);
    // arrived holds a QPointer and does nothing if the storefront is gone by the time it is
    // called.
    std::function<void()> arrived = [self] {
        if (self) {
            self->m_progress = false;
            Q_EMIT self->changed();
        }
    };
    // The lambda captures copies of the callbacks, the ids and the flag, so it reads no member of
    // this while it runs.
    std::function<QCoro::Task<std::optional<QVariantMap>>()> open =
        [publish = m_callbacks.publish, ids, listed, reload = m_callbacks.reload, arrived]() {
            return publish(ids, listed, reload, arrived);
        };
    std::optional<QVariantMap> result;
    QString failure;
    try {
        auto published = whileAlive<std::optional<QVariantMap>>(this, std::move(open));
        result = co_await published;
    } catch (const OrderApiException &error) {
        failure = error.message();
    } catch (...) {
        // Any other exception gets a fixed message saying that the selection is kept.
        failure = QStringLiteral("Не удалось получить предпросмотр. Выбор сохранён. Повторите.");
    }
    // After the await, members are touched only if the guard reports that the storefront is still
    // alive.
    if (!guard.alive())
        co_return;
    if (result) {
        // The blocked products stay selected, ready for another try.
        for (const QVariant &id : result->value(QStringLiteral("confirmed_ids")).toList())
            m_selected.remove(id.toString());
        m_model->selectionChanged();
        Q_EMIT changed();
        if (m_callbacks.reload) {
            try {
                auto reloaded = whileAlive<void>(this, m_callbacks.reload);
                co_await reloaded;
            } catch (...) {
                // The workspace shows its own reload failure.
            }
            if (!guard.alive())
                co_return;
        }
        const QVariantMap &r = *result;
        // Passing false marks this as a non-error message. Example: listing with changed 3,
        // unchanged 1 and blocked_count 2 reads "Показано в каталоге: 3. Уже в этом состоянии: 1.
        // Недоступно: 2 — осталось выделенным."
        showMessage((listed ? QStringLiteral("Показано в каталоге") : QStringLiteral("Скрыто из каталога"))
                        + QStringLiteral(": ") + QString::number(r.value(QStringLiteral("changed")).toLongLong())
                        + QStringLiteral(". Уже в этом состоянии: ")
                        + QString::number(r.value(QStringLiteral("unchanged")).toLongLong())
                        + QStringLiteral(". Недоступно: ")
                        + QString::number(r.value(QStringLiteral("blocked_count")).toLongLong())
                        + QStringLiteral(" — осталось выделенным."),
                    false);
    } else if (!failure.isEmpty()) {
        // A publish that returns no result and throws nothing shows no message, and the flags
        // still reset below.
        showMessage(failure);
    }
    m_publishing = false;
    m_progress = false;
    Q_EMIT changed();
}

void Storefront::createCategory()
{
    runCreateCategory();
}

QCoro::Task<void> Storefront::runCreateCategory()
{
    if (!canCreateCategory())
        co_return;
    const ScreenGuard guard(this);
    std::optional<QString> id;
    try {
        auto created = whileAlive<std::optional<QString>>(this, m_callbacks.createCategory);
        id = co_await created;
    } catch (...) {
        co_return;
    }
    // On failure, or when no id comes back, the current category stays; a new non-empty id becomes
    // the current category.
    if (guard.alive() && id && !id->isEmpty())
        selectCategory(*id);
}

void Storefront::manageCategories()
{
    if (m_manageMode && m_callbacks.manageCategories)
        m_callbacks.manageCategories();
}

void Storefront::showMessage(const QString &text, bool error)
{
    m_message = text;
    m_messageIsError = error;
    // Restarting the timer gives each new message its full four seconds.
    m_messageTimer.start();
    Q_EMIT changed();
}

// Starts from the storefront's current values: amounts are shown as decimals with two places, and
// an unknown sort key maps to index 0.
StorefrontFilters::StorefrontFilters(const Storefront &storefront, QObject *parent)
    : QObject(parent), m_inStockOnly(storefront.inStockOnly()),
      m_minText(storefront.minCents() ? decimal(*storefront.minCents(), 2) : QString()),
      m_maxText(storefront.maxCents() ? decimal(*storefront.maxCents(), 2) : QString()),
      m_sortIndex(std::max<int>(0, int(kSortKeys.indexOf(storefront.sortKey()))))
{
}

QStringList StorefrontFilters::sortLabels() const
{
    return {QStringLiteral("По названию"), QStringLiteral("Сначала дешевле"), QStringLiteral("Сначала дороже"),
            QStringLiteral("Сначала в наличии")};
}

QString StorefrontFilters::sortKey() const
{
    // An out-of-range index yields "name".
    return kSortKeys.value(m_sortIndex, QStringLiteral("name"));
}

// Only stores the raw texts; they are parsed when apply runs.
void StorefrontFilters::setTexts(bool inStockOnly, const QString &minText, const QString &maxText, int sortIndex)
{
    m_inStockOnly = inStockOnly;
    m_minText = minText;
    m_maxText = maxText;
    m_sortIndex = sortIndex;
    Q_EMIT changed();
}

void StorefrontFilters::apply()
{
    // m_done lets finished fire at most once, whichever of apply and cancel comes first.
    if (m_done)
        return;
    try {
        const std::optional<qint64> min =
            m_minText.trimmed().isEmpty() ? std::nullopt : std::optional<qint64>(parseDecimal(m_minText.trimmed(), 2));
        const std::optional<qint64> max =
            m_maxText.trimmed().isEmpty() ? std::nullopt : std::optional<qint64>(parseDecimal(m_maxText.trimmed(), 2));
        // A minimum above the maximum is rejected with a message, and the dialog stays open for
        // another try.
        if (min && max && *max < *min)
            throw OrderApiException(QStringLiteral("Цена «от» больше цены «до»."));
        m_minCents = min;
        m_maxCents = max;
    } catch (const OrderApiException &error) {
        m_error = error.message();
        Q_EMIT changed();
        return;
    } catch (...) {
        m_error = messages::genericFailure;
        Q_EMIT changed();
        return;
    }
    // Reached only after both bounds parse, so a bad entry never finishes the dialog.
    m_done = true;
    m_applied = true;
    Q_EMIT finished();
}

void StorefrontFilters::cancel()
{
    if (m_done)
        return;
    m_done = true;
    Q_EMIT finished();
}

}
