/*
 * Computes an automatic sale price from the purchase price, markup and tax in 128-bit integers,
 * and gives nothing when an input or the result is out of range.
 */
#include "pricing/price_formula.h"

#include "catalogue/catalogue_store.h"

namespace kovra::service {

std::optional<qint64> autoPriceCents(qint64 purchaseCents, qint64 markupBps, qint64 taxBps)
{
    if (purchaseCents < 0 || purchaseCents > kMaxAmount || markupBps < 0 || markupBps > kMaxMarkupBps || taxBps < 0
        || taxBps > kMaxTaxBps)
        return std::nullopt;
    constexpr __int128 kScale = 100'000'000; // 10^4 for each of the two rates
    const __int128 scaled = __int128(purchaseCents) * (10'000 + markupBps) * (10'000 + taxBps);
    // Adding half the scale rounds half up: 1000 cents at 2000 and 2000 bps gives (144·10^9 +
    // 5·10^7) / 10^8 = 1440.
    const __int128 price = (scaled + kScale / 2) / kScale;
    if (price > kMaxAmount)
        return std::nullopt;
    return qint64(price);
}

} // namespace kovra::service
