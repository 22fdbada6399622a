#pragma once

#include "storefront_model.h"

#include "core/record_list_model.h"

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace kovra {

class Navigation;
class OrderApi;
class RecordListModel;

// A shop's showcase: word search, category chips with their subtrees, the
// filter dialog, the count line, empty states and the basket button. It
// never loads data: the screen that embeds it hands it its lists. In manage
// mode (the workspace) the shop's staff also select up to 200 products to
// show or hide in the public catalogue; on the public page buyers add
// products to their basket instead.
class Storefront : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the screen that shows the shop")
    Q_PROPERTY(kovra::StorefrontModel *model READ model CONSTANT)
    Q_PROPERTY(kovra::OrderApi *api READ api CONSTANT)
    Q_PROPERTY(bool manageMode READ manageMode CONSTANT)
    Q_PROPERTY(QString shopName READ shopName NOTIFY inputsChanged)
    Q_PROPERTY(QString shopLine READ shopLine NOTIFY inputsChanged)
    Q_PROPERTY(QUrl logoUrl READ logoUrl NOTIFY inputsChanged)
    Q_PROPERTY(int basketCount READ basketCount NOTIFY basketChanged)
    Q_PROPERTY(QString basketLabel READ basketLabel NOTIFY basketChanged)
    Q_PROPERTY(bool canSelect READ canSelect NOTIFY inputsChanged)
    Q_PROPERTY(bool canCreateCategory READ canCreateCategory NOTIFY inputsChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY changed)
    Q_PROPERTY(bool filtersActive READ filtersActive NOTIFY changed)
    Q_PROPERTY(QVariantList topChips READ topChips NOTIFY changed)
    Q_PROPERTY(bool allSelected READ allSelected NOTIFY changed)
    Q_PROPERTY(QString backLabel READ backLabel NOTIFY changed)
    Q_PROPERTY(QVariantList childChips READ childChips NOTIFY changed)
    Q_PROPERTY(QString countLine READ countLine NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(bool canReset READ canReset NOTIFY changed)
    Q_PROPERTY(bool selectionMode READ selectionMode NOTIFY changed)
    Q_PROPERTY(QString selectionLine READ selectionLine NOTIFY changed)
    Q_PROPERTY(QString selectAllLabel READ selectAllLabel NOTIFY changed)
    Q_PROPERTY(int selectedCount READ selectedCount NOTIFY changed)
    Q_PROPERTY(bool publishing READ publishing NOTIFY changed)
    Q_PROPERTY(bool publicationProgress READ publicationProgress NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(bool messageIsError READ messageIsError NOTIFY changed)

public:
    static constexpr int kMaxSelection = 200;

    struct Callbacks
    {
        std::function<void(const QVariantMap &)> openProduct;
        // Present only when the user may edit the catalogue.
        std::function<QCoro::Task<std::optional<QString>>()> createCategory;
        std::function<void()> manageCategories;
        std::function<QCoro::Task<void>()> reload;
        // The publication dialog over the sorted ids: the confirmation's
        // answer, or none when cancelled. It raises the first preview's
        // failure; `previewArrived` is called once that preview is in.
        std::function<QCoro::Task<std::optional<QVariantMap>>(QStringList ids, bool listed,
                                                              std::function<QCoro::Task<void>()> reload,
                                                              std::function<void()> previewArrived)>
            publish;
        // The basket button: the workspace shows its cart section, the
        // public page opens the shop basket.
        std::function<void()> openBasket;
        // Public page only, and only for a viewer who cannot manage the shop.
        std::function<void(const QVariantMap &)> addToBasket;
    };

    // `manageMode`: the shop's own staff in the workspace; false on the
    // public page, where nothing is selected and no category is made.
    Storefront(OrderApi *api, RecordListModel *products, Callbacks callbacks, bool manageMode, Navigation *navigation,
               QObject *parent = nullptr);

    // The inputs of one build of the embedding screen.
    void setInputs(const QVariantMap &object, const QList<QVariantMap> &categories);
    // The number of lines of all the viewer's carts.
    void setBasketCount(int count);

    StorefrontModel *model() const { return m_model; }
    OrderApi *api() const { return m_api; }
    bool manageMode() const { return m_manageMode; }
    QString shopName() const;
    QString shopLine() const;
    QUrl logoUrl() const;
    int basketCount() const { return m_basketCount; }
    QString basketLabel() const;
    bool canSelect() const { return m_manageMode && bool(m_callbacks.reload); }
    bool canCreateCategory() const { return m_manageMode && bool(m_callbacks.createCategory); }
    QString searchText() const { return m_search; }
    void setSearchText(const QString &text);
    bool filtersActive() const;
    QVariantList topChips() const;
    bool allSelected() const { return !m_category; }
    QString backLabel() const;
    QVariantList childChips() const;
    QString countLine() const;
    bool empty() const { return m_model->rowCount() == 0; }
    QString emptyText() const;
    bool canReset() const { return empty() && m_products->rowCount() > 0; }
    bool selectionMode() const { return m_selectionMode; }
    QString selectionLine() const;
    QString selectAllLabel() const;
    int selectedCount() const { return int(m_selected.size()); }
    bool publishing() const { return m_publishing; }
    bool publicationProgress() const { return m_progress; }
    QString message() const { return m_message; }
    bool messageIsError() const { return m_messageIsError; }
    const QSet<QString> &selected() const { return m_selected; }

    // The filter values, as the filter dialog reads and writes them.
    bool inStockOnly() const { return m_inStockOnly; }
    std::optional<qint64> minCents() const { return m_min; }
    std::optional<qint64> maxCents() const { return m_max; }
    QString sortKey() const { return m_sort; }
    void setFilters(bool inStockOnly, std::optional<qint64> minCents, std::optional<qint64> maxCents, QString sort);

    // The set made of the category and every category below it.
    QSet<QString> descendants(const QString &id) const;

    Q_INVOKABLE void selectCategory(const QString &id);
    Q_INVOKABLE void back();
    Q_INVOKABLE void clearSearch() { setSearchText(QString()); }
    Q_INVOKABLE void resetFilters();
    Q_INVOKABLE void openFilters();
    Q_INVOKABLE void open(int row);
    Q_INVOKABLE void openBasket();
    // Only for a product the card offers to add (its `canAdd` role).
    Q_INVOKABLE void addToBasket(int row);
    Q_INVOKABLE void toggleSelectionMode();
    Q_INVOKABLE void toggle(int row);
    Q_INVOKABLE void selectAllFiltered();
    Q_INVOKABLE void clearSelection();
    Q_INVOKABLE void publish(bool listed);
    Q_INVOKABLE void createCategory();
    Q_INVOKABLE void manageCategories();

    QCoro::Task<void> runOpenFilters();
    QCoro::Task<void> runCreateCategory();
    QCoro::Task<void> runPublish(bool listed);
    // How long a limit message stays.
    void setMessageTime(std::chrono::milliseconds time) { m_messageTimer.setInterval(time); }

Q_SIGNALS:
    void changed();
    void inputsChanged();
    void basketChanged();

private:
    void refilter();
    void showMessage(const QString &text, bool error = true);
    void toggleId(const QString &id);
    QVariantMap categoryById(const QString &id) const;

    OrderApi *m_api;
    RecordListModel *m_products;
    StorefrontModel *m_model;
    Callbacks m_callbacks;
    bool m_manageMode;
    Navigation *m_navigation;
    QVariantMap m_object;
    QList<QVariantMap> m_categories;
    int m_basketCount = 0;

    QString m_search;
    std::optional<QString> m_category;
    bool m_inStockOnly = false;
    std::optional<qint64> m_min;
    std::optional<qint64> m_max;
    QString m_sort = QStringLiteral("name");
    bool m_selectionMode = false;
    bool m_publishing = false;
    bool m_progress = false;
    QSet<QString> m_selected;
    QString m_message;
    bool m_messageIsError = true;
    QTimer m_messageTimer;
};

// The filter dialog's working copy: "Фильтры товаров".
class StorefrontFilters : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by the storefront")
    Q_PROPERTY(bool inStockOnly MEMBER m_inStockOnly NOTIFY changed)
    Q_PROPERTY(QString minText MEMBER m_minText NOTIFY changed)
    Q_PROPERTY(QString maxText MEMBER m_maxText NOTIFY changed)
    Q_PROPERTY(int sortIndex MEMBER m_sortIndex NOTIFY changed)
    Q_PROPERTY(QStringList sortLabels READ sortLabels CONSTANT)
    Q_PROPERTY(QString error READ error NOTIFY changed)

public:
    explicit StorefrontFilters(const Storefront &storefront, QObject *parent = nullptr);

    QStringList sortLabels() const;
    QString error() const { return m_error; }
    Q_INVOKABLE void apply();
    Q_INVOKABLE void cancel();
    bool applied() const { return m_applied; }
    void setTexts(bool inStockOnly, const QString &minText, const QString &maxText, int sortIndex);

    bool inStockOnly() const { return m_inStockOnly; }
    std::optional<qint64> minCents() const { return m_minCents; }
    std::optional<qint64> maxCents() const { return m_maxCents; }
    QString sortKey() const;

Q_SIGNALS:
    void changed();
    void finished();

private:
    bool m_inStockOnly = false;
    QString m_minText;
    QString m_maxText;
    int m_sortIndex = 0;
    QString m_error;
    bool m_done = false;
    bool m_applied = false;
    std::optional<qint64> m_minCents;
    std::optional<qint64> m_maxCents;
};

}
