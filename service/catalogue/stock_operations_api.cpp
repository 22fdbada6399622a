/*
 * Serves an object's stock operations over HTTP: a newest-first history, creation of draft
 * receipts and shipments, and their confirmation. create validates the body and every line against
 * the products table, then stores the draft through insertOperation. Inside the same transaction
 * it records the client key, body hash and exact answer on that row, so a repeated request is
 * answered from it. confirm reads the operation's kind to choose the permission, then lets
 * confirmOperation move the stock inside a transaction. Purchase prices reach the records only for
 * roles that may edit the catalogue.
 */
#include "catalogue/stock_operations_api.h"

#include "http/api_error.h"
#include "http/api_router.h"
#include "catalogue/catalogue_store.h"
#include "db/database.h"
#include "http/idempotency.h"
#include "http/json_fields.h"
#include "auth/roles.h"
#include "service_context.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

using namespace Qt::StringLiterals;

namespace kovra::service {

namespace {

// Upper bound on lines per operation: 201 lines fail with invalid_request, while zero lines have
// their own emptyOperation error.
constexpr int kMaxLines = 200;

// A receipt needs the catalogue permission and any other kind the selling one. create passes only
// a kind it has already checked, and confirm passes the stored kind, which the table limits to
// "receipt" and "shipment".
void requireKindPermission(Role role, const QString &kind)
{
    const bool permitted = kind == "receipt"_L1 ? canEditCatalogue(role) : canSell(role);
    if (!permitted)
        fail(403, Errors::forbidden);
}

// Accepts only a JSON number that is integral and lies between `minimum` and kMaxAmount. 2.5 fails
// because it truncates to 2, a quoted "5" fails isDouble, and NaN fails the negated range test.
qint64 wholeNumber(const QJsonValue &value, qint64 minimum)
{
    if (!value.isDouble())
        fail(400, Errors::invalidNumber);
    const double number = value.toDouble();
    if (!(number >= double(minimum) && number <= double(kMaxAmount)) || number != double(qint64(number)))
        fail(400, Errors::invalidNumber);
    return qint64(number);
}

} // namespace

StockOperationsApi::StockOperationsApi(ServiceContext &context) : m_context(context), m_db(context.db) {}

// All three routes admit any member; the receipt or shipment permission is checked inside create
// and confirm once the kind is known.
void StockOperationsApi::addRoutes(ApiRouter &router)
{
    using enum Permission;
    router.add({Method::Get, u"business/objects/{object}/operations"_s, Member}, this, &StockOperationsApi::list);
    router.add({Method::Post, u"business/objects/{object}/operations"_s, Member}, this, &StockOperationsApi::create);
    router.add({Method::Post, u"business/objects/{object}/operations/{operation}/confirm"_s, Member}, this,
               &StockOperationsApi::confirm);
}

QCoro::Task<ApiReply> StockOperationsApi::list(RequestContext request)
{
    const QString objectId = request.objectId();
    const Role role = request.role();
    // seq DESC lists the newest first, and each id is expanded by operationRecord, one round of
    // queries per operation.
    QSqlQuery rows = m_db.run(u"SELECT id FROM stock_operations WHERE object_id = ? ORDER BY seq DESC"_s, {objectId});
    QJsonArray operations;
    while (rows.next())
        operations.append(operationRecord(m_db, rows.value(0).toString(), canEditCatalogue(role)));
    co_return ApiReply{200, QJsonObject{{u"operations"_s, operations}}};
}

QCoro::Task<ApiReply> StockOperationsApi::create(RequestContext request)
{
    const QString objectId = request.objectId();
    const Role role = request.role();
    const QJsonObject &body = request.body;
    const QString kind = requiredText(body, "kind"_L1);
    if (kind != "receipt"_L1 && kind != "shipment"_L1)
        fail(400, Errors::invalidRequest);
    requireKindPermission(role, kind);
    const IdempotencyKey clientKey = IdempotencyKey::read(body);

    // The lookup, the checks, the insert and the stored answer share one transaction, so a failing
    // check rolls back the draft and leaves no key recorded.
    Transaction transaction(m_db);
    // A retry is answered before anything else is checked, so that a lost
    // answer never turns a done change into a failure.
    QSqlQuery earlier = m_db.run(u"SELECT request_hash, answer FROM stock_operations WHERE object_id = ? AND client_key = ?"_s,
                                 {objectId, clientKey.key()});
    if (earlier.next()) {
        // A key reused with a different body is refused by requireSameBody. The same body gets
        // back the answer stored at creation, even if the operation has been confirmed since.
        clientKey.requireSameBody(earlier.value(0).toByteArray());
        co_return ApiReply{200, QJsonDocument::fromJson(earlier.value(1).toByteArray()).object()};
    }

    const std::optional<QString> note = optionalText(body, "note"_L1, Errors::invalidText);
    if (note && codePointCount(*note) > kMaxNote)
        fail(400, Errors::invalidText);
    const QJsonValue linesValue = body.value("lines"_L1);
    if (!linesValue.isArray())
        fail(400, linesValue.isUndefined() ? Errors::emptyOperation : Errors::invalidRequest);
    const QJsonArray lineList = linesValue.toArray();
    if (lineList.isEmpty())
        fail(400, Errors::emptyOperation);
    if (lineList.size() > kMaxLines)
        fail(400, Errors::invalidRequest);
    QList<OperationLine> lines;
    QSet<QString> seen;
    for (const QJsonValue &item : lineList) {
        if (!item.isObject())
            fail(400, Errors::invalidRequest);
        const QJsonObject line = item.toObject();
        const QString productId = requiredText(line, "product_id"_L1, Errors::productNotFound);
        QSqlQuery product = m_db.run(u"SELECT active, unit FROM products WHERE id = ? AND object_id = ?"_s,
                                     {productId, objectId});
        if (!product.next())
            fail(404, Errors::productNotFound);
        if (!product.value(0).toBool())
            fail(409, Errors::productInactive);
        if (seen.contains(productId))
            fail(400, Errors::duplicateProduct);
        seen.insert(productId);
        // Quantities are in thousandths of a unit and at least 1. A missing unit_cents means a
        // price of zero; a present one must be a whole number from 0.
        const qint64 quantity = wholeNumber(line.value("quantity_milli"_L1), 1);
        const qint64 unitCents = line.contains("unit_cents"_L1) ? wholeNumber(line.value("unit_cents"_L1), 0) : 0;
        // Pieces need whole units: 3000 (3 pcs) passes, while 2500 fails because 2500 % 1000 =
        // 500. kg, m and l accept any thousandth.
        if (product.value(1).toString() == "pcs"_L1 && quantity % 1000 != 0)
            fail(400, Errors::wholePiecesRequired);
        lines.append({productId, quantity, unitCents});
    }

    // An absent note is stored as the empty text, and the caller's account becomes created_by.
    const QString id = insertOperation(m_db, objectId, kind, note.value_or(QString()), request.caller.accountId, lines,
                                       m_context.now());
    const QJsonObject answer{{u"operation"_s, operationRecord(m_db, id, canEditCatalogue(role))}};
    // The answer is saved compactly next to the key and the body hash, so the retry branch above
    // replays it without rebuilding it.
    m_db.run(u"UPDATE stock_operations SET client_key = ?, request_hash = ?, answer = ? WHERE id = ?"_s,
             {clientKey.key(), clientKey.bodyHash(), QString::fromUtf8(QJsonDocument(answer).toJson(QJsonDocument::Compact)),
              id});
    transaction.commit();
    co_return ApiReply{200, answer};
}

QCoro::Task<ApiReply> StockOperationsApi::confirm(RequestContext request)
{
    const QString objectId = request.objectId();
    const QString operationId = request.param(u"operation"_s);
    const Role role = request.role();
    const QVariant kind = m_db.scalar(u"SELECT kind FROM stock_operations WHERE id = ? AND object_id = ?"_s,
                                      {operationId, objectId});
    if (!kind.isValid())
        fail(404, Errors::operationNotFound);
    // An id of another object answers 404 like an unknown one, and a refused role fails before any
    // transaction is opened.
    requireKindPermission(role, kind.toString());
    Transaction transaction(m_db);
    // A confirmed operation answers as confirmed again and moves nothing.
    confirmOperation(m_db, operationId, m_context.now());
    const QJsonObject answer{{u"operation"_s, operationRecord(m_db, operationId, canEditCatalogue(role))}};
    transaction.commit();
    co_return ApiReply{200, answer};
}

} // namespace kovra::service
