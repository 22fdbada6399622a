#pragma once

#include "media/media_preparation.h"

#include <QFutureWatcher>
#include <QObject>
#include <QProcess>
#include <QTimer>

#include <atomic>

namespace kovra::service {

struct ServiceContext;

// Makes the demo's short vertical clip (kDemoClipAssetId) once the service
// is up, when the demo data has none ready: ffmpeg records four seconds of a
// test pattern with a tone at 360×640, the preparation takes it as it takes
// an upload. Meanwhile the post of "Ковра Маркет" that shows it
// (addDemoClipPost) waits, "preparing", and is published when the clip is
// ready (or fails with it). It runs in the background because it takes ffmpeg a
// second or more, which the start of every demo service would otherwise
// wait for; with media preparation paused it waits for the next start. The recorded source is kept in the user's cache folder, so that
// later demo databases skip the recording and only prepare it.
class DemoClip : public QObject
{
    Q_OBJECT

public:
    DemoClip(ServiceContext &context, QString mediaDir, QString cacheDir);
    // Stops ffmpeg or the preparation under way and waits for them.
    ~DemoClip() override;

    void start();

private:
    void recorded(int exitCode, QProcess::ExitStatus status);
    void prepare();
    void prepared();
    void giveUp(const QString &reason);
    // The clip's asset, "preparing" until it is made, and its post.
    void addPending();

    ServiceContext &m_context;
    QString m_mediaDir;
    QString m_source;
    QString m_partial;
    QString m_objectId;
    QProcess m_ffmpeg;
    QTimer m_deadline;
    QFutureWatcher<media::PreparedMedia> m_watcher;
    std::atomic_bool m_cancel = false;
};

} // namespace kovra::service
