#pragma once

namespace kovra::service {

struct DemoSeed;
struct ServiceContext;

// The staff of the demo objects: every role in the shop, the stock keeper in
// the warehouse, the phone account managing the workshop.
void seedMembersDemo(ServiceContext &context, const DemoSeed &seed);

} // namespace kovra::service
