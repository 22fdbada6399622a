#pragma once

#include "http/api_types.h"
#include "media/media_store.h"

#include <QCoroTask>

#include <functional>
#include <memory>

namespace kovra::service {

class ApiRouter;
class Database;
struct ServiceContext;

namespace media {

class MediaWorker;

// Uploads of photos, clips, covers and logos, and the state of what became of
// them: "media/uploads" takes the raw file, keeps it in the data folder and
// queues it for preparation (answering 202 with the asset "preparing");
// "media/assets/{asset}" tells the asset's members how it went and lets those
// who may manage the object send a failed file back to the worker.
class MediaApi
{
public:
    // Largest files by purpose, decided from the request head; the client
    // refuses larger ones before sending.
    static constexpr qint64 kMaxPhotoBytes = 12 * 1024 * 1024;
    static constexpr qint64 kMaxVideoBytes = 80 * 1024 * 1024;
    // The upload of a failed file is kept this long for a retry.
    static constexpr qint64 kFailedUploadLifetimeMs = 7LL * 24 * 60 * 60 * 1000;
    // Free space the disk keeps beyond an upload and its prepared copy.
    static constexpr qint64 kDiskReserveBytes = 64LL * 1024 * 1024;

    // `mediaDir` holds the prepared files and, in its "received" folder,
    // the uploads; both are created when missing.
    MediaApi(ServiceContext &context, const QString &mediaDir);
    ~MediaApi();

    void addRoutes(ApiRouter &router);
    // Told of every asset whose preparation ended, failed at start or was
    // sent back to the worker, in the transaction that changed it.
    void setSettledListener(std::function<void(const QString &assetId)> listener);
    // Takes up what a stopped service left half done (see MediaWorker::resume).
    void resume();

private:
    QCoro::Task<ApiReply> upload(RequestContext request);
    QCoro::Task<ApiReply> asset(RequestContext request);
    QCoro::Task<ApiReply> assetAction(RequestContext request);

    // The asset when the caller is a member of its object; 404 otherwise.
    std::pair<MediaAsset, Role> visibleAsset(const RequestContext &request);
    void dropOldFailedUploads();

    ServiceContext &m_context;
    Database &m_db;
    MediaStore m_store;
    QString m_mediaDir;
    QString m_receivedDir;
    qint64 m_lastCleanup = 0;
    std::function<void(const QString &)> m_settled;
    std::unique_ptr<MediaWorker> m_worker;
};

} // namespace media
} // namespace kovra::service
