/*
 * Exposes the order extractor as a POST route for signed-in accounts. start() checks the text and
 * asks the gate synchronously, and an admitted request takes the gate's only seat. The reading
 * then runs on a one-thread pool while the coroutine waits on its future. The seat travels inside
 * Running and is released when that object goes away at the end of extract().
 */
#include "extraction/extraction_api.h"

#include "http/api_error.h"
#include "http/api_router.h"
#include "http/json_fields.h"
#include "service_context.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace kovra::service {

// The gate's clock reads the context, which must outlive this object.
ExtractionApi::ExtractionApi(ServiceContext &context) : m_gate([&context] { return context.now(); })
{
    // One thread, so readings on this pool also queue behind each other.
    m_worker.setMaxThreadCount(1);
}

void ExtractionApi::addRoutes(ApiRouter &router)
{
    router.add({Method::Post, u"extract"_s, Permission::SignedIn}, this, &ExtractionApi::extract);
}

ExtractionApi::Running ExtractionApi::start(const RequestContext &request)
{
    const QString text = requiredText(request.body, "text"_L1).trimmed();
    const qsizetype length = codePointCount(text);
    // A text that is empty after trimming, or longer than kMaxText code points, is refused before
    // the gate counts anything.
    if (length < 1 || length > kMaxText)
        fail(400, Errors::invalidText);
    // The gate checks the hourly limit before busyness, so an account over its limit is told so
    // even while another reading runs.
    switch (m_gate.tryStart(request.caller.accountId)) {
    case ExtractionGate::Answer::HourlyLimit:
        fail(429, Errors::hourlyLimit);
    case ExtractionGate::Answer::Busy:
        fail(429, Errors::gpuBusy);
    case ExtractionGate::Answer::Admitted:
        break;
    }
    // Taken only after Admitted; from here any exit releases the seat through its destructor.
    ExtractionGate::Seat seat(m_gate);
    const OrderExtractor *extractor = &m_extractor;
    QFuture<QJsonObject> answer =
        QtConcurrent::run(&m_worker, [extractor, text] { return extractor->extract(text).toJson(); });
    return Running{std::move(seat), std::move(answer)};
}

// Only the wait is in the coroutine; the checks before it are plain code.
QCoro::Task<ApiReply> ExtractionApi::extract(RequestContext request)
{
    Running running = start(request);
    const QJsonObject answer = co_await running.answer;
    co_return ApiReply{200, answer};
}

} // namespace kovra::service
