#pragma once

#include <QString>

namespace kovra::service {

struct DemoSeed;
struct ServiceContext;

// Demo couriers and performers, and delivery jobs of owner@kovra.local in
// every state (see the README's table). Runs inside the demo seeding's
// transaction; the accounts share the demo password.
void seedPerformersDemo(ServiceContext &context, const DemoSeed &seed);

} // namespace kovra::service
