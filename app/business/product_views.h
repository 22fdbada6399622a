#pragma once

#include "core/order_api.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace kovra {

// The owner's product sheet: the product's lines from top to bottom and the
// actions the role allows. It ends with the chosen action ("edit", "codes",
// "receipt", "shipment", "photo") or the empty text when closed.
class ProductSheet : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by the workspace")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString description READ description CONSTANT)
    Q_PROPERTY(QStringList lines READ lines CONSTANT)
    Q_PROPERTY(bool canEdit READ canEdit CONSTANT)
    Q_PROPERTY(bool canSell READ canSell CONSTANT)
    // The product's photo, read with the client's session.
    Q_PROPERTY(QVariantMap product READ product CONSTANT)
    Q_PROPERTY(bool hasPhoto READ hasPhoto CONSTANT)
    Q_PROPERTY(kovra::OrderApi *api READ api CONSTANT)

public:
    ProductSheet(QVariantMap product, bool canEdit, bool canSell, QObject *parent = nullptr);
    ProductSheet(QVariantMap product, bool canEdit, bool canSell, OrderApi *api, QObject *parent = nullptr);

    QString title() const;
    QString description() const;
    QStringList lines() const;
    bool canEdit() const { return m_canEdit; }
    bool canSell() const { return m_canSell; }
    const QVariantMap &product() const { return m_product; }
    bool hasPhoto() const;
    OrderApi *api() const { return m_api; }

    Q_INVOKABLE void choose(const QString &action);
    Q_INVOKABLE void close() { choose(QString()); }
    QString chosen() const { return m_chosen; }

Q_SIGNALS:
    void finished();

private:
    QVariantMap m_product;
    bool m_canEdit;
    bool m_canSell;
    QPointer<OrderApi> m_api;
    bool m_done = false;
    QString m_chosen;
};

// The product code dialog: stock and prices, a QR code of the first code and
// every code as selectable text.
class ProductCodeDialog : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by the workspace")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QStringList lines READ lines CONSTANT)
    Q_PROPERTY(QString qrText READ qrText CONSTANT)
    Q_PROPERTY(QStringList codes READ codes CONSTANT)

public:
    explicit ProductCodeDialog(QVariantMap product, QObject *parent = nullptr);

    QString title() const;
    QStringList lines() const;
    QStringList codes() const;
    QString qrText() const { return codes().value(0); }

    Q_INVOKABLE void close();

Q_SIGNALS:
    void finished();

private:
    QVariantMap m_product;
    bool m_done = false;
};

}
