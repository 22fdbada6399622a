/*
 * Reads and upserts an object's pricing rules, turns them into JSON, builds the preview of
 * rule-derived prices with its SHA-256 digest, and reprices auto-mode products. Every computed
 * price comes from autoPriceCents, so preview, apply and repricing agree. Both the preview and
 * repricing use the settings as read from pricing_settings.
 */
#include "pricing/pricing_store.h"

#include "auth/crypto.h"
#include "db/database.h"
#include "pricing/price_formula.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace kovra::service {

PricingSettings readPricingSettings(Database &db, const QString &objectId)
{
    PricingSettings settings;
    // ON CONFLICT (object_id) in the save means there is at most one row per object.
    QSqlQuery row = db.run(u"SELECT enabled, markup_bps, tax_bps, tax_name, revision FROM pricing_settings"
                           " WHERE object_id = ?"_s,
                           {objectId});
    // With no row, the defaults are returned: configured false, enabled false, both rates 0,
    // revision 0.
    if (!row.next())
        return settings;
    settings.configured = true;
    settings.enabled = row.value(0).toBool();
    settings.markupBps = row.value(1).toLongLong();
    settings.taxBps = row.value(2).toLongLong();
    settings.taxName = row.value(3).toString();
    settings.revision = row.value(4).toLongLong();
    return settings;
}

PricingSettings savePricingSettings(Database &db, const QString &objectId, const PricingSettings &settings,
                                    const QString &accountId, qint64 at)
{
    // The first save inserts revision 1, and each later save adds 1 to the stored value (for
    // example 1 becomes 2). An empty accountId is stored as NULL.
    db.run(u"INSERT INTO pricing_settings (object_id, enabled, markup_bps, tax_bps, tax_name, revision, updated_by,"
           " updated_at) VALUES (?, ?, ?, ?, ?, 1, ?, ?) ON CONFLICT (object_id) DO UPDATE SET"
           " enabled = excluded.enabled, markup_bps = excluded.markup_bps, tax_bps = excluded.tax_bps,"
           " tax_name = excluded.tax_name, revision = pricing_settings.revision + 1,"
           " updated_by = excluded.updated_by, updated_at = excluded.updated_at"_s,
           {objectId, settings.enabled ? 1 : 0, settings.markupBps, settings.taxBps, settings.taxName,
            accountId.isEmpty() ? QVariant() : QVariant(accountId), at});
    // The rules are read back so the caller gets the revision as stored.
    return readPricingSettings(db, objectId);
}

QJsonObject settingsRecord(const PricingSettings &settings)
{
    return QJsonObject{{u"enabled"_s, settings.enabled},
                       {u"markup_bps"_s, settings.markupBps},
                       {u"tax_bps"_s, settings.taxBps},
                       {u"tax_name"_s, settings.taxName},
                       {u"revision"_s, settings.revision},
                       {u"configured"_s, settings.configured}};
}

PricingPreview pricingPreview(Database &db, const QString &objectId, const PricingSettings &settings)
{
    PricingPreview preview;
    // The digest covers the rules and, per row, what its prices come from
    // and what applying would overwrite: a purchase, a sale price or a mode
    // changed since, or a product gained or lost, makes an older preview stale.
    QByteArray basis = u"pricing\n%1\n%2 %3 %4 %5\n"_s.arg(objectId)
                           .arg(settings.revision)
                           .arg(settings.enabled ? 1 : 0)
                           .arg(settings.markupBps)
                           .arg(settings.taxBps)
                           .toUtf8();
    // Only active products with a positive purchase price take part, in catalogue order by seq.
    QSqlQuery rows = db.run(u"SELECT id, name, purchase_cents, sale_cents, pricing_mode FROM products"
                            " WHERE object_id = ? AND active = 1 AND purchase_cents > 0 ORDER BY seq"_s,
                            {objectId});
    while (rows.next()) {
        PricedRow row;
        row.id = rows.value(0).toString();
        row.name = rows.value(1).toString();
        row.purchaseCents = rows.value(2).toLongLong();
        row.oldCents = rows.value(3).toLongLong();
        row.mode = rows.value(4).toString();
        // A product whose price would exceed the limit is left out of both the rows and the
        // digest, so apply cannot choose it.
        const std::optional<qint64> price = autoPriceCents(row.purchaseCents, settings.markupBps, settings.taxBps);
        if (!price)
            continue;
        row.newCents = *price;
        // The name is not part of the digest, so a rename leaves a preview valid. The new price is
        // not hashed either, since it follows from the purchase price and the rates already in the
        // basis.
        basis += u"%1 %2 %3 %4\n"_s.arg(row.id).arg(row.purchaseCents).arg(row.oldCents).arg(row.mode).toUtf8();
        preview.rows.append(row);
    }
    // The digest is the hex SHA-256 of the basis, so identical data always gives an identical
    // digest.
    preview.digest = QString::fromLatin1(crypto::sha256(basis).toHex());
    return preview;
}

QJsonObject previewRecord(const PricingPreview &preview)
{
    QJsonArray rows;
    for (const PricedRow &row : preview.rows) {
        rows.append(QJsonObject{{u"id"_s, row.id},
                                {u"name"_s, row.name},
                                {u"purchase_cents"_s, row.purchaseCents},
                                {u"old_cents"_s, row.oldCents},
                                {u"new_cents"_s, row.newCents},
                                {u"mode"_s, row.mode}});
    }
    return QJsonObject{{u"rows"_s, rows}, {u"digest"_s, preview.digest}};
}

// The WHERE clause skips ids that belong to other objects or that are priced manually.
void repriceAutoProducts(Database &db, const QString &objectId, const QStringList &productIds, qint64 at)
{
    const PricingSettings settings = readPricingSettings(db, objectId);
    // Switched off, every product keeps the last price it had.
    if (!settings.enabled)
        return;
    // The rules are read once and used for every id in the list.
    for (const QString &productId : productIds) {
        QSqlQuery product = db.run(u"SELECT purchase_cents, sale_cents FROM products"
                                   " WHERE id = ? AND object_id = ? AND pricing_mode = 'auto'"_s,
                                   {productId, objectId});
        if (!product.next())
            continue;
        const qint64 purchase = product.value(0).toLongLong();
        // Without a purchase price there is nothing to compute from.
        if (purchase <= 0)
            continue;
        const std::optional<qint64> price = autoPriceCents(purchase, settings.markupBps, settings.taxBps);
        // Prices that are unchanged or beyond the limit are skipped, so such products keep their
        // sale price and updated_at.
        if (!price || *price == product.value(1).toLongLong())
            continue;
        // Only the price and timestamp change here; pricing_mode stays 'auto'.
        db.run(u"UPDATE products SET sale_cents = ?, updated_at = ? WHERE id = ?"_s, {*price, at, productId});
    }
}

} // namespace kovra::service
