#pragma once

#include "media_pick.h"

#include <QByteArray>
#include <QFutureWatcher>
#include <QImage>
#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace kovra {

// Where the frame sits in the photo: scale 1 takes the largest frame of the
// shape's aspect, 4 a quarter of it across; the positions slide it from one
// edge (0) to the other (1).
struct PhotoFraming
{
    double scale = 1.0;
    double horizontal = 0.5;
    double vertical = 0.5;
    bool fitWhole = false;

    bool operator==(const PhotoFraming &) const = default;
};

// A photo decoded for framing. `fullSize` is the upright size the file
// describes; `image` holds its pixels, upright, possibly read at a smaller
// size when the full one carries more detail than any frame can use. Every
// frame is placed in full-size coordinates and only then mapped onto `image`.
struct DecodedPhoto
{
    QImage image;
    QSize fullSize;
    QString error; // set when the photo cannot be used; the image is null then
    // The same pixels brought down to what the small preview can show at any
    // scale, so that rebuilding it after each slider release stays quick.
    QImage previewImage;
};

// Reads the photo for the shape: checks format and pixel count on the header
// before decoding anything, turns it upright by its stored orientation and
// reads large photos scaled down. Safe to run off the UI thread.
DecodedPhoto decodePhoto(const QByteArray &bytes, PhotoShape shape);

// The crop in full-size coordinates (fit-whole aside). Rounding never lets it
// reach past the last pixel column or row.
QRect cropRect(QSize fullSize, PhotoShape shape, const PhotoFraming &framing);

// The size the framed picture leaves with: the crop (or the fit-whole canvas)
// brought down to the shape's largest size when it is over it; never enlarged.
QSize finalSize(QSize framed, PhotoShape shape);

// The framed picture at `size`, drawn from the decoded pixels. Pictures that
// leave as JPEG are flattened onto white; logos keep their transparency.
QImage renderFrame(const DecodedPhoto &photo, PhotoShape shape, const PhotoFraming &framing, QSize size);

// The size of the framed picture before any resizing: the crop, or the
// fit-whole canvas.
QSize framedSize(QSize fullSize, PhotoShape shape, const PhotoFraming &framing);

// The bytes that leave the dialog: resized to the largest size when over it,
// without metadata, PNG for a logo and JPEG otherwise. Empty when encoding fails.
QByteArray encodeFrame(const DecodedPhoto &photo, PhotoShape shape, const PhotoFraming &framing);

// The cropping dialog: frames one photo for its shape and answers with the
// final bytes, or none when cancelled. The photo is decoded once, off the UI
// thread, when the dialog is made; every failure shows inside the dialog,
// which stays open so that the user can cancel.
class CropPhoto : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("opened by a photo pick")
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString error READ error NOTIFY stateChanged)
    Q_PROPERTY(bool decoded READ decoded NOTIFY stateChanged)
    Q_PROPERTY(bool working READ working NOTIFY stateChanged)
    Q_PROPERTY(QUrl preview READ preview NOTIFY previewChanged)
    Q_PROPERTY(double scale READ scale WRITE setScale NOTIFY framingChanged)
    Q_PROPERTY(double horizontal READ horizontal WRITE setHorizontal NOTIFY framingChanged)
    Q_PROPERTY(double vertical READ vertical WRITE setVertical NOTIFY framingChanged)
    Q_PROPERTY(bool fitWhole READ fitWhole WRITE setFitWhole NOTIFY framingChanged)

public:
    CropPhoto(QByteArray bytes, PhotoShape shape, QObject *parent = nullptr);
    ~CropPhoto() override;

    QString title() const;
    QString error() const { return m_error; }
    bool decoded() const { return !m_photo.image.isNull(); }
    // Neither a preview nor an error yet: the photo is still being read.
    bool working() const { return m_previewBytes.isEmpty() && m_error.isEmpty(); }
    QUrl preview() const;
    const QByteArray &previewBytes() const { return m_previewBytes; }
    const DecodedPhoto &photo() const { return m_photo; }
    PhotoShape shape() const { return m_shape; }
    PhotoFraming framing() const { return m_framing; }

    double scale() const { return m_framing.scale; }
    double horizontal() const { return m_framing.horizontal; }
    double vertical() const { return m_framing.vertical; }
    bool fitWhole() const { return m_framing.fitWhole; }
    // The sliders move the frame while they are dragged; the preview follows
    // once the drag ends (settle), so that dragging stays smooth.
    void setScale(double scale);
    void setHorizontal(double horizontal);
    void setVertical(double vertical);
    void setFitWhole(bool fitWhole);
    Q_INVOKABLE void settle();

    // "Использовать кадр" and "Отмена".
    Q_INVOKABLE void accept();
    Q_INVOKABLE void cancel();

    bool isFinished() const { return m_finished; }
    const std::optional<QByteArray> &result() const { return m_result; }

Q_SIGNALS:
    void stateChanged();
    void previewChanged();
    void framingChanged();
    void finished();

private:
    void decodedReady();
    void rebuildPreview();
    void setError(const QString &error);
    void setFraming(const PhotoFraming &framing);

    PhotoShape m_shape;
    DecodedPhoto m_photo;
    PhotoFraming m_framing;
    std::optional<PhotoFraming> m_previewFraming; // what the preview shows
    QByteArray m_previewBytes;
    QString m_error;
    QFutureWatcher<DecodedPhoto> m_decoding;
    bool m_finished = false;
    std::optional<QByteArray> m_result;
};

// Opens the cropping dialog on the stack as a dialog that a click outside does
// not close and waits for its answer. The dialog closes with none when the
// stack closes it or `caller` (when given) goes away.
QCoro::Task<std::optional<QByteArray>> cropPhoto(Navigation *navigation, QObject *caller, QByteArray bytes,
                                                 PhotoShape shape);

}
