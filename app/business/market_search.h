#pragma once

#include "core/order_api.h"
#include "core/record_list_model.h"

#include <QObject>
#include <QSet>
#include <QTimer>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <optional>

namespace kovra {

// "Найти": one query over the objects and products of every shop. The query
// goes out 900 ms after the last keystroke, or at once on "Найти"; one
// request at a time, and a search asked for meanwhile is folded into one
// repeat with the text as it then is. A result is shown only while the field
// still holds the query that produced it.
class MarketSearch : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("a section of the workspace")

    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(bool searching READ searching NOTIFY changed)
    Q_PROPERTY(QString interpretation READ interpretation NOTIFY changed)
    Q_PROPERTY(bool empty READ isEmpty NOTIFY changed)
    Q_PROPERTY(bool canScan READ canScan NOTIFY changed)
    Q_PROPERTY(kovra::RecordListModel *objects READ objects CONSTANT)
    // Each product record carries "_can_add" (the add-to-cart action is
    // offered) and "_opens_shop" (the card leads to its seller's page).
    Q_PROPERTY(kovra::RecordListModel *products READ products CONSTANT)
    // The client the product cards read their photos with.
    Q_PROPERTY(kovra::OrderApi *api READ api CONSTANT)

public:
    // What the search needs of the workspace around it.
    struct Workspace
    {
        std::function<bool()> busy;
        std::function<void(const QString &)> setError;
        std::function<QSet<QString>()> ownObjectIds;
        std::function<bool()> shown; // the search section is the current one
        std::function<QCoro::Task<std::optional<QString>>()> scanCode;
    };

    MarketSearch(OrderApi *api, Workspace workspace, std::chrono::milliseconds debounce, QObject *parent = nullptr);
    ~MarketSearch() override;

    QString text() const { return m_text; }
    bool searching() const { return m_searching; }
    QString interpretation() const { return interpretationLine(m_semantic); }
    bool isEmpty() const { return m_objects->count() == 0 && m_products->count() == 0; }
    bool canScan() const { return !m_workspace.busy(); }
    RecordListModel *objects() const { return m_objects; }
    RecordListModel *products() const { return m_products; }
    OrderApi *api() const { return m_api; }
    quint64 generation() const { return m_generation; }
    bool debouncing() const { return m_debounce.isActive(); }

    // The line that tells how the service read the query; empty without one.
    static QString interpretationLine(const QVariant &semantic);
    // Whether a buyer may add this product to a cart now.
    static bool canAddToCart(const QVariantMap &product, const QSet<QString> &ownObjectIds, bool busy);

    // The field's change handler: drops a running search's result and
    // searches once the typing pauses.
    Q_INVOKABLE void searchChanged(const QString &text);
    // Searches now (folded into a repeat while a search runs).
    Q_INVOKABLE void marketSearch() { runSearch(); }
    // Enter in the field: nothing while a search runs.
    Q_INVOKABLE void submit();
    // "Код / QR": a scanned code becomes the whole query.
    Q_INVOKABLE void scanCode() { runScanCode(); }
    Q_INVOKABLE void openObject(int row);
    Q_INVOKABLE void openProduct(int row);
    Q_INVOKABLE void addToCart(int row);

    // The operations behind them, awaitable by tests.
    QCoro::Task<void> runSearch();
    QCoro::Task<void> runScanCode();
    // The automatic refresh: repeats the last non-empty query quietly and
    // replaces objects and products only when nothing changed meanwhile.
    QCoro::Task<void> refreshResults();

    // The workspace's busy flag or its own objects changed.
    void workspaceChanged();

Q_SIGNALS:
    void changed();
    void textChanged();
    void addToCartRequested(const QVariantMap &product);
    // An object's public page: the object record, or one holding only `id`.
    void openObjectRequested(const QVariantMap &object);

private:
    QVariantMap searchBody(const QString &query) const;
    void setResults(const QVariantMap &answer);
    void showProducts();

    OrderApi *m_api;
    Workspace m_workspace;
    QTimer m_debounce;
    QString m_text;
    quint64 m_generation = 0;
    bool m_searching = false;
    bool m_repeatRequested = false;
    QVariant m_semantic;
    QList<QVariantMap> m_found; // the products as the service sent them
    RecordListModel *m_objects;
    RecordListModel *m_products;
};

}
