/*
 * Runs the upload and asset routes for media. upload() checks the purpose and the caller's rights,
 * the hourly quota, the storage share and the worker's queue. It then moves the received file into
 * the received folder, records the asset and enqueues its id on the MediaWorker. asset() and
 * assetAction() both go through visibleAsset(), which pairs the asset with the caller's role in
 * its object. A retry resets a failed asset and calls the settled listener inside one transaction,
 * then enqueues the asset again. dropOldFailedUploads() runs at most once an hour, from resume()
 * and before each upload's space check.
 */
#include "media/media_api.h"

#include "auth/accounts.h"
#include "catalogue/catalogue_store.h"
#include "db/database.h"
#include "http/api_error.h"
#include "http/api_router.h"
#include "http/json_fields.h"
#include "media/media_preparation.h"
#include "media/media_worker.h"
#include "service_context.h"

#include <QDir>
#include <QFile>
#include <QStorageInfo>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace kovra::service::media {

namespace {

// One hour in milliseconds: the window of the upload quota and the least gap between two cleanups
// of failed uploads.
constexpr qint64 kHourMs = 60 * 60 * 1000;

// The only purposes upload() accepts; any other value, a missing one included, is answered with
// 400.
const QStringList kPurposes = {u"photo"_s, u"video"_s, u"logo"_s, u"cover"_s};

// mkpath also succeeds when the folder already exists, so only a folder that cannot be made
// throws, which aborts construction.
void makeFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        throw std::runtime_error(u"cannot create the media folder %1"_s.arg(path).toStdString());
}

} // namespace

MediaApi::MediaApi(ServiceContext &context, const QString &mediaDir)
    : m_context(context), m_db(context.db), m_store(context.db), m_mediaDir(mediaDir),
      m_receivedDir(receivedFolder(mediaDir))
{
    // Both folders exist before the worker is built; if either cannot be made, the exception
    // leaves the constructor and no worker is created.
    makeFolder(m_mediaDir);
    makeFolder(m_receivedDir);
    // m_store is declared before m_worker, and members are destroyed in reverse order, so the
    // store outlives the worker it is handed to.
    m_worker = std::make_unique<MediaWorker>(context, m_store, m_mediaDir, context.options.mediaQueueLength,
                                             context.options.mediaPaused);
}

// Defined here, where MediaWorker is a complete type, because unique_ptr needs that type to
// destroy the worker.
MediaApi::~MediaApi() = default;

void MediaApi::addRoutes(ApiRouter &router)
{
    // Who may upload depends on the purpose (and on a product named in the
    // query), so the route asks only for membership and upload() the rest.
    router.add({Method::Post, u"media/uploads"_s, Permission::Member,
                Body::raw(kMaxPhotoBytes, Errors::mediaTooLarge).limitBy(u"purpose"_s, {{u"video"_s, kMaxVideoBytes}}),
                u"object_id"_s},
               this, &MediaApi::upload);
    // The asset names its object; the handlers look it up.
    router.add({Method::Get, u"media/assets/{asset}"_s, Permission::SignedIn}, this, &MediaApi::asset);
    // GET and POST share this path; the POST body's action field picks what to do, and only
    // "retry" is accepted.
    router.add({Method::Post, u"media/assets/{asset}"_s, Permission::SignedIn}, this, &MediaApi::assetAction);
}

// One copy stays here for retries made through assetAction(); the other moves into the worker,
// which calls it for the preparations it settles.
void MediaApi::setSettledListener(std::function<void(const QString &)> listener)
{
    m_settled = listener;
    m_worker->setSettledListener(std::move(listener));
}

void MediaApi::resume()
{
    // m_lastCleanup is still 0 on the first call, so this cleanup is not skipped by the hourly
    // throttle.
    dropOldFailedUploads();
    m_worker->resume();
}

QCoro::Task<ApiReply> MediaApi::upload(RequestContext request)
{
    const QString purpose = request.query.queryItemValue(u"purpose"_s, QUrl::FullyDecoded);
    const QString productId = request.query.queryItemValue(u"product_id"_s, QUrl::FullyDecoded);
    // A product id is allowed only with purpose "photo": purpose=video together with a product_id
    // is answered with 400.
    if (!kPurposes.contains(purpose) || (!productId.isEmpty() && purpose != "photo"_L1))
        fail(400, Errors::invalidRequest);
    // A product's photo belongs to the catalogue; everything else (logos,
    // covers, post photos and clips) to the object's public profile.
    if (!productId.isEmpty()) {
        if (!canEditCatalogue(request.role()))
            fail(403, Errors::forbidden);
        // The product is looked up within the caller's current object, so another object's product
        // id gives 404.
        if (!readProduct(m_db, request.objectId(), productId))
            fail(404, Errors::productNotFound);
    } else if (!canManageProfile(request.role())) {
        fail(403, Errors::forbidden);
    }

    const qint64 now = m_context.now();
    // Counts the caller's uploads by account across all objects; reaching the limit refuses the
    // next one. With a limit of 20, the 21st upload within an hour gets 429.
    if (m_store.uploadsSince(request.caller.accountId, now - kHourMs) >= m_context.options.mediaHourlyLimit)
        fail(429, Errors::mediaHourlyLimit);
    // A request without a body file counts as size 0 and is refused in the same way as an empty
    // file.
    const qint64 size = request.file ? request.file->size() : 0;
    if (size <= 0)
        fail(400, Errors::invalidRequest);
    // Runs before the space check, so that the files it removes are no longer on the disk when
    // free space is read.
    dropOldFailedUploads();
    // The file is already on disk: it is refused when keeping it (and its
    // prepared copy, at most about as large) would pass the service's share
    // or leave the disk without room.
    const QStorageInfo disk(m_mediaDir);
    // Example: with a 1024 MiB share, 1000 MiB held and a 30 MiB upload, the total of 1030 MiB is
    // over the share and gives 507. The disk test is skipped when QStorageInfo cannot read the
    // volume.
    if (m_store.bytesHeld() + size > m_context.options.mediaStorageBytes
        || (disk.isValid() && disk.bytesAvailable() < size + kDiskReserveBytes))
        fail(507, Errors::mediaStorageFull);
    // Refused before the file is moved or recorded, so a full queue leaves no asset behind.
    if (!m_worker->hasRoom())
        fail(503, Errors::mediaQueueFull);

    MediaAsset asset;
    asset.id = newId();
    asset.objectId = request.objectId();
    asset.productId = productId;
    asset.accountId = request.caller.accountId;
    asset.purpose = purpose;
    // The upload's name comes from the asset id alone; the prepared files get random names later.
    asset.uploadName = asset.id + u".upload"_s;
    asset.uploadBytes = size;
    asset.createdAt = now;
    const QString kept = QDir(m_receivedDir).filePath(asset.uploadName);
    // A failed move answers 500 before any row is written.
    if (!request.file->moveTo(kept))
        fail(500, Errors::internalError);
    // If recording fails, the moved file is deleted and the exception rethrown, so no upload stays
    // on disk without its row.
    try {
        m_store.insert(asset);
    } catch (...) {
        QFile::remove(kept);
        throw;
    }
    // The worker is given only the id, so the row has to exist before the id is enqueued.
    m_worker->enqueue(asset.id);
    co_return ApiReply{202, {{u"asset"_s, asset.toJson()}}};
}

std::pair<MediaAsset, Role> MediaApi::visibleAsset(const RequestContext &request)
{
    const std::optional<MediaAsset> asset = m_store.find(request.param(u"asset"_s));
    // The membership query runs only when the asset exists; otherwise role stays invalid.
    const QVariant role = asset ? m_db.scalar(u"SELECT role FROM members WHERE object_id = ? AND account_id = ?"_s,
                                              {asset->objectId, request.caller.accountId})
                                : QVariant();
    // An unknown asset, a caller who is not a member, and a role text that roleFromText cannot
    // parse all end in the same 404.
    const std::optional<Role> parsed = role.isValid() ? roleFromText(role.toString()) : std::nullopt;
    // Another object's files look like files that do not exist.
    if (!parsed)
        fail(404, Errors::notFound);
    return {*asset, *parsed};
}

QCoro::Task<ApiReply> MediaApi::asset(RequestContext request)
{
    const MediaAsset found = visibleAsset(request).first;
    co_return ApiReply{200, {{u"asset"_s, found.toJson()}}};
}

QCoro::Task<ApiReply> MediaApi::assetAction(RequestContext request)
{
    const QString action = requiredText(request.body, "action"_L1);
    const auto [found, role] = visibleAsset(request);
    // This check comes after visibleAsset(), so callers outside the object get 404 whatever action
    // they send.
    if (action != "retry"_L1)
        fail(400, Errors::invalidRequest);
    const bool productPhoto = !found.productId.isEmpty();
    // The same rule as upload(): catalogue editors for product photos, profile managers for
    // everything else.
    if (!(productPhoto ? canEditCatalogue(role) : canManageProfile(role)))
        fail(403, Errors::forbidden);
    // Pressed twice, or after the worker got there first: nothing to do.
    if (found.status != kFailed)
        co_return ApiReply{200, {{u"asset"_s, found.toJson()}}};
    // A failed asset whose upload cleanup has removed, or whose file is missing, cannot be retried
    // and gets 409.
    if (found.uploadName.isEmpty() || !QFile::exists(m_worker->uploadPath(found)))
        fail(409, Errors::invalidMedia);
    if (!m_worker->hasRoom())
        fail(503, Errors::mediaQueueFull);
    {
        Transaction transaction(m_db);
        m_store.retry(found.id);
        // Called before commit, inside the transaction, as setSettledListener() requires of the
        // listener.
        if (m_settled)
            m_settled(found.id);
        transaction.commit();
    }
    // Enqueued only after the reset is committed, so the worker gets the id of a row already
    // reset.
    m_worker->enqueue(found.id);
    // Read again so that the reply shows what retry() wrote, not the failed copy held in found.
    co_return ApiReply{200, {{u"asset"_s, m_store.find(found.id)->toJson()}}};
}

void MediaApi::dropOldFailedUploads()
{
    const qint64 now = m_context.now();
    // After the first run, calls within 3,600,000 ms of the last run return at once. A run at t
    // skips every call before t + 3,600,000.
    if (m_lastCleanup != 0 && now - m_lastCleanup < kHourMs)
        return;
    m_lastCleanup = now;
    // Takes assets that failed before seven days ago. The file is removed before dropUpload(), and
    // once the file is gone a retry of that asset answers 409.
    for (const MediaAsset &old : m_store.failedUploadsBefore(now - kFailedUploadLifetimeMs)) {
        QFile::remove(m_worker->uploadPath(old));
        m_store.dropUpload(old.id);
    }
}

} // namespace kovra::service::media
