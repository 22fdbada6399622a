#include "publication/publication_api.h"

#include "auth/crypto.h"
#include "db/database.h"
#include "http/api_error.h"
#include "http/api_router.h"
#include "http/idempotency.h"
#include "http/json_fields.h"
#include "service_context.h"

#include <QJsonArray>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace kovra::service {

namespace {

constexpr qsizetype kMaxSelection = 200;
constexpr auto kConfirmScope = "publication"_L1;

// The requested ids, in ascending order: 1 to 200 distinct texts.
QStringList selection(const QJsonObject &body)
{
    const QJsonValue value = body.value("product_ids"_L1);
    if (!value.isArray())
        fail(400, Errors::invalidPublicationSelection);
    const QJsonArray list = value.toArray();
    if (list.isEmpty() || list.size() > kMaxSelection)
        fail(400, Errors::invalidPublicationSelection);
    QStringList ids;
    for (const QJsonValue &item : list) {
        if (!item.isString() || item.toString().isEmpty())
            fail(400, Errors::invalidPublicationSelection);
        ids.append(item.toString());
    }
    std::sort(ids.begin(), ids.end());
    if (std::adjacent_find(ids.begin(), ids.end()) != ids.end())
        fail(400, Errors::invalidPublicationSelection);
    return ids;
}

bool listedFlag(const QJsonObject &body)
{
    const std::optional<bool> listed = optionalBool(body, "listed"_L1);
    if (!listed)
        fail(400, Errors::invalidRequest);
    return *listed;
}

struct Row
{
    QString id;
    QString name;
    bool wasListed = false;
    bool eligible = false;
    QString reason;
};

struct Preview
{
    QList<Row> rows;
    QStringList eligibleIds;
    qsizetype blockedCount = 0;
    QString digest;
};

// What showing (`listed`) or hiding the products `ids` would do now.
//
// Showing needs an active product with a positive sale price: the public
// catalogue offers nothing that cannot be bought. An inactive product is
// reported as such even when it also lacks a price, because pricing it would
// not make it showable. Hiding is always allowed, whatever the price or
// state: it only takes goods out of public view, and an inactive product
// hidden now stays hidden when it is made active again.
Preview computePreview(Database &db, const QString &objectId, const QStringList &ids, bool listed)
{
    Preview preview;
    // The digest covers what decides each row (shown now, active, sale
    // price), so a product changed in any of these since the preview makes
    // it stale; stock movements and edits of other fields do not.
    QByteArray basis = u"publication\n%1\n%2\n"_s.arg(objectId).arg(listed ? 1 : 0).toUtf8();
    for (const QString &id : ids) {
        QSqlQuery product = db.run(u"SELECT name, listed, active, sale_cents FROM products WHERE id = ? AND object_id = ?"_s,
                                   {id, objectId});
        // Ids of other objects' products are refused like unknown ones, so
        // that they cannot be probed from here.
        if (!product.next())
            fail(400, Errors::invalidPublicationSelection);
        Row row;
        row.id = id;
        row.name = product.value(0).toString();
        row.wasListed = product.value(1).toBool();
        const bool active = product.value(2).toBool();
        const qint64 saleCents = product.value(3).toLongLong();
        if (listed && !active)
            row.reason = u"inactive"_s;
        else if (listed && saleCents <= 0)
            row.reason = u"price_required"_s;
        row.eligible = row.reason.isEmpty();
        if (row.eligible)
            preview.eligibleIds.append(id);
        else
            ++preview.blockedCount;
        basis += u"%1 %2 %3 %4\n"_s.arg(id).arg(row.wasListed ? 1 : 0).arg(active ? 1 : 0).arg(saleCents).toUtf8();
        preview.rows.append(row);
    }
    preview.digest = QString::fromLatin1(crypto::sha256(basis).toHex());
    return preview;
}

} // namespace

PublicationApi::PublicationApi(ServiceContext &context) : m_context(context), m_db(context.db) {}

void PublicationApi::addRoutes(ApiRouter &router)
{
    router.add({Method::Post, u"business/objects/{object}/publication"_s, Permission::ManageSelling}, this,
               &PublicationApi::publication);
}

QCoro::Task<ApiReply> PublicationApi::publication(RequestContext request)
{
    const QString action = requiredText(request.body, "action"_L1);
    if (action == "preview"_L1)
        co_return ApiReply{200, preview(request.objectId(), request.body)};
    if (action == "confirm"_L1)
        co_return ApiReply{200, confirm(request.objectId(), request.body)};
    fail(400, Errors::invalidRequest);
}

QJsonObject PublicationApi::preview(const QString &objectId, const QJsonObject &body)
{
    const bool listed = listedFlag(body);
    const Preview preview = computePreview(m_db, objectId, selection(body), listed);
    QJsonArray rows;
    for (const Row &row : preview.rows) {
        QJsonObject record{{u"id"_s, row.id}, {u"name"_s, row.name}, {u"eligible"_s, row.eligible},
                           {u"was_listed"_s, row.wasListed}};
        if (!row.reason.isEmpty())
            record.insert(u"reason"_s, row.reason);
        rows.append(record);
    }
    return QJsonObject{{u"eligible_ids"_s, QJsonArray::fromStringList(preview.eligibleIds)},
                       {u"blocked_count"_s, qint64(preview.blockedCount)},
                       {u"rows"_s, rows},
                       {u"digest"_s, preview.digest}};
}

QJsonObject PublicationApi::confirm(const QString &objectId, const QJsonObject &body)
{
    const IdempotencyKey clientKey = IdempotencyKey::read(body);
    Transaction transaction(m_db);
    // A repeat of a confirmation that was answered before (the answer was
    // lost on the way) gets that answer, although the change it made has
    // made its preview stale since.
    if (const std::optional<QJsonObject> earlier = storedAnswer(m_db, objectId, kConfirmScope, clientKey))
        return *earlier;

    const bool listed = listedFlag(body);
    const QStringList ids = selection(body);
    const QString digest = requiredText(body, "preview_digest"_L1);
    const QJsonValue confirmedValue = body.value("confirmed_ids"_L1);
    if (!confirmedValue.isArray())
        fail(400, Errors::invalidRequest);
    QStringList confirmed;
    for (const QJsonValue &item : confirmedValue.toArray()) {
        if (!item.isString())
            fail(400, Errors::invalidRequest);
        confirmed.append(item.toString());
    }
    std::sort(confirmed.begin(), confirmed.end());

    const Preview live = computePreview(m_db, objectId, ids, listed);
    if (digest != live.digest)
        fail(409, Errors::publicationPreviewStale);
    // The ids the user agreed to are exactly those the preview allowed.
    if (confirmed != live.eligibleIds)
        fail(409, Errors::publicationSelectionChanged);

    qsizetype changed = 0;
    const qint64 now = m_context.now();
    for (const Row &row : live.rows) {
        if (!row.eligible || row.wasListed == listed)
            continue;
        m_db.run(u"UPDATE products SET listed = ?, updated_at = ? WHERE id = ?"_s, {listed ? 1 : 0, now, row.id});
        ++changed;
    }
    const QJsonObject answer{{u"confirmed_ids"_s, QJsonArray::fromStringList(live.eligibleIds)},
                             {u"changed"_s, qint64(changed)},
                             {u"unchanged"_s, qint64(live.eligibleIds.size() - changed)},
                             {u"blocked_count"_s, qint64(live.blockedCount)}};
    storeAnswer(m_db, objectId, kConfirmScope, clientKey, answer, now);
    transaction.commit();
    return answer;
}

} // namespace kovra::service
