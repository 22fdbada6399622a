#pragma once

#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <memory>

class QCamera;
class QMediaCaptureSession;
class QVideoFrame;
class QVideoSink;

namespace kovra {

// Where scanner frames come from: the camera, or pictures in tests. It
// reports frames as they come and `unavailable` when it cannot deliver any.
class FrameSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    virtual void start() = 0;
    // The view that shows the live picture, when there is one.
    virtual void attachOutput(QObject *videoOutput) { Q_UNUSED(videoOutput); }

Q_SIGNALS:
    void frame(const QImage &image);
    void unavailable();
};

// The first camera through a capture session into a video sink. No camera,
// or one that fails or is refused, is reported as unavailable.
class CameraFrameSource : public FrameSource
{
    Q_OBJECT

public:
    explicit CameraFrameSource(QObject *parent = nullptr);
    ~CameraFrameSource() override;

    void start() override;
    void attachOutput(QObject *videoOutput) override;
    // Frames are converted only while the consumer asks for them.
    void setWanted(bool wanted) { m_wanted = wanted; }

private:
    void connectSink(QVideoSink *sink);
    void onFrame(const QVideoFrame &frame);

    std::unique_ptr<QMediaCaptureSession> m_session;
    std::unique_ptr<QCamera> m_camera;
    std::unique_ptr<QVideoSink> m_ownSink;
    QPointer<QVideoSink> m_sink;
    bool m_wanted = true;
};

// The text of the first barcode or QR code found in the picture, or the
// empty text. Safe to call from any thread.
QString decodeCode(const QImage &image);

// The camera scanner: frames from its source are decoded off the UI thread,
// one at a time (frames arriving meanwhile are dropped), and each code found
// is reported once; the same code again within a second is ignored.
class CodeScannerController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the code dialog")
    Q_PROPERTY(bool unavailable READ unavailable NOTIFY unavailableChanged)

public:
    CodeScannerController(std::unique_ptr<FrameSource> source, QObject *parent = nullptr);
    ~CodeScannerController() override;

    void start();
    bool unavailable() const { return m_unavailable; }
    bool decoding() const { return m_watcher.isRunning(); }
    Q_INVOKABLE void attachOutput(QObject *videoOutput);

    // The time after which the same code counts again.
    static constexpr qint64 kDuplicateMs = 1000;

Q_SIGNALS:
    void detected(const QString &code);
    void unavailableChanged();
    // Each frame whose decoding ended (tests wait for it).
    void frameDecoded();

private:
    void onFrame(const QImage &image);
    void onDecoded();

    std::unique_ptr<FrameSource> m_source;
    QFutureWatcher<QString> m_watcher;
    bool m_unavailable = false;
    QString m_lastCode;
    QElapsedTimer m_lastSeen;
};

}
