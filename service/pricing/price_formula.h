#pragma once

#include <QtGlobal>

#include <optional>

namespace kovra::service {

// Rates of automatic pricing, in hundredths of a percent (2000 = 20 %).
inline constexpr qint64 kMaxMarkupBps = 1'000'000; // 10000 %
inline constexpr qint64 kMaxTaxBps = 10'000;       // 100 %

// The sale price of a product priced automatically: the purchase price with
// the markup, then the tax on top of that, rounded half up to the tyiyn once
// at the end:
//
//     floor((p * (10000 + m) * (10000 + t) + 5 * 10^7) / 10^8)
//
// computed in 128 bits, because the catalogue's largest purchase price times
// the largest rates does not fit in 64. Nothing when an input is out of its
// range or the price would exceed the catalogue's limit for a sale price.
// Every place that prices automatically (preview, apply, receipts) uses this.
std::optional<qint64> autoPriceCents(qint64 purchaseCents, qint64 markupBps, qint64 taxBps);

} // namespace kovra::service
