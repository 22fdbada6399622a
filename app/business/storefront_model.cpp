/*
 * Builds one precomputed key per product of the source list and uses only those keys to filter and
 * sort the list as a Qt proxy model. StorefrontModel keeps m_keys parallel to the source rows by
 * following the source's insert, remove, change and reset signals before the proxy handles them,
 * so filterAcceptsRow and lessThan never touch the records themselves. setCriteria swaps in new
 * query words, category set, stock and price bounds and sort key. The selected role reads an
 * outside selection set through a pointer, and the canAdd role combines a shop-wide flag with the
 * key's stock and price.
 */
#include "storefront_model.h"

#include "object_labels.h"
#include "product_cards.h"

#include "core/record_list_model.h"

#include <QRegularExpression>

namespace kovra {

StorefrontKey storefrontKey(const QVariantMap &product)
{
    StorefrontKey key;
    key.id = text(product, QStringLiteral("id"));
    // One lower-casing pass over all the searched text; the name is its
    // first part. Cyrillic takes the slow path of case mapping, so doing it
    // once per product matters for a catalogue of thousands.
    const QString name = text(product, QStringLiteral("name"));
    const QString sku = text(product, QStringLiteral("sku"));
    const QString description = text(product, QStringLiteral("description"));
    const QString tags = text(product, QStringLiteral("tags"));
    QString search;
    search.reserve(name.size() + sku.size() + description.size() + tags.size() + 3);
    search.append(name).append(QLatin1Char(' ')).append(sku).append(QLatin1Char(' ')).append(description)
        .append(QLatin1Char(' ')).append(tags);
    const qsizetype length = search.size();
    // The lower-casing runs once on the joined text instead of once per field.
    key.search = std::move(search).toLower();
    // A few letters (the dotted capital I) grow when lower-cased; then the
    // name is no longer the first name.size() units.
    key.name = key.search.size() == length ? key.search.left(name.size()) : name.toLower();
    key.categoryId = text(product, QStringLiteral("category_id"));
    const QVariant sale = product.value(QStringLiteral("sale_cents"));
    // A string sale_cents becomes 0, as does an absent value, and 0 makes the product unpriced
    // because priced() needs more than zero.
    key.saleCents = sale.typeId() == QMetaType::QString ? 0 : sale.toLongLong();
    key.inStock = ProductCards::stocked(product);
    return key;
}

QStringList queryWords(const QString &search)
{
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    // For example, "  Red  Tea " gives ["red", "tea"]; a blank query gives an empty list, which
    // storefrontAccepts treats as matching every product.
    return search.trimmed().toLower().split(spaces, Qt::SkipEmptyParts);
}

bool storefrontAccepts(const StorefrontKey &product, const StorefrontCriteria &criteria)
{
    // Every query word must occur as a substring of the joined text, in any field and any order.
    for (const QString &word : criteria.words) {
        if (!product.search.contains(word))
            return false;
    }
    // An absent set lets every category through, while a present but empty set rejects every
    // product.
    if (criteria.categories && !criteria.categories->contains(product.categoryId))
        return false;
    if (criteria.inStockOnly && !product.inStock)
        return false;
    // A bound asks for a price: unpriced products never pass one.
    if (criteria.minCents && (!product.priced() || product.saleCents < *criteria.minCents))
        return false;
    if (criteria.maxCents && (!product.priced() || product.saleCents > *criteria.maxCents))
        return false;
    return true;
}

bool storefrontLess(const StorefrontKey &a, const StorefrontKey &b, const QString &sort)
{
    const bool up = sort == QLatin1String("price_up");
    if (up || sort == QLatin1String("price_down")) {
        // Priced products come before unpriced ones in both directions: with price_up, keys of
        // 500, 0 and 300 cents sort as 300, 500, then the unpriced one.
        if (a.priced() != b.priced())
            return a.priced();
        if (a.saleCents != b.saleCents)
            return up ? a.saleCents < b.saleCents : a.saleCents > b.saleCents;
    } else if (sort == QLatin1String("stock")) {
        // In-stock products come first, and within each group the name decides.
        if (a.inStock != b.inStock)
            return a.inStock;
    }
    // Every sort falls through to the name and then the id, so products with distinct ids never
    // compare equal.
    const int byName = QString::compare(a.name, b.name, Qt::CaseSensitive);
    if (byName != 0)
        return byName < 0;
    return a.id < b.id;
}

StorefrontModel::StorefrontModel(RecordListModel *products, QObject *parent)
    : QSortFilterProxyModel(parent), m_products(products)
{
    // The keys follow the list before the proxy reacts to the same signal:
    // these connections are made first.
    connect(products, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex &, int first, int last) {
        for (int row = first; row <= last; ++row)
            m_keys.insert(row, storefrontKey(m_products->records().at(row)));
    });
    connect(products, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex &, int first, int last) {
        // Rows 3 to 5 removed means three keys are dropped from position 3.
        m_keys.remove(first, last - first + 1);
    });
    connect(products, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to) { rebuildKeys(from.row(), to.row()); });
    connect(products, &QAbstractItemModel::modelReset, this, [this] {
        // rebuildKeys only grows the key list, so it is cleared first; otherwise a shorter new
        // list would keep stale keys past its end.
        m_keys.clear();
        rebuildKeys(0, m_products->count() - 1);
    });
    // Keys exist before setSourceModel, so the proxy's first filter and sort find a key for every
    // row.
    rebuildKeys(0, products->count() - 1);
    setSourceModel(products);
    setDynamicSortFilter(true);
    // sort(0) switches on sorting through lessThan; with dynamic sorting the proxy re-filters and
    // re-sorts as the source changes.
    sort(0);
}

void StorefrontModel::rebuildKeys(int first, int last)
{
    // Missing entries are padded with default keys; the range is clamped to the list, so
    // rebuildKeys(0, -1) on an empty list changes nothing.
    if (m_keys.size() < m_products->count())
        m_keys.resize(m_products->count());
    for (int row = std::max(0, first); row <= last && row < m_products->count(); ++row)
        m_keys[row] = storefrontKey(m_products->records().at(row));
}

void StorefrontModel::setCriteria(StorefrontCriteria criteria)
{
    // invalidateFilter alone re-runs the filter; the full invalidate that also re-sorts happens
    // only when the sort key changes.
    const bool resort = criteria.sort != m_criteria.sort;
    m_criteria = std::move(criteria);
    invalidateFilter();
    if (resort)
        invalidate();
}

void StorefrontModel::selectionChanged()
{
    // The selection lives outside the model, so every row reports a change of the selected role
    // for delegates to re-read it.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0), {SelectedRole});
}

void StorefrontModel::setAddsToBasket(bool adds)
{
    if (adds == m_addsToBasket)
        return;
    m_addsToBasket = adds;
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0), {CanAddRole});
}

bool StorefrontModel::canAdd(int proxyRow) const
{
    if (!m_addsToBasket || proxyRow < 0 || proxyRow >= rowCount())
        return false;
    // Keys are indexed by source row, so the proxy row is mapped first.
    const StorefrontKey &key = m_keys.at(mapToSource(index(proxyRow, 0)).row());
    return key.inStock && key.priced();
}

QStringList StorefrontModel::filteredIds() const
{
    QStringList ids;
    for (int row = 0; row < rowCount(); ++row)
        ids.append(m_keys.at(mapToSource(index(row, 0)).row()).id);
    return ids;
}

const QVariantMap &StorefrontModel::recordAt(int proxyRow) const
{
    return m_products->records().at(mapToSource(index(proxyRow, 0)).row());
}

QVariant StorefrontModel::data(const QModelIndex &index, int role) const
{
    if (role == SelectedRole) {
        const int source = mapToSource(index).row();
        // Without a selection set, or for an index with no source row, the answer is not selected;
        // value() yields an empty key when out of range.
        return m_selection && source >= 0 && m_selection->contains(m_keys.value(source).id);
    }
    if (role == CanAddRole)
        return canAdd(index.row());
    return QSortFilterProxyModel::data(index, role);
}

QHash<int, QByteArray> StorefrontModel::roleNames() const
{
    QHash<int, QByteArray> names = QSortFilterProxyModel::roleNames();
    names.insert(SelectedRole, "selected");
    names.insert(CanAddRole, "canAdd");
    return names;
}

bool StorefrontModel::filterAcceptsRow(int sourceRow, const QModelIndex &) const
{
    // A row with no key yet is hidden rather than read past the end of the key list.
    return sourceRow < m_keys.size() && storefrontAccepts(m_keys.at(sourceRow), m_criteria);
}

bool StorefrontModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    return storefrontLess(m_keys.at(left.row()), m_keys.at(right.row()), m_criteria.sort);
}

}
