/*
 * Read-only handlers for an object's catalogue: products one page at a time, all categories, and
 * the stock operations with their lines and totals. Each handler takes the object from the first
 * path parameter and requires the caller to be a member of it before querying. products adds each
 * product's codes through a second query per row. It includes purchase_cents only when the
 * caller's role may edit the catalogue.
 */
#include "catalogue_api.h"

#include "api_error.h"
#include "api_router.h"
#include "database.h"
#include "object_access.h"
#include "roles.h"

#include <QJsonArray>

using namespace Qt::StringLiterals;

namespace kovra::service {

// All three routes are GETs under Access::Workspace; membership of the specific object is checked
// inside each handler through requireMember.
void CatalogueApi::addRoutes(ApiRouter &router)
{
    router.get(u"business/objects/{id}/products"_s, Access::Workspace,
               [this](ApiRequest r) { return products(std::move(r)); });
    router.get(u"business/objects/{id}/categories"_s, Access::Workspace,
               [this](ApiRequest r) { return categories(std::move(r)); });
    router.get(u"business/objects/{id}/operations"_s, Access::Workspace,
               [this](ApiRequest r) { return operations(std::move(r)); });
}

QCoro::Task<ApiReply> CatalogueApi::products(ApiRequest request)
{
    const QString objectId = request.params.value(0);
    const Role role = requireMember(m_db, objectId, request.caller);
    // Pages go by the creation sequence, so rows added meanwhile never shift
    // a page; the offset handed out is the last sequence of the page.
    qint64 after = 0;
    // An absent or empty offset starts from the beginning, and non-numeric or negative text fails
    // with invalid_request.
    const QString offset = request.query.queryItemValue(u"offset"_s);
    if (!offset.isEmpty()) {
        bool ok = false;
        after = offset.toLongLong(&ok);
        if (!ok || after < 0)
            fail(400, "invalid_request");
    }
    // One row beyond the page size is fetched only to learn whether another page exists.
    QSqlQuery rows = m_db.run(u"SELECT seq, id, name, sku, description, tags, unit, stock_milli, sale_cents,"
                              " purchase_cents, pricing_mode, category_id, listed, active FROM products"
                              " WHERE object_id = ? AND seq > ? ORDER BY seq LIMIT ?"_s,
                              {objectId, after, kPageSize + 1});
    QJsonArray products;
    qint64 last = after;
    bool more = false;
    while (rows.next()) {
        // With kPageSize 50, a 51st row sets `more` and is dropped, so `last` stays the seq of the
        // 50th row and becomes next_offset. With 50 rows or fewer, next_offset is null.
        if (products.size() == kPageSize) {
            more = true;
            break;
        }
        last = rows.value(0).toLongLong();
        const QString id = rows.value(1).toString();
        QJsonArray productCodes;
        // Codes come in code order, one extra query for each product on the page.
        QSqlQuery codes = m_db.run(u"SELECT code FROM product_codes WHERE product_id = ? ORDER BY code"_s, {id});
        while (codes.next())
            productCodes.append(codes.value(0).toString());
        QJsonObject product{{u"id"_s, id},
                            {u"name"_s, rows.value(2).toString()},
                            {u"sku"_s, rows.value(3).toString()},
                            {u"description"_s, rows.value(4).toString()},
                            {u"tags"_s, rows.value(5).toString()},
                            {u"codes"_s, productCodes},
                            {u"unit"_s, rows.value(6).toString()},
                            {u"stock_milli"_s, rows.value(7).toLongLong()},
                            {u"sale_cents"_s, rows.value(8).toLongLong()},
                            {u"pricing_mode"_s, rows.value(10).toString()},
                            {u"category_id"_s, rows.value(11).isNull() ? QJsonValue() : QJsonValue(rows.value(11).toString())},
                            {u"listed"_s, rows.value(12).toBool()},
                            {u"active"_s, rows.value(13).toBool()}};
        // Roles that may not edit the catalogue get records without a purchase_cents key at all,
        // not a zero.
        if (canEditCatalogue(role))
            product.insert(u"purchase_cents"_s, rows.value(9).toLongLong());
        products.append(product);
    }
    QJsonObject answer{{u"products"_s, products}};
    answer.insert(u"next_offset"_s, more ? QJsonValue(last) : QJsonValue());
    co_return ApiReply{200, answer};
}

QCoro::Task<ApiReply> CatalogueApi::categories(ApiRequest request)
{
    const QString objectId = request.params.value(0);
    requireMember(m_db, objectId, request.caller);
    // All categories are returned flat in creation order; a null parent_id marks a top-level one,
    // and the tree is rebuilt from the parent ids.
    QSqlQuery rows = m_db.run(u"SELECT id, name, parent_id FROM categories WHERE object_id = ? ORDER BY seq"_s,
                              {objectId});
    QJsonArray categories;
    while (rows.next()) {
        QJsonObject category{{u"id"_s, rows.value(0).toString()}, {u"name"_s, rows.value(1).toString()}};
        category.insert(u"parent_id"_s, rows.value(2).isNull() ? QJsonValue() : QJsonValue(rows.value(2).toString()));
        categories.append(category);
    }
    co_return ApiReply{200, QJsonObject{{u"categories"_s, categories}}};
}

QCoro::Task<ApiReply> CatalogueApi::operations(ApiRequest request)
{
    const QString objectId = request.params.value(0);
    requireMember(m_db, objectId, request.caller);
    // Operations come newest first, each with its lines in line_no order and a total computed here
    // from those lines.
    QSqlQuery rows = m_db.run(u"SELECT id, kind, status, note, created_at FROM stock_operations"
                              " WHERE object_id = ? ORDER BY seq DESC"_s,
                              {objectId});
    QJsonArray operations;
    while (rows.next()) {
        const QString id = rows.value(0).toString();
        QJsonArray operationLines;
        qint64 total = 0;
        QSqlQuery lines = m_db.run(u"SELECT product_id, quantity_milli, unit_cents FROM stock_operation_lines"
                                   " WHERE operation_id = ? ORDER BY line_no"_s,
                                   {id});
        // Example: 1500 milli at 101 cents gives 151500 + 500 = 152000, then / 1000 = 152 cents;
        // 1234 milli at 100 gives 123900 / 1000 = 123. 128 bits are needed because a quantity and
        // a price of up to kMaxAmount each multiply to 10^24, beyond 64 bits.
        while (lines.next()) {
            const qint64 quantity = lines.value(1).toLongLong();
            const qint64 unit = lines.value(2).toLongLong();
            // Half-up once per line, in 128 bits, as every amount here.
            total += qint64((__int128(quantity) * unit + 500) / 1000);
            operationLines.append(QJsonObject{{u"product_id"_s, lines.value(0).toString()},
                                              {u"quantity_milli"_s, quantity},
                                              {u"unit_cents"_s, unit}});
        }
        operations.append(QJsonObject{{u"id"_s, id},
                                      {u"kind"_s, rows.value(1).toString()},
                                      {u"status"_s, rows.value(2).toString()},
                                      {u"note"_s, rows.value(3).toString()},
                                      {u"created_at"_s, rows.value(4).toLongLong()},
                                      {u"lines"_s, operationLines},
                                      {u"total_cents"_s, total}});
    }
    co_return ApiReply{200, QJsonObject{{u"operations"_s, operations}}};
}

} // namespace kovra::service
