/*
 * Turns a text into a QR module image once, when the text changes, and paints that image scaled by
 * whole pixels and centred on a white background. setText stores the encoded image, so paint only
 * has to scale it. An empty or unencodable text leaves a null image and a plain white item.
 */
#include "qr_code_item.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

namespace kovra {

QrCodeItem::QrCodeItem(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(false);
}

void QrCodeItem::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    m_modules = encode(text);
    Q_EMIT textChanged();
    update();
}

QImage QrCodeItem::encode(const QString &text)
{
    if (text.isEmpty())
        return {};
    const QByteArray utf8 = text.toUtf8();
    // Version 0 lets libqrencode choose the smallest version that fits; the unique_ptr frees the
    // code on every return path.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(QRcode_encodeData(int(utf8.size()),
                                                                          reinterpret_cast<const unsigned char *>(utf8.constData()),
                                                                          0, QR_ECLEVEL_M),
                                                         &QRcode_free);
    if (!code)
        return {};
    const int width = code->width;
    QImage image(width, width, QImage::Format_Grayscale8);
    for (int y = 0; y < width; ++y) {
        uchar *row = image.scanLine(y);
        for (int x = 0; x < width; ++x)
            row[x] = (code->data[y * width + x] & 1) ? 0 : 255;
    }
    return image;
}

void QrCodeItem::paint(QPainter *painter)
{
    painter->fillRect(QRectF(0, 0, width(), height()), Qt::white);
    if (m_modules.isNull())
        return;
    // Whole pixels per module, four modules of quiet zone on each side.
    const int modules = m_modules.width() + 8;
    const int side = int(std::min(width(), height()));
    // Example: a 25-module code needs 33 modules with the quiet zone, so a 200 px side gives scale
    // 6 and a 150 px image with 25 px on each side. The max with 1 keeps at least one pixel per
    // module when the item is too small, and the code then spills over its edges.
    const int scale = std::max(1, side / modules);
    const int drawn = scale * m_modules.width();
    const int x = (int(width()) - drawn) / 2;
    const int y = (int(height()) - drawn) / 2;
    painter->drawImage(QRect(x, y, drawn, drawn), m_modules);
}

}
