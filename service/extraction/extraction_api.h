#pragma once

#include "http/api_types.h"
#include "extraction/extraction_gate.h"
#include "extraction/order_extractor.h"

#include <QCoroTask>
#include <QFuture>
#include <QThreadPool>

namespace kovra::service {

class ApiRouter;
struct ServiceContext;

// POST "extract": a signed-in account's job description in, its structured
// reading out. The reading runs on a worker of its own, one at a time for
// the whole service ("gpu_busy" while it is taken), at most 30 an hour per
// account ("hourly_limit"); texts are 1 to 1000 code points once trimmed.
class ExtractionApi
{
public:
    static constexpr int kMaxText = 1000;

    explicit ExtractionApi(ServiceContext &context);

    void addRoutes(ApiRouter &router);

private:
    // An admitted reading on the worker, holding the service's one seat.
    struct Running
    {
        ExtractionGate::Seat seat;
        QFuture<QJsonObject> answer;
    };

    // Checks the text and admits it, or throws the refusal.
    Running start(const RequestContext &request);
    QCoro::Task<ApiReply> extract(RequestContext request);

    OrderExtractor m_extractor;
    ExtractionGate m_gate;
    QThreadPool m_worker; // last: it waits for a running reading before the rest goes
};

} // namespace kovra::service
