/*
 * Runs prepareMedia on a pool of one thread and writes the outcome back on the thread that owns
 * this object. enqueue and resume fill the waiting deque, startNext starts at most one asset, and
 * finish, reached through the watcher's finished signal, records the result and calls startNext
 * again. m_running and m_current link the running future to its asset between startNext and
 * finish. Each run gets a copy of the options pointing at m_cancel, which only the destructor
 * sets.
 */
#include "media/media_worker.h"

#include "db/database.h"
#include "service_context.h"

#include <QDir>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

namespace kovra::service::media {

MediaWorker::MediaWorker(ServiceContext &context, MediaStore &store, QString mediaDir, int capacity, bool paused,
                         PreparationOptions options)
    : m_context(context), m_store(store), m_mediaDir(std::move(mediaDir)), m_capacity(capacity), m_paused(paused),
      m_options(std::move(options))
{
    // Each run copies the options, so this pointer is how a run sees this worker's own flag.
    m_options.cancel = &m_cancel;
    // One file at a time: a clip being transcoded already uses every core.
    m_thread.setMaxThreadCount(1);
    // finish runs on this object's thread, so the store and the database are written only from
    // there, never from the pool.
    connect(&m_watcher, &QFutureWatcherBase::finished, this, &MediaWorker::finish);
}

MediaWorker::~MediaWorker()
{
    m_cancel = true;
    // Disconnecting before the wait keeps finish from handling the cancelled result while the
    // worker is being destroyed.
    m_watcher.disconnect(this);
    m_thread.waitForDone();
}

QString MediaWorker::uploadPath(const MediaAsset &asset) const
{
    return QDir(receivedFolder(m_mediaDir)).filePath(asset.uploadName);
}

void MediaWorker::enqueue(const QString &assetId)
{
    m_waiting.push_back(assetId);
    startNext();
}

void MediaWorker::resume()
{
    for (const MediaAsset &asset : m_store.preparing()) {
        // An asset left "preparing" whose upload still exists is queued whatever the capacity. Any
        // other fails in a transaction of its own, with the settled listener told inside it.
        if (!asset.uploadName.isEmpty() && QFile::exists(uploadPath(asset))) {
            m_waiting.push_back(asset.id);
        } else {
            Transaction transaction(m_context.db);
            m_store.failed(asset.id, PreparationError::uploadInterrupted, m_context.now());
            if (m_settled)
                m_settled(asset.id);
            transaction.commit();
            m_context.log(u"media %1 failed at start: its upload is gone"_s.arg(asset.id));
        }
    }
    if (!m_waiting.empty())
        m_context.log(u"media: %1 files taken up again"_s.arg(m_waiting.size()));
    startNext();
}

void MediaWorker::startNext()
{
    // At most one run at a time; while paused, enqueued ids only gather in the deque.
    if (m_running || m_paused)
        return;
    while (!m_waiting.empty()) {
        const QString id = m_waiting.front();
        m_waiting.pop_front();
        const std::optional<MediaAsset> asset = m_store.find(id);
        // Gone with its object, or already dealt with.
        if (!asset || asset->status != kPreparing)
            continue;
        m_current = *asset;
        m_running = true;
        // The asset, its upload path, the folder and the options are captured by value, so the run
        // reads no member of this worker.
        m_watcher.setFuture(QtConcurrent::run(&m_thread, [asset = *asset, upload = uploadPath(*asset),
                                                          dir = m_mediaDir, options = m_options] {
            return prepareMedia(asset, upload, dir, options);
        }));
        return;
    }
}

void MediaWorker::finish()
{
    // The result belongs to m_current, the asset startNext handed to the run. The row is read
    // again because it may have been deleted or changed during the run.
    const PreparedMedia result = m_watcher.result();
    const MediaAsset asset = m_current;
    m_running = false;
    const QString upload = uploadPath(asset);
    const std::optional<MediaAsset> now = m_store.find(asset.id);
    QDir dir(m_mediaDir);
    if (result.cancelled) {
        // Stopping: left "preparing" for the next start.
    } else if (!now || now->status != kPreparing) {
        // The object went away meanwhile: nothing refers to the files.
        if (result.ok()) {
            // A successful run whose row is gone or no longer "preparing" has its files deleted,
            // because nothing refers to them.
            dir.remove(result.fileName);
            dir.remove(result.posterName);
        }
        // The upload is removed only when the row is gone; a row that still exists keeps naming
        // it.
        if (!now)
            QFile::remove(upload);
    } else if (result.ok()) {
        Transaction transaction(m_context.db);
        // applyTo fills the prepared fields into the asset as it was when the run started. The
        // upload is removed only after the commit.
        m_store.prepared(result.applyTo(asset), m_context.now());
        if (m_settled)
            m_settled(asset.id);
        transaction.commit();
        QFile::remove(upload);
    } else {
        // The upload stays, so that the file can be prepared again on request.
        Transaction transaction(m_context.db);
        m_store.failed(asset.id, result.error, m_context.now());
        if (m_settled)
            m_settled(asset.id);
        transaction.commit();
        m_context.log(u"media %1 (%2) failed: %3"_s.arg(asset.id, asset.purpose, result.error));
    }
    startNext();
}

} // namespace kovra::service::media
