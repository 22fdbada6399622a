#pragma once

namespace kovra::service {

struct DemoSeed;
struct ServiceContext;

// The demo sign-ins (see demo_data.h); fills `seed.accounts`.
void seedAccountsDemo(ServiceContext &context, DemoSeed &seed);

} // namespace kovra::service
