#pragma once

#include "core/order_api.h"

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace kovra {

class Navigation;

// Asks for one product code; nothing when cancelled.
using CodeScanner = std::function<QCoro::Task<std::optional<QString>>()>;

// Records one receipt or shipment: a draft made once (its client key is made
// when the dialog opens and kept for every attempt), then its confirmation.
// Once a draft exists the inputs are frozen and only the confirmation can be
// repeated, with exactly the recorded content. Ends with true when the
// workspace must reload (confirmed, or a draft left behind).
class OperationDialog : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by the workspace")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QStringList productNames READ productNames NOTIFY changed)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY changed)
    Q_PROPERTY(QString stockLine READ stockLine NOTIFY changed)
    Q_PROPERTY(QString quantityLabel READ quantityLabel NOTIFY changed)
    Q_PROPERTY(QString priceLabel READ priceLabel CONSTANT)
    Q_PROPERTY(QString quantityText READ quantityText WRITE setQuantityText NOTIFY changed)
    Q_PROPERTY(QString priceText READ priceText WRITE setPriceText NOTIFY changed)
    Q_PROPERTY(QString noteText READ noteText WRITE setNoteText NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool hasDraft READ hasDraft NOTIFY changed)
    Q_PROPERTY(bool inputsEnabled READ inputsEnabled NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString cancelLabel READ cancelLabel NOTIFY changed)
    Q_PROPERTY(QString confirmLabel READ confirmLabel NOTIFY changed)

public:
    OperationDialog(OrderApi *api, QString objectId, QString kind, QList<QVariantMap> choices,
                    std::optional<QVariantMap> product, CodeScanner scanner, QObject *parent = nullptr);

    QString title() const;
    QStringList productNames() const;
    int selectedIndex() const { return m_selected; }
    QString stockLine() const;
    QString quantityLabel() const;
    QString priceLabel() const;
    QString quantityText() const { return m_quantity; }
    QString priceText() const { return m_price; }
    QString noteText() const { return m_note; }
    void setQuantityText(const QString &text);
    void setPriceText(const QString &text);
    void setNoteText(const QString &text);
    bool busy() const { return m_busy; }
    bool hasDraft() const { return !m_draftId.isEmpty(); }
    bool inputsEnabled() const { return !m_busy && !hasDraft(); }
    QString error() const { return m_error; }
    QString cancelLabel() const;
    QString confirmLabel() const;
    QString clientKey() const { return m_clientKey; }
    QString draftId() const { return m_draftId; }
    const QList<QVariantMap> &choices() const { return m_choices; }

    Q_INVOKABLE void selectProduct(int index);
    Q_INVOKABLE void confirm();
    Q_INVOKABLE void selectByCode();
    Q_INVOKABLE void close();
    // Closed from outside (the window went away): ends even while busy.
    void abandon() { finish(hasDraft()); }
    // Whether the workspace must reload; valid once finished.
    bool reloadNeeded() const { return m_reload; }

    QCoro::Task<void> runConfirm();
    QCoro::Task<void> runSelectByCode();

Q_SIGNALS:
    void changed();
    void finished();

private:
    void finish(bool reload);
    void rewritePrice();
    QString path() const { return QStringLiteral("business/objects/") + m_objectId + QStringLiteral("/operations"); }

    OrderApi *m_api;
    QString m_objectId;
    QString m_kind;
    QList<QVariantMap> m_choices;
    int m_selected = 0;
    CodeScanner m_scanner;
    QString m_quantity = QStringLiteral("1");
    QString m_price;
    QString m_note;
    QString m_clientKey;
    QString m_draftId;
    bool m_busy = false;
    QString m_error;
    bool m_done = false;
    bool m_reload = false;
};

// Shows the dialog over the current screen and waits: true when the
// workspace must reload.
QCoro::Task<bool> openOperationDialog(OrderApi *api, QString objectId, QString kind, QList<QVariantMap> choices,
                                      std::optional<QVariantMap> product, CodeScanner scanner, Navigation *navigation);

}
