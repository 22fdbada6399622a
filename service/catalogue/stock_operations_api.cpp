#include "catalogue/stock_operations_api.h"

#include "http/api_error.h"
#include "http/api_router.h"
#include "catalogue/catalogue_store.h"
#include "auth/crypto.h"
#include "db/database.h"
#include "http/json_fields.h"
#include "auth/object_access.h"
#include "auth/roles.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

using namespace Qt::StringLiterals;

namespace kovra::service {

namespace {

constexpr int kMaxLines = 200;
constexpr int kMaxClientKey = 100;

void requireKindPermission(Role role, const QString &kind)
{
    const bool permitted = kind == "receipt"_L1 ? canEditCatalogue(role) : canSell(role);
    if (!permitted)
        fail(403, "forbidden");
}

qint64 wholeNumber(const QJsonValue &value, qint64 minimum)
{
    if (!value.isDouble())
        fail(400, "invalid_number");
    const double number = value.toDouble();
    if (!(number >= double(minimum) && number <= double(kMaxAmount)) || number != double(qint64(number)))
        fail(400, "invalid_number");
    return qint64(number);
}

} // namespace

void StockOperationsApi::addRoutes(ApiRouter &router)
{
    router.get(u"business/objects/{id}/operations"_s, Access::Workspace,
               [this](ApiRequest r) { return list(std::move(r)); });
    router.post(u"business/objects/{id}/operations"_s, Access::Workspace,
                [this](ApiRequest r) { return create(std::move(r)); });
    router.post(u"business/objects/{id}/operations/{operation}/confirm"_s, Access::Workspace,
                [this](ApiRequest r) { return confirm(std::move(r)); });
}

QCoro::Task<ApiReply> StockOperationsApi::list(ApiRequest request)
{
    const QString objectId = request.params.value(0);
    const Role role = requireMember(m_db, objectId, request.caller);
    QSqlQuery rows = m_db.run(u"SELECT id FROM stock_operations WHERE object_id = ? ORDER BY seq DESC"_s, {objectId});
    QJsonArray operations;
    while (rows.next())
        operations.append(operationRecord(m_db, rows.value(0).toString(), canEditCatalogue(role)));
    co_return ApiReply{200, QJsonObject{{u"operations"_s, operations}}};
}

QCoro::Task<ApiReply> StockOperationsApi::create(ApiRequest request)
{
    const QString objectId = request.params.value(0);
    const Role role = requireMember(m_db, objectId, request.caller);
    const QJsonObject &body = request.body;
    const QString kind = requiredText(body, "kind"_L1);
    if (kind != "receipt"_L1 && kind != "shipment"_L1)
        fail(400, "invalid_request");
    requireKindPermission(role, kind);
    const QString clientKey = requiredText(body, "client_key"_L1);
    if (clientKey.isEmpty() || clientKey.size() > kMaxClientKey)
        fail(400, "invalid_request");

    Transaction transaction(m_db);
    // A retry is answered before anything else is checked, so that a lost
    // answer never turns a done change into a failure.
    const QByteArray requestHash = crypto::sha256(QJsonDocument(body).toJson(QJsonDocument::Compact));
    QSqlQuery earlier = m_db.run(u"SELECT request_hash, answer FROM stock_operations WHERE object_id = ? AND client_key = ?"_s,
                                 {objectId, clientKey});
    if (earlier.next()) {
        if (earlier.value(0).toByteArray() != requestHash)
            fail(409, "idempotency_conflict");
        co_return ApiReply{200, QJsonDocument::fromJson(earlier.value(1).toByteArray()).object()};
    }

    const std::optional<QString> note = optionalText(body, "note"_L1, "invalid_text");
    if (note && codePointCount(*note) > kMaxNote)
        fail(400, "invalid_text");
    const QJsonValue linesValue = body.value("lines"_L1);
    if (!linesValue.isArray())
        fail(400, linesValue.isUndefined() ? "empty_operation" : "invalid_request");
    const QJsonArray lineList = linesValue.toArray();
    if (lineList.isEmpty())
        fail(400, "empty_operation");
    if (lineList.size() > kMaxLines)
        fail(400, "invalid_request");
    QList<OperationLine> lines;
    QSet<QString> seen;
    for (const QJsonValue &item : lineList) {
        if (!item.isObject())
            fail(400, "invalid_request");
        const QJsonObject line = item.toObject();
        const QString productId = requiredText(line, "product_id"_L1, "product_not_found");
        QSqlQuery product = m_db.run(u"SELECT active, unit FROM products WHERE id = ? AND object_id = ?"_s,
                                     {productId, objectId});
        if (!product.next())
            fail(404, "product_not_found");
        if (!product.value(0).toBool())
            fail(409, "product_inactive");
        if (seen.contains(productId))
            fail(400, "duplicate_product");
        seen.insert(productId);
        const qint64 quantity = wholeNumber(line.value("quantity_milli"_L1), 1);
        const qint64 unitCents = line.contains("unit_cents"_L1) ? wholeNumber(line.value("unit_cents"_L1), 0) : 0;
        if (product.value(1).toString() == "pcs"_L1 && quantity % 1000 != 0)
            fail(400, "whole_pieces_required");
        lines.append({productId, quantity, unitCents});
    }

    const QString id = insertOperation(m_db, objectId, kind, note.value_or(QString()), request.caller.accountId, lines,
                                       QDateTime::currentMSecsSinceEpoch());
    const QJsonObject answer{{u"operation"_s, operationRecord(m_db, id, canEditCatalogue(role))}};
    m_db.run(u"UPDATE stock_operations SET client_key = ?, request_hash = ?, answer = ? WHERE id = ?"_s,
             {clientKey, requestHash, QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)), id});
    transaction.commit();
    co_return ApiReply{200, answer};
}

QCoro::Task<ApiReply> StockOperationsApi::confirm(ApiRequest request)
{
    const QString objectId = request.params.value(0);
    const QString operationId = request.params.value(1);
    const Role role = requireMember(m_db, objectId, request.caller);
    const QVariant kind = m_db.scalar(u"SELECT kind FROM stock_operations WHERE id = ? AND object_id = ?"_s,
                                      {operationId, objectId});
    if (!kind.isValid())
        fail(404, "operation_not_found");
    requireKindPermission(role, kind.toString());
    Transaction transaction(m_db);
    // A confirmed operation answers as confirmed again and moves nothing.
    confirmOperation(m_db, operationId, QDateTime::currentMSecsSinceEpoch());
    const QJsonObject answer{{u"operation"_s, operationRecord(m_db, operationId, canEditCatalogue(role))}};
    transaction.commit();
    co_return ApiReply{200, answer};
}

} // namespace kovra::service
