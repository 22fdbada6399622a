#pragma once

namespace kovra::service {

struct DemoSeed;
struct ServiceContext;

// "Ковра Маркет" prices its household chemistry automatically: the rules are
// set (25 % markup, 12 % "НДС", switched on), the chemistry is on automatic
// pricing at the computed prices, and a later delivery of two of its goods at
// a higher cost has repriced them. The rest of the shop keeps manual prices.
void seedPricingDemo(ServiceContext &context, const DemoSeed &seed);

} // namespace kovra::service
