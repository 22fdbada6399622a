#include "import/import_pricing.h"

namespace kovra::service::import {

std::optional<AutomaticPricing> automaticPricing(Database &, const QString &)
{
    // This service keeps no pricing settings of an object yet, so no object
    // prices automatically and no row shows an automatic price.
    return std::nullopt;
}

qint64 automaticSaleCents(qint64 purchaseCents, const AutomaticPricing &pricing)
{
    const __int128 scaled = __int128(purchaseCents) * (10000 + pricing.markupBps) * (10000 + pricing.taxBps);
    return qint64((scaled + 50'000'000) / 100'000'000);
}

} // namespace kovra::service::import
