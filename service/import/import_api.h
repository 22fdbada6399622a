#pragma once

#include "http/api_types.h"
#include "import/import_plan.h"
#include "import/import_store.h"
#include "import/upload_allowance.h"
#include "import/workbook_reader.h"

#include <QCoroTask>
#include <QFuture>
#include <QThreadPool>

#include <variant>

namespace kovra::service {

class ApiRouter;
class Database;
struct ServiceContext;

namespace import {

// Spreadsheet import: a workbook is uploaded and read into a preview that
// matches its rows to the object's products, the account checks its choices
// for the rows as often as it likes, and one confirmation applies the whole
// import in one transaction (cards, and for receipts and shipments one
// confirmed stock operation) or, when something stands in the way, answers a
// new preview with the remarks.
class ImportApi
{
public:
    // Largest workbook accepted, decided from the request head.
    static constexpr qint64 kMaxWorkbookBytes = 4 * 1024 * 1024;

    explicit ImportApi(ServiceContext &context);

    void addRoutes(ApiRouter &router);

private:
    // The rows of a workbook, or why it was refused.
    using Reading = std::variant<QList<SheetRow>, ErrorCode>;

    QFuture<Reading> startReading(QByteArray bytes);
    QCoro::Task<ApiReply> upload(RequestContext request);
    QCoro::Task<ApiReply> decide(RequestContext request);

    ApiReply confirm(const ImportSession &session, Mode mode, Role role, const Choices &choices,
                     const QByteArray &bodyHash);
    // Plans the session's rows with the choices against the live catalogue.
    Plan plan(const ImportSession &session, Mode mode, Role role, const Choices &choices, bool checkStock);
    // Shows the plan as the import's current preview.
    ApiReply show(const ImportSession &session, Mode mode, Role role, const Plan &plan);
    // Applies the plan; returns the result. Throws ApiError from the stock
    // operation (insufficient_stock, stock_limit) with nothing written.
    QJsonObject apply(const ImportSession &session, Mode mode, const Plan &plan, const QByteArray &bodyHash);

    ServiceContext &m_context;
    Database &m_db;
    ImportStore m_store;
    UploadAllowance m_allowance;
    QThreadPool m_readers; // last: it waits for a workbook being read before the rest goes
};

} // namespace import
} // namespace kovra::service
