#pragma once

#include "core/order_api.h"

#include "fake_service.h"
#include "memory_secret_store.h"

#include <memory>

namespace kovra::test {

// Every limit of the client the same and short, so that a silent or slow
// fake service fails a call in a moment instead of minutes.
inline OrderApi::Deadlines shortDeadlines(std::chrono::milliseconds limit = std::chrono::milliseconds(1500))
{
    OrderApi::Deadlines deadlines;
    deadlines.auth = limit;
    deadlines.performers = limit;
    deadlines.other = limit;
    deadlines.media = limit;
    deadlines.upload = limit;
    deadlines.inventory = limit;
    return deadlines;
}

// The real service client against a scripted fake service, with an
// in-memory keyring; made fresh for every test function.
struct ClientFixture
{
    std::unique_ptr<FakeService> fake;
    std::shared_ptr<MemorySecretStore> secrets;
    std::unique_ptr<OrderApi> api;

    void setUpClient()
    {
        fake = std::make_unique<FakeService>();
        secrets = std::make_shared<MemorySecretStore>();
        api = std::make_unique<OrderApi>(fake->baseUrl(), secrets);
        api->setDeadlines(shortDeadlines());
    }

    void tearDownClient()
    {
        api.reset();
        fake.reset();
    }
};

}
