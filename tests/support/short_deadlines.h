#pragma once

#include "core/order_api.h"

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

}
