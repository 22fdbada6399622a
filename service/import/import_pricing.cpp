/*
 * Reads an object's pricing settings, giving nothing when automatic pricing is off, and turns a
 * purchase price into a sale price by passing the markup and tax basis points to the shared price
 * formula.
 */
#include "import/import_pricing.h"

#include "pricing/price_formula.h"
#include "pricing/pricing_store.h"

namespace kovra::service::import {

std::optional<AutomaticPricing> automaticPricing(Database &db, const QString &objectId)
{
    const PricingSettings settings = readPricingSettings(db, objectId);
    if (!settings.enabled)
        return std::nullopt;
    return AutomaticPricing{settings.markupBps, settings.taxBps};
}

std::optional<qint64> automaticSaleCents(qint64 purchaseCents, const AutomaticPricing &pricing)
{
    return autoPriceCents(purchaseCents, pricing.markupBps, pricing.taxBps);
}

} // namespace kovra::service::import
