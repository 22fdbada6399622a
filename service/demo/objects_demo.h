#pragma once

namespace kovra::service {

struct DemoSeed;
struct ServiceContext;

// Three business objects of owner@kovra.local: a shop, a warehouse and a
// workshop; fills `seed.market`, `seed.warehouse` and `seed.workshop`.
void seedObjectsDemo(ServiceContext &context, DemoSeed &seed);

} // namespace kovra::service
