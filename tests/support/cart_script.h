#pragma once

#include "fake_service.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace kovra::test {

// A small scripted cart store for client tests: the buyer's carts and the
// orders each object received, changed by the cart requests the way the
// service changes them, so that a sequence of actions can be followed.
struct CartScript
{
    // Catalogue entry copied into a new cart line the first time its product is added.
    struct Product
    {
        QString name;
        QString unit;
        qint64 saleCents = 0;
    };

    QJsonArray carts;                  // the buyer's own carts
    QHash<QString, QJsonArray> orders; // by object id
    QHash<QString, Product> products;  // by product id
    QHash<QString, QString> shopNames; // by shop id
    // Counts created carts to name them: the first POST makes cart-new-1, the next cart-new-2.
    int created = 0;

    // Drops the API prefix by length, so the target is assumed to start with it.
    static QString path(const RecordedRequest &request)
    {
        return request.target.mid(int(qstrlen("/kovra/api/")));
    }

    // The total is always recomputed from the lines, so any cart built here keeps total_cents
    // consistent.
    static QJsonObject cart(const QString &id, const QString &shopId, const QString &shopName,
                            const QString &status, const QJsonArray &lines = {})
    {
        qint64 total = 0;
        for (const QJsonValue &line : lines)
            total += lineCents(line.toObject());
        return {{"id", id}, {"shop_id", shopId}, {"shop_name", shopName}, {"status", status},
                {"lines", lines}, {"total_cents", total}};
    }

    static QJsonObject line(const QString &productId, const QString &name, qint64 milli, const QString &unit,
                            qint64 saleCents)
    {
        return {{"product_id", productId}, {"name", name}, {"quantity_milli", milli}, {"unit", unit},
                {"sale_cents", saleCents}};
    }

    // Quantity × unit price, rounded half-up once.
    static qint64 lineCents(const QJsonObject &line)
    {
        const qint64 milli = qint64(line.value("quantity_milli").toDouble());
        const qint64 cents = qint64(line.value("sale_cents").toDouble());
        // 1500 milli at 1999 cents: 1500 × 1999 = 2998500, plus 500 is 2999000, divided by 1000
        // gives 2999 cents.
        return (milli * cents + 500) / 1000;
    }

    // Returns -1 when no cart has the id.
    int indexOf(const QString &id) const
    {
        for (int i = 0; i < carts.size(); ++i) {
            if (carts[i].toObject().value("id").toString() == id)
                return i;
        }
        return -1;
    }

    // Answers nullopt for any request it does not match, including an item or submit request for
    // an unknown cart id.
    std::optional<QJsonObject> handle(const RecordedRequest &request)
    {
        const QString target = path(request);
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        const QStringList parts = target.split('/');
        if (target == "carts" && request.method == "GET")
            return QJsonObject{{"carts", carts}};
        if (target == "carts" && request.method == "POST") {
            const QString shop = body.value("shop_id").toString();
            QJsonObject made = cart(QStringLiteral("cart-new-%1").arg(++created), shop, shopNames.value(shop), "draft");
            carts.append(made);
            return QJsonObject{{"cart", made}};
        }
        if (parts.size() == 3 && parts[0] == "carts" && request.method == "POST") {
            const int at = indexOf(parts[1]);
            if (at < 0)
                return std::nullopt;
            QJsonObject changed = carts[at].toObject();
            if (parts[2] == "items") {
                const QString productId = body.value("product_id").toString();
                const qint64 milli = qint64(body.value("quantity_milli").toDouble());
                QJsonArray lines;
                bool found = false;
                // A quantity of zero removes an existing line; a positive one replaces its
                // quantity, other lines are kept in order.
                for (const QJsonValue &value : changed.value("lines").toArray()) {
                    QJsonObject existing = value.toObject();
                    if (existing.value("product_id").toString() == productId) {
                        found = true;
                        if (milli == 0)
                            continue;
                        existing["quantity_milli"] = milli;
                    }
                    lines.append(existing);
                }
                // A product not already in the cart is appended only for a positive quantity; an
                // id missing from products yields a line with empty name and zero price.
                if (!found && milli > 0) {
                    const Product product = products.value(productId);
                    lines.append(line(productId, product.name, milli, product.unit, product.saleCents));
                }
                // Rebuilt through cart() so the total follows the changed lines.
                changed = cart(changed.value("id").toString(), changed.value("shop_id").toString(),
                               changed.value("shop_name").toString(), changed.value("status").toString(), lines);
            } else if (parts[2] == "submit") {
                changed["status"] = "submitted";
            }
            // Any other third segment stores the cart unchanged and still answers with an empty
            // object.
            carts[at] = changed;
            return QJsonObject{};
        }
        // business/objects/{O}/orders and …/orders/{id}/confirm
        if (parts.size() >= 4 && parts[0] == "business" && parts[1] == "objects" && parts[3] == "orders") {
            // The orders list is returned under the key "carts", as an empty array for an object
            // with no orders.
            if (parts.size() == 4 && request.method == "GET")
                return QJsonObject{{"carts", orders.value(parts[2])}};
            // Sets every order with the matching id to shipped, whatever the method, and answers
            // empty even when none matched.
            if (parts.size() == 6 && parts[5] == "confirm") {
                QJsonArray list = orders.value(parts[2]);
                for (int i = 0; i < list.size(); ++i) {
                    QJsonObject order = list[i].toObject();
                    if (order.value("id").toString() == parts[4]) {
                        order["status"] = "shipped";
                        list[i] = order;
                    }
                }
                orders.insert(parts[2], list);
                return QJsonObject{};
            }
        }
        return std::nullopt;
    }
};

}
