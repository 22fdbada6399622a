#pragma once

#include "media/media_preparation.h"
#include "media/media_store.h"

#include <QFutureWatcher>
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>

namespace kovra::service {
struct ServiceContext;
}

namespace kovra::service::media {

// Prepares received files one at a time on a thread of its own, so the
// service goes on answering meanwhile; the outcome is written to the store
// on the thread that owns the database. The queue is bounded: new uploads
// ask whether there is room first and are refused when there is none.
class MediaWorker : public QObject
{
public:
    MediaWorker(ServiceContext &context, MediaStore &store, QString mediaDir, int capacity, bool paused,
                PreparationOptions options = {});
    // Stops a preparation under way (its asset stays "preparing" and is
    // taken up again at the next start) and waits for the thread.
    ~MediaWorker() override;

    // Waiting and running files; whether one more fits.
    int length() const { return int(m_waiting.size()) + (m_running ? 1 : 0); }
    bool hasRoom() const { return length() < m_capacity; }

    // Queues an asset whose upload lies in the received folder. Callers
    // check hasRoom() first; assets taken up again at a start are queued
    // whatever the bound, they were accepted before.
    void enqueue(const QString &assetId);

    // At start: assets a stopped service left "preparing" go back to the
    // queue while their upload is still there, the others fail with
    // "upload_interrupted".
    void resume();

    QString uploadPath(const MediaAsset &asset) const;

    // Told, in the same transaction, of every asset whose preparation ended
    // (ready or failed), so that what shows it can follow.
    void setSettledListener(std::function<void(const QString &assetId)> listener) { m_settled = std::move(listener); }

private:
    void startNext();
    void finish();

    ServiceContext &m_context;
    MediaStore &m_store;
    QString m_mediaDir;
    int m_capacity;
    bool m_paused;
    PreparationOptions m_options;
    std::function<void(const QString &)> m_settled;
    std::deque<QString> m_waiting;
    bool m_running = false;
    MediaAsset m_current;
    std::atomic_bool m_cancel{false};
    QFutureWatcher<PreparedMedia> m_watcher;
    QThreadPool m_thread; // last: its destruction waits for the preparation under way
};

} // namespace kovra::service::media
