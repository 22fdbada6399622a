#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace kovra::service {

class Database;

inline constexpr int kMaxTaxName = 80;

// An object's automatic pricing rules. An object that never saved any has
// them all off and at zero, revision 0.
struct PricingSettings
{
    bool configured = false;
    bool enabled = false;
    qint64 markupBps = 0;
    qint64 taxBps = 0;
    QString taxName;
    qint64 revision = 0;
};

PricingSettings readPricingSettings(Database &db, const QString &objectId);
// Writes the rules with the next revision and returns them as stored.
PricingSettings savePricingSettings(Database &db, const QString &objectId, const PricingSettings &settings,
                                    const QString &accountId, qint64 at);
QJsonObject settingsRecord(const PricingSettings &settings);

// One product whose sale price the rules can compute.
struct PricedRow
{
    QString id;
    QString name;
    qint64 purchaseCents = 0;
    qint64 oldCents = 0;
    qint64 newCents = 0;
    QString mode;
};

// What the rules would make of the object's catalogue: every active product
// with a purchase price whose computed price is within the catalogue's limit,
// in the order of the catalogue, and the digest of everything the rows were
// computed from.
struct PricingPreview
{
    QList<PricedRow> rows;
    QString digest;
};

PricingPreview pricingPreview(Database &db, const QString &objectId, const PricingSettings &settings);
QJsonObject previewRecord(const PricingPreview &preview);

// Reprices the products among `productIds` that are priced automatically
// from their purchase price, when the object's rules are on; prices beyond
// the catalogue's limit are left as they were. Call in the transaction that
// changed the purchase prices.
void repriceAutoProducts(Database &db, const QString &objectId, const QStringList &productIds, qint64 at);

} // namespace kovra::service
