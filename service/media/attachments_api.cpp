#include "media/attachments_api.h"

#include "auth/roles.h"
#include "catalogue/catalogue_store.h"
#include "db/database.h"
#include "http/api_error.h"
#include "http/api_router.h"
#include "media/media_store.h"
#include "service_context.h"

using namespace Qt::StringLiterals;

namespace kovra::service::media {

namespace {

// An asset id or null, under a key the body must have: leaving the key out
// is no way to say "none".
std::optional<QString> nullableAssetId(const QJsonObject &body, QLatin1StringView key)
{
    const QJsonValue value = body.value(key);
    if (value.isNull())
        return std::nullopt;
    if (!value.isString() || value.toString().isEmpty())
        fail(400, Errors::invalidRequest);
    return value.toString();
}

void requireKey(const QJsonObject &body, QLatin1StringView key)
{
    if (!body.contains(key))
        fail(400, Errors::invalidRequest);
}

// The asset `id` when it may be attached to `objectId` for `purpose` (and,
// for a product photo uploaded for a product, to that product). An asset of
// another object looks like one that does not exist, so ids cannot be probed.
MediaAsset attachable(MediaStore &store, const QString &id, const QString &objectId, const QString &purpose,
                      const QString &productId = {})
{
    const std::optional<MediaAsset> asset = store.find(id);
    if (!asset || asset->objectId != objectId)
        fail(404, Errors::invalidMedia);
    if (asset->purpose != purpose || (!productId.isEmpty() && !asset->productId.isEmpty() && asset->productId != productId))
        fail(400, Errors::invalidMedia);
    if (asset->status == kPreparing)
        fail(409, Errors::mediaNotReady);
    // A failed asset has nothing to show; a retry makes it another upload's
    // case, ready or not.
    if (!asset->ready() || asset->fileName.isEmpty())
        fail(400, Errors::invalidMedia);
    return *asset;
}

} // namespace

AttachmentsApi::AttachmentsApi(ServiceContext &context) : m_context(context), m_db(context.db) {}

void AttachmentsApi::addRoutes(ApiRouter &router)
{
    using enum Permission;
    router.add({Method::Post, u"feed/objects/{object}/logo"_s, ManageProfile}, this, &AttachmentsApi::setLogo);
    // The product's object is not in the path: the handler finds it and
    // checks the caller's role there.
    router.add({Method::Post, u"feed/products/{product}/photo"_s, SignedIn}, this, &AttachmentsApi::setPhoto);
}

QCoro::Task<ApiReply> AttachmentsApi::setLogo(RequestContext request)
{
    const QString objectId = request.objectId();
    requireKey(request.body, "media_id"_L1);
    const std::optional<QString> mediaId = nullableAssetId(request.body, "media_id"_L1);

    MediaStore store(m_db);
    Transaction transaction(m_db);
    if (mediaId)
        attachable(store, *mediaId, objectId, u"logo"_s);
    store.setObjectLogo(objectId, mediaId, m_context.now());
    transaction.commit();
    co_return ApiReply{200, QJsonObject{}};
}

QCoro::Task<ApiReply> AttachmentsApi::setPhoto(RequestContext request)
{
    const QString productId = request.param(u"product"_s);
    requireKey(request.body, "media_id"_L1);
    requireKey(request.body, "expected_photo_id"_L1);
    const std::optional<QString> mediaId = nullableAssetId(request.body, "media_id"_L1);
    const std::optional<QString> expected = nullableAssetId(request.body, "expected_photo_id"_L1);

    Transaction transaction(m_db);
    // A product of an object the caller is no member of looks like one that
    // does not exist.
    QSqlQuery row = m_db.run(u"SELECT p.object_id, m.role FROM products p"
                             " LEFT JOIN members m ON m.object_id = p.object_id AND m.account_id = ?"
                             " WHERE p.id = ?"_s,
                             {request.caller.accountId, productId});
    const std::optional<Role> role = row.next() && !row.value(1).isNull()
                                         ? roleFromText(row.value(1).toString())
                                         : std::nullopt;
    if (!role)
        fail(404, Errors::productNotFound);
    if (!canEditCatalogue(*role))
        fail(403, Errors::forbidden);
    const QString objectId = row.value(0).toString();

    MediaStore store(m_db);
    const std::optional<QString> current = store.productPhoto(productId);
    // Asking for the photo the product already has is done, whatever the
    // caller expected: a repeat after a lost answer must not be refused.
    if (current != mediaId) {
        if (current != expected)
            fail(409, Errors::photoChanged);
        if (mediaId)
            attachable(store, *mediaId, objectId, u"photo"_s, productId);
        store.setProductPhoto(productId, mediaId, m_context.now());
    }
    const QJsonObject product = productRecord(m_db, productId, canEditCatalogue(*role));
    transaction.commit();
    co_return ApiReply{200, QJsonObject{{u"product"_s, product}}};
}

} // namespace kovra::service::media
