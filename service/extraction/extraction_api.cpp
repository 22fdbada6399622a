#include "extraction/extraction_api.h"

#include "api_error.h"
#include "api_router.h"
#include "json_fields.h"

#include <QCoroFuture>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace kovra::service {

ExtractionApi::ExtractionApi(ExtractionGate::Clock clock) : m_gate(std::move(clock))
{
    m_worker.setMaxThreadCount(1);
}

void ExtractionApi::addRoutes(ApiRouter &router)
{
    router.post(u"extract"_s, Access::Workspace, [this](ApiRequest r) { return extract(std::move(r)); });
}

ExtractionApi::Running ExtractionApi::start(const ApiRequest &request)
{
    const QString text = requiredText(request.body, "text"_L1).trimmed();
    const qsizetype length = codePointCount(text);
    if (length < 1 || length > kMaxText)
        fail(400, "invalid_text");
    switch (m_gate.tryStart(request.caller.accountId)) {
    case ExtractionGate::Answer::HourlyLimit:
        fail(429, "hourly_limit");
    case ExtractionGate::Answer::Busy:
        fail(429, "gpu_busy");
    case ExtractionGate::Answer::Admitted:
        break;
    }
    ExtractionGate::Seat seat(m_gate);
    const OrderExtractor *extractor = &m_extractor;
    QFuture<QJsonObject> answer =
        QtConcurrent::run(&m_worker, [extractor, text] { return extractor->extract(text).toJson(); });
    return Running{std::move(seat), std::move(answer)};
}

// Only the wait is in the coroutine; the checks before it are plain code.
QCoro::Task<ApiReply> ExtractionApi::extract(ApiRequest request)
{
    Running running = start(request);
    const QJsonObject answer = co_await running.answer;
    co_return ApiReply{200, answer};
}

} // namespace kovra::service
