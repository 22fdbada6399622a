#pragma once

namespace kovra::service {

struct DemoSeed;
struct ServiceContext;

// Buying between accounts: a second shop, "Лавка Береке" of seller@kovra.local,
// with listed, priced and stocked goods (dairy among them); buyer@kovra.local,
// member of nothing, with a draft in each shop (the one for "Лавка Береке"
// holds a price that has changed since), a submitted and a shipped cart; and an
// order of the phone account for its workshop waiting in "Ковра Маркет".
// Runs inside the demo's transaction, after the demo objects and goods exist.
void seedCartsDemo(ServiceContext &context, const DemoSeed &seed);

} // namespace kovra::service
