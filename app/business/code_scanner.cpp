/*
 * Reads product codes from camera frames. CameraFrameSource opens the first camera into a capture
 * session and forwards each valid frame as a QImage. CodeScannerController decodes at most one
 * frame at a time on a worker thread with decodeCode. It emits detected for each new code,
 * suppressing the same code seen again within kDuplicateMs. The controller owns its source through
 * a unique_ptr, and its destructor waits for any decode still running.
 */
#include "code_scanner.h"

#include <QCamera>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QVideoFrame>
#include <QVideoSink>
#include <QtConcurrent/QtConcurrentRun>

#include <ZXing/ReadBarcode.h>

namespace kovra {

CameraFrameSource::CameraFrameSource(QObject *parent) : FrameSource(parent) {}

CameraFrameSource::~CameraFrameSource()
{
    // Stops the camera explicitly before the unique_ptrs destroy it.
    if (m_camera)
        m_camera->stop();
}

void CameraFrameSource::start()
{
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    if (cameras.isEmpty()) {
        // Reported once the caller is listening.
        QMetaObject::invokeMethod(this, &FrameSource::unavailable, Qt::QueuedConnection);
        return;
    }
    m_session = std::make_unique<QMediaCaptureSession>();
    m_camera = std::make_unique<QCamera>(cameras.first());
    connect(m_camera.get(), &QCamera::errorOccurred, this, [this](QCamera::Error error) {
        if (error != QCamera::NoError)
            Q_EMIT unavailable();
    });
    m_session->setCamera(m_camera.get());
    // A private sink is made only when none is set yet. attachOutput may later switch frames to
    // the video output's own sink.
    if (!m_sink) {
        m_ownSink = std::make_unique<QVideoSink>();
        m_session->setVideoSink(m_ownSink.get());
        connectSink(m_ownSink.get());
    }
    m_camera->start();
}

void CameraFrameSource::attachOutput(QObject *videoOutput)
{
    if (!m_session || !videoOutput)
        return;
    m_session->setVideoOutput(videoOutput);
    // The output brings its own sink, so frames are read from it from now on.
    connectSink(m_session->videoSink());
}

void CameraFrameSource::connectSink(QVideoSink *sink)
{
    // Drops the old sink's connections to this source so frames are not delivered from two sinks.
    if (m_sink)
        disconnect(m_sink, nullptr, this, nullptr);
    m_sink = sink;
    if (sink)
        connect(sink, &QVideoSink::videoFrameChanged, this, &CameraFrameSource::onFrame);
}

void CameraFrameSource::onFrame(const QVideoFrame &frame)
{
    // Frames are converted to QImage only while wanted, since the conversion runs for every frame.
    if (m_wanted && frame.isValid())
        Q_EMIT this->frame(frame.toImage());
}

QString decodeCode(const QImage &image)
{
    if (image.isNull())
        return {};
    // ZXing reads a luminance buffer here, so the picture is first turned into 8-bit grayscale.
    // bytesPerLine is passed because rows may be padded.
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                int(gray.bytesPerLine()));
    ZXing::DecodeHints hints;
    // TryHarder and TryRotate trade speed for finding codes that are small or turned.
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    const ZXing::Result result = ZXing::ReadBarcode(view, hints);
    if (!result.isValid())
        return {};
    return QString::fromStdString(result.text());
}

CodeScannerController::CodeScannerController(std::unique_ptr<FrameSource> source, QObject *parent)
    : QObject(parent), m_source(std::move(source))
{
    // The controller owns the source through a unique_ptr, so clearing its Qt parent prevents a
    // second deletion by that parent.
    m_source->setParent(nullptr);
    connect(m_source.get(), &FrameSource::frame, this, &CodeScannerController::onFrame);
    connect(m_source.get(), &FrameSource::unavailable, this, [this] {
        // unavailable is reported only once. Later failures change nothing.
        if (!m_unavailable) {
            m_unavailable = true;
            Q_EMIT unavailableChanged();
        }
    });
    connect(&m_watcher, &QFutureWatcher<QString>::finished, this, &CodeScannerController::onDecoded);
}

CodeScannerController::~CodeScannerController()
{
    // The decoding in flight holds its own copy of the picture; only its
    // result is dropped.
    disconnect(&m_watcher, nullptr, this, nullptr);
    // Disconnecting first keeps onDecoded from running during destruction, and waiting keeps the
    // worker from outliving the watcher.
    m_watcher.waitForFinished();
}

void CodeScannerController::start()
{
    m_source->start();
}

void CodeScannerController::attachOutput(QObject *videoOutput)
{
    m_source->attachOutput(videoOutput);
}

void CodeScannerController::onFrame(const QImage &image)
{
    // One frame in flight: the camera is faster than the decoder.
    if (m_watcher.isRunning() || image.isNull())
        return;
    m_watcher.setFuture(QtConcurrent::run(decodeCode, image));
}

void CodeScannerController::onDecoded()
{
    const QString code = m_watcher.result();
    // frameDecoded fires for every finished decode, including one that found nothing.
    Q_EMIT frameDecoded();
    if (code.isEmpty())
        return;
    // For example, the same code found 400 ms after its last report is dropped. At 1000 ms or
    // later it is reported again and the timer restarts.
    if (code == m_lastCode && m_lastSeen.isValid() && m_lastSeen.elapsed() < kDuplicateMs)
        return;
    m_lastCode = code;
    m_lastSeen.start();
    Q_EMIT detected(code);
}

}
