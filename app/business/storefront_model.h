#pragma once

#include <QSet>
#include <QSortFilterProxyModel>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kovra {

class RecordListModel;

// What the storefront's filters and sort ask of a product.
struct StorefrontCriteria
{
    QStringList words;                  // lower-cased query words
    std::optional<QSet<QString>> categories; // the current category's subtree
    bool inStockOnly = false;
    std::optional<qint64> minCents;
    std::optional<qint64> maxCents;
    QString sort = QStringLiteral("name"); // "name", "price_up", "price_down", "stock"
};

// The parts of a product the filter and the sort read, computed once per
// change of the product.
struct StorefrontKey
{
    QString id;
    QString name;   // lower-cased
    QString search; // name, SKU, description and tags, lower-cased
    QString categoryId;
    qint64 saleCents = 0;
    bool inStock = false;
    bool priced() const { return saleCents > 0; }
};

StorefrontKey storefrontKey(const QVariantMap &product);
QStringList queryWords(const QString &search);
bool storefrontAccepts(const StorefrontKey &product, const StorefrontCriteria &criteria);
// A strict weak ordering: the sort's rules, then the lower-cased name in
// code-unit order, then the id so that equal names keep one order.
bool storefrontLess(const StorefrontKey &a, const StorefrontKey &b, const QString &sort);

// The storefront's products: the embedding screen's list filtered and
// sorted in C++, with a `selected` role and a `canAdd` role (the card offers
// "Добавить в корзину"). A change of one product in the list changes that
// row only.
class StorefrontModel : public QSortFilterProxyModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the storefront")

public:
    enum { SelectedRole = Qt::UserRole + 500, CanAddRole };

    explicit StorefrontModel(RecordListModel *products, QObject *parent = nullptr);

    void setCriteria(StorefrontCriteria criteria);
    const StorefrontCriteria &criteria() const { return m_criteria; }
    void setSelection(const QSet<QString> *selection) { m_selection = selection; }
    void selectionChanged();
    // Whether the shop takes products into a basket at all: an add action
    // exists and the shop is available. A product then also needs to be in
    // stock and priced.
    void setAddsToBasket(bool adds);
    bool canAdd(int proxyRow) const;

    // The ids of the filtered products in their shown order.
    QStringList filteredIds() const;
    const QVariantMap &recordAt(int proxyRow) const;

    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    void rebuildKeys(int first, int last);

    RecordListModel *m_products;
    QList<StorefrontKey> m_keys; // by source row
    StorefrontCriteria m_criteria;
    const QSet<QString> *m_selection = nullptr;
    bool m_addsToBasket = false;
};

}
