#include "demo/demo_clip.h"

#include "db/database.h"
#include "demo/feed_demo.h"
#include "demo/media_demo.h"
#include "feed/posts_api.h"
#include "service_context.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace kovra::service {

namespace {

// The recording's settings are part of its cached name: a change of them
// records anew.
const QString kSourceName = u"demo-clip-360x640-4s-v1.mp4"_s;
constexpr int kRecordTimeoutMs = 60'000;

} // namespace

DemoClip::DemoClip(ServiceContext &context, QString mediaDir, QString cacheDir)
    : m_context(context), m_mediaDir(std::move(mediaDir)), m_source(QDir(cacheDir).filePath(kSourceName))
{
    // Several demo services may record at the same time; each writes its own
    // file and the last rename wins with an equal recording.
    m_partial = m_source + u".%1.part"_s.arg(QCoreApplication::applicationPid());
    m_ffmpeg.setStandardInputFile(QProcess::nullDevice());
    m_ffmpeg.setStandardOutputFile(QProcess::nullDevice());
    m_ffmpeg.setStandardErrorFile(QProcess::nullDevice());
    connect(&m_ffmpeg, &QProcess::finished, this, &DemoClip::recorded);
    connect(&m_ffmpeg, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            giveUp(u"ffmpeg did not start"_s);
    });
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] { m_ffmpeg.kill(); });
    connect(&m_watcher, &QFutureWatcherBase::finished, this, &DemoClip::prepared);
}

DemoClip::~DemoClip()
{
    m_cancel = true;
    m_watcher.disconnect(this);
    m_ffmpeg.disconnect(this);
    if (m_ffmpeg.state() != QProcess::NotRunning) {
        m_ffmpeg.kill();
        m_ffmpeg.waitForFinished(5'000);
        QFile::remove(m_partial);
    }
    m_watcher.waitForFinished();
}

void DemoClip::start()
{
    Database &db = m_context.db;
    const QVariant readyClip = db.scalar(u"SELECT object_id FROM media_assets WHERE id = ? AND status = 'ready'"_s,
                                         {kDemoClipAssetId});
    if (readyClip.isValid()) {
        // Made by a service from before the feed: its post comes now.
        Transaction transaction(db);
        addDemoClipPost(db, readyClip.toString(), kDemoClipAssetId, m_context.now());
        transaction.commit();
        return;
    }
    m_objectId = db.scalar(u"SELECT id FROM objects WHERE name = ?"_s, {u"Ковра Маркет"_s}).toString();
    if (m_objectId.isEmpty())
        return;
    addPending();
    if (m_context.options.mediaPaused) {
        m_context.log(u"the demo clip waits: media preparation is paused"_s);
        return;
    }
    if (QFile::exists(m_source)) {
        prepare();
        return;
    }
    if (!QDir().mkpath(QFileInfo(m_source).absolutePath())) {
        giveUp(u"no cache folder"_s);
        return;
    }
    m_ffmpeg.start(u"ffmpeg"_s,
                   {u"-v"_s, u"error"_s, u"-y"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                    u"testsrc=size=360x640:rate=25:duration=4"_s, u"-f"_s, u"lavfi"_s, u"-i"_s,
                    u"sine=frequency=440:sample_rate=44100:duration=4"_s, u"-c:v"_s, u"libx264"_s, u"-preset"_s,
                    u"ultrafast"_s, u"-pix_fmt"_s, u"yuv420p"_s, u"-c:a"_s, u"aac"_s, u"-b:a"_s, u"64k"_s,
                    // One thread: the machine is shared with whatever the demo is for.
                    u"-threads"_s, u"1"_s, u"-shortest"_s, u"-movflags"_s, u"+faststart"_s, u"-f"_s, u"mp4"_s,
                    m_partial});
    m_deadline.start(kRecordTimeoutMs);
}

void DemoClip::addPending()
{
    Database &db = m_context.db;
    media::MediaStore store(db);
    Transaction transaction(db);
    if (!store.find(kDemoClipAssetId)) {
        media::MediaAsset asset;
        asset.id = kDemoClipAssetId;
        asset.objectId = m_objectId;
        // Made by the service, not uploaded by anyone: no account's hourly
        // uploads count it.
        asset.purpose = u"video"_s;
        asset.createdAt = m_context.now();
        store.insert(asset);
    }
    addDemoClipPost(db, m_objectId, kDemoClipAssetId, m_context.now());
    transaction.commit();
}

void DemoClip::recorded(int exitCode, QProcess::ExitStatus status)
{
    m_deadline.stop();
    if (status != QProcess::NormalExit || exitCode != 0) {
        QFile::remove(m_partial);
        giveUp(u"ffmpeg failed"_s);
        return;
    }
    // Replaced in one step (QFile::rename refuses an existing target), so a
    // service preparing the cached recording never finds it missing.
    if (std::rename(QFile::encodeName(m_partial).constData(), QFile::encodeName(m_source).constData()) != 0) {
        QFile::remove(m_partial);
        giveUp(u"cannot keep the recording"_s);
        return;
    }
    prepare();
}

void DemoClip::prepare()
{
    media::MediaAsset asset;
    asset.id = kDemoClipAssetId;
    asset.objectId = m_objectId;
    asset.purpose = u"video"_s;
    media::PreparationOptions options;
    options.cancel = &m_cancel;
    m_watcher.setFuture(QtConcurrent::run([asset, source = m_source, dir = m_mediaDir, options] {
        return media::prepareMedia(asset, source, dir, options);
    }));
}

void DemoClip::prepared()
{
    const media::PreparedMedia result = m_watcher.result();
    if (result.cancelled)
        return;
    if (!result.ok()) {
        // A broken recording is recorded again next time.
        QFile::remove(m_source);
        giveUp(u"its preparation failed: "_s + result.error);
        return;
    }
    media::MediaAsset asset;
    asset.id = kDemoClipAssetId;
    asset.objectId = m_objectId;
    asset.purpose = u"video"_s;
    asset.createdAt = m_context.now();
    media::MediaStore store(m_context.db);
    Transaction transaction(m_context.db);
    // A row left by an earlier start that failed is made ready in place.
    if (!store.find(asset.id))
        store.insert(asset);
    store.prepared(result.applyTo(asset), m_context.now());
    addDemoClipPost(m_context.db, m_objectId, asset.id, m_context.now());
    feed::settlePostsShowing(m_context, asset.id);
    transaction.commit();
    m_context.log(u"demo clip ready"_s);
}

void DemoClip::giveUp(const QString &reason)
{
    // Its post shows that the clip did not come, as any failed file's does.
    media::MediaStore store(m_context.db);
    const std::optional<media::MediaAsset> asset = store.find(kDemoClipAssetId);
    if (asset && asset->status == media::kPreparing) {
        Transaction transaction(m_context.db);
        store.failed(asset->id, media::PreparationError::preparationFailed, m_context.now());
        feed::settlePostsShowing(m_context, asset->id);
        transaction.commit();
    }
    m_context.log(u"the demo clip is not made: "_s + reason);
}

} // namespace kovra::service
