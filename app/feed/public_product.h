#pragma once

#include "feed_context.h"

#include "core/order_api.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace kovra {

// The public product dialog: photo, description, price per unit, stock, and
// "В корзину" (through the context's add-to-cart action) when the product may
// be ordered by this account.
void showPublicProduct(const FeedContext &context, OrderApi *api, const QVariantMap &product);

// The state of that dialog. The product record carries what the screen that
// opens it knows: `shop_name`, `available` (the shop takes orders) and
// `own_object` (the viewer manages the shop).
class PublicProductDialog : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by showPublicProduct")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(bool hasPhoto READ hasPhoto CONSTANT)
    Q_PROPERTY(QVariantMap product READ product CONSTANT)
    Q_PROPERTY(kovra::OrderApi *api READ api CONSTANT)
    // Description (when there is one), price per unit, stock.
    Q_PROPERTY(QString details READ details CONSTANT)
    Q_PROPERTY(bool canAdd READ canAdd CONSTANT)

public:
    PublicProductDialog(FeedContext context, OrderApi *api, QVariantMap product, QObject *parent = nullptr);

    QString title() const;
    bool hasPhoto() const;
    const QVariantMap &product() const { return m_product; }
    OrderApi *api() const { return m_api; }
    QString details() const;
    bool canAdd() const;

    Q_INVOKABLE void close();
    // Closes the dialog and hands the product to the add-to-cart action.
    Q_INVOKABLE void addToCart();

Q_SIGNALS:
    void closeRequested();

private:
    FeedContext m_context;
    QPointer<OrderApi> m_api;
    QVariantMap m_product;
    bool m_done = false;
};

}
