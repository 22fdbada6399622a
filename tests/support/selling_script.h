/*
 * Models one shop's selling data behind the fake service and answers the publication and pricing
 * routes from it. handle matches path and method, reads or changes products and settings, and
 * returns an answer; install makes it the service's handler, and sent and gets show what the
 * client sent. Each preview carries a digest of the data it was built from, and a confirmation
 * must bring the same digest back, so any change in between is answered with 409. A repeated
 * client key gets the stored result without new checks.
 */
#pragma once

#include "fake_service.h"

#include <QCryptographicHash>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>

#include <optional>

namespace kovra::test {

// The selling side of one shop as the scripted fake service keeps it: its
// products' prices, modes and catalogue state, the pricing rates, and the
// publication and pricing routes that read and change them. Digests follow
// the data, so a change between preview and confirmation is refused as the
// service would; confirmations are stored by client key.
struct SellingScript
{
    // Purchase and sale are in cents, as pricingPreview names them; a sale of 0 means the product
    // has no price.
    struct Product
    {
        QString name;
        qint64 purchase = 0;
        qint64 sale = 0;
        // Either "manual" or "auto"; pricing/apply switches a product to "auto".
        QString mode = QStringLiteral("manual");
        bool active = true;
        // Whether the product is shown in the catalogue; only publication confirmations change it.
        bool listed = false;
    };

    QString objectId = QStringLiteral("s1");
    // QMap keeps ids sorted, so digests and pricing rows come in a stable order.
    QMap<QString, Product> products;
    // Rates are basis points: 2000 is a 20 % markup and 500 a 5 % tax. The revision must come back
    // as expected_revision before settings change.
    QJsonObject settings{{"enabled", true},   {"markup_bps", 2000}, {"tax_bps", 500},
                         {"tax_name", "НДС"}, {"revision", "r1"},   {"configured", true}};
    // Results of confirmations by client_key, so a retried confirmation returns the same body.
    QHash<QString, QJsonObject> publishedByKey;
    QHash<QString, QJsonObject> appliedByKey;

    // Ковра Маркет's shelf: priced, without a price, inactive, already shown.
    static SellingScript demo()
    {
        // p1 is priced and can be listed, p2 has no sale price so listing blocks it, p3 is
        // inactive and blocked either way, and p4 is already listed and priced automatically.
        SellingScript s;
        s.products.insert("p1", {"Чай зелёный «Иссык-Куль», 100 г", 18000, 25000, "manual", true, false});
        s.products.insert("p2", {"Мёд горный, 500 г", 42000, 0, "manual", true, false});
        s.products.insert("p3", {"Курут солёный", 6000, 9000, "manual", false, false});
        s.products.insert("p4", {"Лепёшка тандырная", 2000, 3500, "auto", true, true});
        return s;
    }

    // Strips the API prefix: "/kovra/api/business/objects/s1/pricing" becomes
    // "business/objects/s1/pricing".
    static QString target(const RecordedRequest &request) { return request.target.mid(int(qstrlen("/kovra/api/"))); }
    QString base() const { return QStringLiteral("business/objects/") + objectId; }

    static qint64 computed(qint64 purchase, qint64 markup, qint64 tax)
    {
        // Markup then tax, rounded half up: 18000 at 2000 and 500 bps gives 18000·12000·10500 = 2
        // 268 000 000 000; adding 50 000 000 and dividing by 100 000 000 gives 22680. The product
        // of three factors can pass 64 bits.
        const __int128 p = purchase;
        return qint64((p * (10000 + markup) * (10000 + tax) + 50'000'000) / 100'000'000);
    }

    QString dataDigest(const QStringList &ids = {}) const
    {
        // The seed starts with the settings, so any rate or revision change alters every digest,
        // publication digests included.
        QByteArray seed = QJsonDocument(settings).toJson(QJsonDocument::Compact);
        for (auto it = products.begin(); it != products.end(); ++it) {
            // An empty id list means all products; otherwise only the given ids count.
            if (!ids.isEmpty() && !ids.contains(it.key()))
                continue;
            seed += it.key().toUtf8() + QByteArray::number(it->purchase) + QByteArray::number(it->sale) + it->mode.toUtf8() + char('0' + it->active)
                + char('0' + it->listed);
        }
        return QString::fromLatin1(QCryptographicHash::hash(seed, QCryptographicHash::Sha256).toHex().left(16));
    }

    QJsonObject publicationPreview(const QStringList &ids, bool listed) const
    {
        QJsonArray rows;
        QJsonArray eligible;
        int blocked = 0;
        for (const QString &id : ids) {
            // An unknown id reads as a default product: active, unpriced and not listed.
            const Product p = products.value(id);
            QJsonObject row{{"id", id}, {"name", p.name}, {"was_listed", p.listed}};
            QString reason;
            // Inactive products are always blocked, while a missing price blocks only listing, so
            // unlisting an unpriced product is allowed.
            if (!p.active)
                reason = "inactive";
            else if (listed && p.sale <= 0)
                reason = "price_required";
            row["eligible"] = reason.isEmpty();
            if (reason.isEmpty())
                eligible.append(id);
            else {
                row["reason"] = reason;
                ++blocked;
            }
            rows.append(row);
        }
        return {{"eligible_ids", eligible}, {"blocked_count", blocked}, {"rows", rows}, {"digest", dataDigest(ids)}};
    }

    QJsonObject pricingPreview() const
    {
        QJsonArray rows;
        for (auto it = products.begin(); it != products.end(); ++it) {
            // new_cents uses the current rates for every product, manual ones included.
            rows.append(QJsonObject{{"id", it.key()},
                                    {"name", it->name},
                                    {"purchase_cents", it->purchase},
                                    {"old_cents", it->sale},
                                    {"new_cents", computed(it->purchase, settings["markup_bps"].toInteger(),
                                                           settings["tax_bps"].toInteger())},
                                    {"mode", it->mode}});
        }
        return {{"rows", rows}, {"digest", dataDigest()}};
    }

    // "12,5" and "12.50" are the same rate; anything else is refused.
    static std::optional<qint64> bps(QString text)
    {
        // A comma becomes a dot, then up to five whole digits and at most two decimals are
        // accepted: "12,5" and "12.50" both give 1250 and "7" gives 700, while "12.345" and "-1"
        // are refused.
        text.replace(',', '.');
        static const QRegularExpression form(QStringLiteral("^\\d{1,5}(\\.\\d{1,2})?$"));
        if (!form.match(text).hasMatch())
            return std::nullopt;
        const QStringList parts = text.split('.');
        return parts[0].toLongLong() * 100 + (parts.size() > 1 ? parts[1].leftJustified(2, '0').toLongLong() : 0);
    }

    static Answer json(int status, const QJsonObject &body)
    {
        return Answer::json(status, QJsonDocument(body).toJson(QJsonDocument::Compact));
    }

    // The answer for a selling route; none for any other path.
    std::optional<Answer> handle(const RecordedRequest &request)
    {
        const QString path = target(request);
        const QJsonObject body = QJsonDocument::fromJson(request.body).object();
        if (path == base() + "/publication" && request.method == "POST") {
            QStringList ids;
            for (const QJsonValue &id : body["product_ids"].toArray())
                ids << id.toString();
            const bool listed = body["listed"].toBool();
            if (body["action"] == "preview")
                return json(200, publicationPreview(ids, listed));
            const QString key = body["client_key"].toString();
            // A known key is answered before the digest check, so a retry still succeeds after its
            // own change altered the data.
            if (publishedByKey.contains(key))
                return json(200, publishedByKey.value(key));
            if (body["preview_digest"].toString() != dataDigest(ids))
                return json(409, {{"error", "publication_preview_stale"}});
            const QJsonObject fresh = publicationPreview(ids, listed);
            // The client must confirm exactly the ids the fresh preview finds eligible, in the
            // same order, since JSON arrays compare element by element.
            if (body["confirmed_ids"] != fresh["eligible_ids"])
                return json(409, {{"error", "publication_selection_changed"}});
            int changed = 0;
            for (const QJsonValue &id : fresh["eligible_ids"].toArray()) {
                Product &p = products[id.toString()];
                // Only flips count as changed: listing p4, already listed, adds to unchanged
                // instead.
                changed += p.listed != listed;
                p.listed = listed;
            }
            const int confirmed = int(fresh["eligible_ids"].toArray().size());
            const QJsonObject result{{"confirmed_ids", fresh["eligible_ids"]},
                                     {"changed", changed},
                                     {"unchanged", confirmed - changed},
                                     {"blocked_count", fresh["blocked_count"]}};
            publishedByKey.insert(key, result);
            return json(200, result);
        }
        if (path == base() + "/pricing" && request.method == "GET")
            return json(200, {{"settings", settings}});
        if (path == base() + "/pricing" && request.method == "POST") {
            // Settings change only against the current revision, and each success bumps it from
            // "r1" to "r2", so a second form built on "r1" gets pricing_changed.
            if (body["expected_revision"] != settings["revision"])
                return json(409, {{"error", "pricing_changed"}});
            const std::optional<qint64> markup = bps(body["markup_percent"].toString());
            const std::optional<qint64> tax = bps(body["tax_percent"].toString());
            // A tax above 10000 bps, over 100 %, is refused.
            if (!markup || !tax || *tax > 10000)
                return json(400, {{"error", "invalid_percentage"}});
            settings["enabled"] = body["enabled"].toBool();
            settings["markup_bps"] = *markup;
            settings["tax_bps"] = *tax;
            settings["tax_name"] = body["tax_name"].toString();
            settings["revision"] = "r" + QString::number(settings["revision"].toString().mid(1).toInt() + 1);
            settings["configured"] = true;
            return json(200, {{"settings", settings}});
        }
        if (path == base() + "/pricing/preview" && request.method == "GET")
            return json(200, pricingPreview());
        if (path == base() + "/pricing/apply" && request.method == "POST") {
            const QString key = body["client_key"].toString();
            if (appliedByKey.contains(key))
                return json(200, appliedByKey.value(key));
            // The digest covers all products and the settings, so any change after pricing/preview
            // is refused.
            if (body["preview_digest"].toString() != dataDigest())
                return json(409, {{"error", "pricing_preview_stale"}});
            int applied = 0;
            for (const QJsonValue &id : body["product_ids"].toArray()) {
                Product &p = products[id.toString()];
                p.sale = computed(p.purchase, settings["markup_bps"].toInteger(), settings["tax_bps"].toInteger());
                p.mode = "auto";
                ++applied;
            }
            appliedByKey.insert(key, {{"applied", applied}});
            return json(200, {{"applied", applied}});
        }
        return std::nullopt;
    }

    void install(FakeService &fake)
    {
        fake.setHandler([this](const RecordedRequest &request) {
            // A request that handle does not claim gets 404 object_not_found. The lambda keeps
            // this, so the script must outlive the service's use of the handler.
            return handle(request).value_or(Answer::json(404, R"({"error":"object_not_found"})"));
        });
    }

    // The bodies of the requests sent to a path below the object, in order.
    QList<QJsonObject> sent(const FakeService &fake, const QString &below) const
    {
        QList<QJsonObject> bodies;
        for (const RecordedRequest &request : fake.requests()) {
            // Matches the exact path below the object, so "/pricing" does not catch
            // "/pricing/apply".
            if (target(request) == base() + below && request.method == "POST")
                bodies.append(QJsonDocument::fromJson(request.body).object());
        }
        return bodies;
    }

    int gets(const FakeService &fake, const QString &below) const
    {
        int n = 0;
        for (const RecordedRequest &request : fake.requests())
            n += target(request) == base() + below && request.method == "GET";
        return n;
    }
};

}
