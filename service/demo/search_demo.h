#pragma once

namespace kovra::service {

struct DemoSeed;
struct ServiceContext;

// Goods of the demo shop that make the marketplace search worth trying:
// milk and dairy in several word forms ("Молоко", "Молочные сосиски",
// "топлёное"), a hammer whose name begins like milk's, a sold-out item, and
// their stock brought in by one confirmed receipt. Runs inside the demo's
// transaction, after the shop and its categories exist.
void seedSearchDemo(ServiceContext &context, const DemoSeed &seed);

} // namespace kovra::service
