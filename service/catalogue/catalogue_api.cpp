/*
 * Serves an object's catalogue over HTTP: addRoutes binds five handlers, and each takes the object
 * id and role from the request, checks the body or query with the local helpers, and reads or
 * writes through Database and the catalogue store functions. A product save starts from the stored
 * row or from defaults and overlays only the keys the body carries. It then checks SKU and code
 * uniqueness and inserts or updates. A category save checks the parent, cycles and tree depth
 * before writing. Both saves do their checks and their write inside one transaction.
 */
#include "catalogue/catalogue_api.h"

#include "http/api_error.h"
#include "http/api_router.h"
#include "catalogue/catalogue_store.h"
#include "db/database.h"
#include "http/json_fields.h"
#include "http/paging.h"
#include "media/media_records.h"
#include "objects/object_names.h"
#include "auth/roles.h"
#include "service_context.h"
#include "text_rules.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>

using namespace Qt::StringLiterals;

namespace kovra::service {

namespace {


// Reads an optional text field. An absent key returns the fallback, which is the stored value on
// edits. A present key must be at most maxLength code points and pass cleanText, with or without
// line breaks as multiLine says. This helper does no trimming of its own.
QString checkedText(const QJsonObject &body, QLatin1StringView key, const QString &fallback, int maxLength,
                    bool multiLine, ErrorCode code)
{
    const std::optional<QString> text = optionalText(body, key, code);
    if (!text)
        return fallback;
    if (codePointCount(*text) > maxLength || !cleanText(*text, multiLine))
        fail(400, code);
    return *text;
}

// A whole non-negative number within the catalogue's limits.
qint64 amount(const QJsonObject &body, QLatin1StringView key, qint64 fallback)
{
    const QJsonValue value = body.value(key);
    if (value.isUndefined())
        return fallback;
    if (!value.isDouble())
        fail(400, Errors::invalidNumber);
    const double number = value.toDouble();
    // JSON numbers arrive as doubles, so the value must survive a round trip through qint64: 12.5
    // becomes 12 and fails the equality, and -1 fails the lower bound. Writing the range test as a
    // negation also rejects NaN. An absent key returns the fallback.
    if (!(number >= 0 && number <= double(kMaxAmount)) || number != double(qint64(number)))
        fail(400, Errors::invalidNumber);
    return qint64(number);
}

// Builds a list of trimmed, distinct codes in first-seen order. An empty or oversized array, a
// non-string item, or an item that is blank after trimming fails the whole request. For example ["
// A1 ", "A1", "B2"] gives ["A1", "B2"]. The size limit applies to the raw array, before duplicates
// are dropped.
QStringList readCodes(const QJsonValue &value)
{
    if (!value.isArray())
        fail(400, Errors::invalidCodes);
    const QJsonArray list = value.toArray();
    if (list.isEmpty() || list.size() > kMaxCodes)
        fail(400, Errors::invalidCodes);
    QStringList codes;
    for (const QJsonValue &item : list) {
        if (!item.isString())
            fail(400, Errors::invalidCodes);
        const QString code = item.toString().trimmed();
        if (code.isEmpty() || codePointCount(code) > kMaxCodeLength || !cleanText(code, false))
            fail(400, Errors::invalidCodes);
        // The same code twice on one product is one code.
        if (!codes.contains(code))
            codes.append(code);
    }
    return codes;
}

// The category of the object with that id, or 404 "category_not_found".
void requireCategory(Database &db, const QString &objectId, const QString &categoryId)
{
    // Matching on object_id too means that a category belonging to another object fails exactly
    // like one that does not exist.
    if (!db.scalar(u"SELECT 1 FROM categories WHERE id = ? AND object_id = ?"_s, {categoryId, objectId}).isValid())
        fail(404, Errors::categoryNotFound);
}

// A reference field has three outcomes. An absent key gives nullopt, so the stored link stays.
// JSON null gives an empty string, which clears the link. A non-empty string gives the id. An
// empty string or any other type fails with the given code.
std::optional<QString> nullableId(const QJsonObject &body, QLatin1StringView key, ErrorCode code)
{
    const QJsonValue value = body.value(key);
    if (value.isUndefined())
        return std::nullopt;
    if (value.isNull())
        return QString();
    if (!value.isString() || value.toString().isEmpty())
        fail(400, code);
    return value.toString();
}

// The levels of the subtree below a category, itself counted.
int subtreeHeight(Database &db, const QString &categoryId)
{
    // The walk goes down parent_id links from the seed row at level 1 and stops going deeper once
    // a level passes 64. Bad links therefore cannot make it loop, and the result is at most 65. A
    // category without children gives 1.
    QSqlQuery rows = db.run(u"WITH RECURSIVE below(id, level) AS (SELECT ?, 1 UNION ALL"
                            " SELECT c.id, below.level + 1 FROM categories c JOIN below ON c.parent_id = below.id"
                            " WHERE below.level <= 64) SELECT MAX(level) FROM below"_s,
                            {categoryId});
    return rows.next() ? rows.value(0).toInt() : 1;
}

// The ids from a category up to the top, itself first.
QStringList ancestry(Database &db, const QString &categoryId)
{
    QStringList chain;
    QString current = categoryId;
    // Stops at a category whose parent reads as empty, at an id already seen, or after at most 65
    // ids. An id that matches no row also reads an empty parent, so the walk ends right after
    // adding it.
    while (!current.isEmpty() && !chain.contains(current) && chain.size() <= 64) {
        chain.append(current);
        current = db.scalar(u"SELECT parent_id FROM categories WHERE id = ?"_s, {current}).toString();
    }
    return chain;
}

} // namespace

CatalogueApi::CatalogueApi(ServiceContext &context) : m_context(context), m_db(context.db) {}

void CatalogueApi::addRoutes(ApiRouter &router)
{
    using enum Permission;
    // Reads need only membership, and every POST needs the catalogue-editing permission. Each save
    // handler is bound twice: without an id to create and with one to edit. The handler tells the
    // two apart by whether the path parameter is empty.
    router.add({Method::Get, u"business/objects/{object}/products"_s, Member}, this, &CatalogueApi::products);
    router.add({Method::Get, u"business/objects/{object}/products/lookup"_s, Member}, this, &CatalogueApi::lookup);
    router.add({Method::Post, u"business/objects/{object}/products"_s, EditCatalogue}, this,
               &CatalogueApi::saveProduct);
    router.add({Method::Post, u"business/objects/{object}/products/{product}"_s, EditCatalogue}, this,
               &CatalogueApi::saveProduct);
    router.add({Method::Get, u"business/objects/{object}/categories"_s, Member}, this, &CatalogueApi::categories);
    router.add({Method::Post, u"business/objects/{object}/categories"_s, EditCatalogue}, this,
               &CatalogueApi::saveCategory);
    router.add({Method::Post, u"business/objects/{object}/categories/{category}"_s, EditCatalogue}, this,
               &CatalogueApi::saveCategory);
}

QCoro::Task<ApiReply> CatalogueApi::products(RequestContext request)
{
    const QString objectId = request.objectId();
    const Role role = request.role();
    // Pages go by the creation sequence (seq).
    const qint64 after = PageCursor::fromQuery(request.query).after;
    // One row more than the page size is fetched only to learn whether another page follows.
    QSqlQuery rows = m_db.run(u"SELECT p.seq, p.id, p.name, p.sku, p.description, p.tags, p.unit, p.stock_milli,"
                              " p.sale_cents, p.purchase_cents, p.pricing_mode, p.category_id, p.listed, p.active, "_s
                                  + media::kProductPhotoColumns + u" FROM products p"_s + media::kProductPhotoJoin
                                  + u" WHERE p.object_id = ? AND p.seq > ? ORDER BY p.seq LIMIT ?"_s,
                              {objectId, after, m_context.options.productPageSize + 1});
    QList<QJsonObject> page;
    qint64 last = after;
    bool more = false;
    // Purchase prices go only to roles that may edit the catalogue.
    const bool withPurchase = canEditCatalogue(role);
    while (rows.next()) {
        // With a page size of 2 and rows at seq 5, 7 and 9, the loop keeps 5 and 7, sets last to
        // 7, and stops at 9 with more set. The extra row is never added.
        if (page.size() == m_context.options.productPageSize) {
            more = true;
            break;
        }
        last = rows.value(0).toLongLong();
        QJsonObject product{{u"id"_s, rows.value(1).toString()},
                            {u"name"_s, rows.value(2).toString()},
                            {u"sku"_s, rows.value(3).toString()},
                            {u"description"_s, rows.value(4).toString()},
                            {u"tags"_s, rows.value(5).toString()},
                            {u"unit"_s, rows.value(6).toString()},
                            {u"stock_milli"_s, rows.value(7).toLongLong()},
                            {u"sale_cents"_s, rows.value(8).toLongLong()},
                            {u"pricing_mode"_s, rows.value(10).toString()},
                            {u"category_id"_s, rows.value(11).isNull() ? QJsonValue() : QJsonValue(rows.value(11).toString())},
                            {u"listed"_s, rows.value(12).toBool()},
                            {u"active"_s, rows.value(13).toBool()}};
        if (withPurchase)
            product.insert(u"purchase_cents"_s, rows.value(9).toLongLong());
        // Columns 14 and 15 are the photo columns that kProductPhotoColumns appends after active.
        media::putProductPhoto(product, rows.value(14), rows.value(15));
        page.append(product);
    }
    // The codes of the whole page in one read.
    QHash<QString, QJsonArray> codes;
    // The seq range (after, last] covers exactly the rows kept on this page, so the codes of the
    // extra row are not read. On an empty page last equals after, and the range is empty.
    QSqlQuery codeRows = m_db.run(u"SELECT c.product_id, c.code FROM product_codes c JOIN products p ON p.id = c.product_id"
                                  " WHERE p.object_id = ? AND p.seq > ? AND p.seq <= ? ORDER BY c.rowid"_s,
                                  {objectId, after, last});
    while (codeRows.next())
        codes[codeRows.value(0).toString()].append(codeRows.value(1).toString());
    QJsonArray products;
    for (QJsonObject &product : page) {
        // A product without codes gets the empty array that QHash returns by default.
        product.insert(u"codes"_s, codes.value(product.value(u"id"_s).toString()));
        products.append(product);
    }
    QJsonObject answer{{u"products"_s, products}};
    answer.insert(u"next_offset"_s, PageCursor::next(more, last));
    co_return ApiReply{200, answer};
}

QCoro::Task<ApiReply> CatalogueApi::saveProduct(RequestContext request)
{
    const QString objectId = request.objectId();
    const QString productId = request.param(u"product"_s);
    const Role role = request.role();
    const QJsonObject &body = request.body;
    const qint64 now = m_context.now();

    Transaction transaction(m_db);
    ProductFields fields;
    // An edit starts from the stored row, so any key missing from the body keeps its stored value.
    // A product of another object reads as absent and gets 404. A new product starts from default
    // fields with listed set to true.
    if (!productId.isEmpty()) {
        const std::optional<ProductFields> stored = readProduct(m_db, objectId, productId);
        if (!stored)
            fail(404, Errors::productNotFound);
        fields = *stored;
    } else {
        fields.listed = true;
    }
    const std::optional<QString> typedName = optionalText(body, "name"_L1, Errors::invalidName);
    // A name is required on create and optional on edit. It is trimmed and must be non-empty and
    // single-line. An over-long name fails with the general text error, not with invalidName.
    if (typedName) {
        const QString name = typedName->trimmed();
        if (name.isEmpty() || !cleanText(name, false))
            fail(400, Errors::invalidName);
        if (codePointCount(name) > kMaxProductName)
            fail(400, Errors::invalidText);
        fields.name = name;
    } else if (productId.isEmpty()) {
        fail(400, Errors::invalidName);
    }
    const std::optional<QString> sku = optionalText(body, "sku"_L1, Errors::invalidSku);
    if (sku) {
        // An SKU that trims to empty clears the stored SKU and skips the uniqueness check below.
        const QString trimmed = sku->trimmed();
        if (codePointCount(trimmed) > kMaxSku || !cleanText(trimmed, false))
            fail(400, Errors::invalidSku);
        fields.sku = trimmed;
    }
    fields.description = checkedText(body, "description"_L1, fields.description, kMaxDescription, true, Errors::invalidText);
    fields.tags = checkedText(body, "tags"_L1, fields.tags, kMaxTags, false, Errors::invalidText);
    fields.purchaseCents = amount(body, "purchase_cents"_L1, fields.purchaseCents);
    fields.saleCents = amount(body, "sale_cents"_L1, fields.saleCents);
    const std::optional<QString> mode = optionalText(body, "pricing_mode"_L1, Errors::invalidPricingMode);
    if (mode) {
        if (*mode != "manual"_L1 && *mode != "auto"_L1)
            fail(400, Errors::invalidPricingMode);
        fields.pricingMode = *mode;
    }
    const std::optional<QString> unit = optionalText(body, "unit"_L1, Errors::invalidUnit);
    if (unit) {
        // Repeating the current unit skips the lock query. A different unit on an existing product
        // gets 409 once any stock operation line refers to the product.
        if (!kUnits.contains(*unit))
            fail(400, Errors::invalidUnit);
        // Quantities already recorded are counted in the old unit.
        if (!productId.isEmpty() && *unit != fields.unit
            && m_db.scalar(u"SELECT 1 FROM stock_operation_lines WHERE product_id = ? LIMIT 1"_s, {productId}).isValid())
            fail(409, Errors::unitLocked);
        fields.unit = *unit;
    }
    const std::optional<QString> category = nullableId(body, "category_id"_L1, Errors::categoryNotFound);
    if (category) {
        // An empty string here stands for JSON null: it clears the category without a lookup.
        if (!category->isEmpty())
            requireCategory(m_db, objectId, *category);
        fields.categoryId = *category;
    }
    fields.listed = optionalBool(body, "listed"_L1).value_or(fields.listed);
    fields.active = optionalBool(body, "active"_L1).value_or(fields.active);
    // Without a `codes` key the stored codes stay.
    const bool replaceCodes = body.contains("codes"_L1);
    if (replaceCodes)
        fields.codes = readCodes(body.value("codes"_L1));

    // Uniqueness is checked only after every field is final. The id <> ? condition matters on
    // edits, where it leaves the product's own row out. On a create productId is empty.
    if (!fields.sku.isEmpty()
        && m_db.scalar(u"SELECT 1 FROM products WHERE object_id = ? AND sku = ? AND id <> ?"_s,
                       {objectId, fields.sku, productId})
               .isValid())
        fail(409, Errors::skuTaken);
    // Codes are checked only when the body replaces them. A code already held by this same product
    // is not a conflict.
    if (replaceCodes) {
        for (const QString &code : fields.codes) {
            if (m_db.scalar(u"SELECT 1 FROM product_codes WHERE object_id = ? AND code = ? AND product_id <> ?"_s,
                            {objectId, code, productId})
                    .isValid())
                fail(409, Errors::codeTaken);
        }
    }
    QString savedId = productId;
    if (productId.isEmpty())
        savedId = insertProduct(m_db, objectId, fields, now);
    else
        updateProduct(m_db, productId, fields, replaceCodes, now);
    // The answer is read back from the database, so it carries stored values such as stock and
    // photo. It again leaves out purchase prices for roles that cannot edit.
    const QJsonObject saved = productRecord(m_db, savedId, canEditCatalogue(role));
    transaction.commit();
    co_return ApiReply{200, QJsonObject{{u"product"_s, saved}}};
}

QCoro::Task<ApiReply> CatalogueApi::lookup(RequestContext request)
{
    const QString objectId = request.objectId();
    const Role role = request.role();
    // The code is decoded and trimmed, so a value with stray spaces still matches. Matching is
    // exact and covers only this object's codes.
    const QString code = request.query.queryItemValue(u"code"_s, QUrl::FullyDecoded).trimmed();
    if (code.isEmpty() || codePointCount(code) > kMaxCodeLength)
        fail(400, Errors::invalidCodes);
    const QVariant productId = m_db.scalar(u"SELECT product_id FROM product_codes WHERE object_id = ? AND code = ?"_s,
                                           {objectId, code});
    if (!productId.isValid())
        fail(404, Errors::productNotFound);
    co_return ApiReply{200, QJsonObject{{u"product"_s, productRecord(m_db, productId.toString(), canEditCatalogue(role))}}};
}

QCoro::Task<ApiReply> CatalogueApi::categories(RequestContext request)
{
    const QString objectId = request.objectId();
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

QCoro::Task<ApiReply> CatalogueApi::saveCategory(RequestContext request)
{
    const QString objectId = request.objectId();
    const QString categoryId = request.param(u"category"_s);
    const QJsonObject &body = request.body;

    // The checks and the write in one transaction: the tree they looked at
    // is the tree written to.
    Transaction transaction(m_db);
    QString name;
    QString parentId;
    // An edit starts from the stored name and parent, so a body that carries only one of the two
    // keeps the other.
    if (!categoryId.isEmpty()) {
        QSqlQuery stored = m_db.run(u"SELECT name, parent_id FROM categories WHERE id = ? AND object_id = ?"_s,
                                    {categoryId, objectId});
        if (!stored.next())
            fail(404, Errors::categoryNotFound);
        name = stored.value(0).toString();
        parentId = stored.value(1).isNull() ? QString() : stored.value(1).toString();
    }
    const std::optional<QString> typedName = optionalText(body, "name"_L1, Errors::invalidName);
    if (typedName) {
        name = typedName->trimmed();
        if (name.isEmpty() || !cleanText(name, false))
            fail(400, Errors::invalidName);
        if (codePointCount(name) > kMaxCategoryName)
            fail(400, Errors::invalidText);
    } else if (categoryId.isEmpty()) {
        fail(400, Errors::invalidName);
    }
    const std::optional<QString> parent = nullableId(body, "parent_id"_L1, Errors::categoryNotFound);
    if (parent)
        parentId = *parent;
    // These checks run whenever the category ends up with a parent, even on a rename. A parent
    // whose ancestry contains this category, itself included, would form a cycle. Depth adds the
    // parent's chain to this category's subtree height. A parent with two categories above it
    // (three ids) plus a moved subtree of height 2 gives 5 levels, which is compared with
    // kMaxCategoryDepth. A new category counts as height 1.
    if (!parentId.isEmpty()) {
        requireCategory(m_db, objectId, parentId);
        const QStringList above = ancestry(m_db, parentId);
        if (!categoryId.isEmpty() && above.contains(categoryId))
            fail(409, Errors::categoryCycle);
        const int height = categoryId.isEmpty() ? 1 : subtreeHeight(m_db, categoryId);
        if (int(above.size()) + height > kMaxCategoryDepth)
            fail(409, Errors::categoryDepth);
    }
    // Sibling names must differ after foldedText. COALESCE lets top-level categories, stored with
    // a NULL parent, compare against the empty parentId, and id <> ? leaves out the category's own
    // row on edits.
    if (m_db.scalar(u"SELECT 1 FROM categories WHERE object_id = ? AND COALESCE(parent_id, '') = ?"
                    " AND name_folded = ? AND id <> ?"_s,
                    {objectId, parentId, foldedText(name), categoryId})
            .isValid())
        fail(409, Errors::categoryNameTaken);

    QString savedId = categoryId;
    if (categoryId.isEmpty()) {
        savedId = insertCategory(m_db, objectId, name, parentId, m_context.now());
    } else {
        // An empty parentId is stored as NULL, the top-level form that the checks above rely on.
        m_db.run(u"UPDATE categories SET name = ?, name_folded = ?, parent_id = ? WHERE id = ?"_s,
                 {name, foldedText(name), parentId.isEmpty() ? QVariant() : QVariant(parentId), categoryId});
    }
    transaction.commit();
    QJsonObject category{{u"id"_s, savedId}, {u"name"_s, name}};
    category.insert(u"parent_id"_s, parentId.isEmpty() ? QJsonValue() : QJsonValue(parentId));
    co_return ApiReply{200, QJsonObject{{u"category"_s, category}}};
}

} // namespace kovra::service
