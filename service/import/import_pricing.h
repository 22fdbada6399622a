#pragma once

#include <QString>

#include <optional>

namespace kovra::service {
class Database;
}

namespace kovra::service::import {

// The object's automatic pricing, as far as an import needs it: the sale
// price a receipt would set on a product priced automatically. Every use of
// pricing by the import goes through these two functions.
struct AutomaticPricing
{
    qint64 markupBps = 0;
    qint64 taxBps = 0;
};

// The object's settings when automatic pricing is switched on there.
std::optional<AutomaticPricing> automaticPricing(Database &db, const QString &objectId);

// The price the object's rules give, by the one formula every automatic
// price uses; nothing when it would pass the catalogue's limit.
std::optional<qint64> automaticSaleCents(qint64 purchaseCents, const AutomaticPricing &pricing);

} // namespace kovra::service::import
