#pragma once

// Small photo files made on the spot: encoded pictures, a JPEG carrying an
// EXIF orientation, and PNG headers that claim any size without the pixels.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QtEndian>

#include <cstdlib>

namespace kovra::test {

inline QByteArray encoded(const QImage &image, const char *format, int quality = 95)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// A picture split into bands of colour, left to right or top to bottom.
inline QImage bands(QSize size, const QList<QColor> &colours, Qt::Orientation direction,
                    QImage::Format format = QImage::Format_RGB32)
{
    QImage image(size, format);
    QPainter painter(&image);
    const int count = int(colours.size());
    for (int i = 0; i < count; ++i) {
        if (direction == Qt::Horizontal) {
            const int from = size.width() * i / count, to = size.width() * (i + 1) / count;
            painter.fillRect(QRect(from, 0, to - from, size.height()), colours[i]);
        } else {
            const int from = size.height() * i / count, to = size.height() * (i + 1) / count;
            painter.fillRect(QRect(0, from, size.width(), to - from), colours[i]);
        }
    }
    return image;
}

// The JPEG with an APP1 segment holding one EXIF tag, Orientation, put right
// after the start marker as cameras write it.
inline QByteArray withOrientation(const QByteArray &jpeg, quint16 orientation)
{
    QByteArray tiff("MM\0\x2a\0\0\0\x08", 8); // big-endian header, first directory at 8
    auto put16 = [&tiff](quint16 value) {
        char raw[2];
        qToBigEndian(value, raw);
        tiff.append(raw, 2);
    };
    auto put32 = [&tiff](quint32 value) {
        char raw[4];
        qToBigEndian(value, raw);
        tiff.append(raw, 4);
    };
    put16(1);          // one entry
    put16(0x0112);     // Orientation
    put16(3);          // SHORT
    put32(1);          // one value
    put16(orientation);
    put16(0);          // the value field's unused half
    put32(0);          // no further directory
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xff\xe1", 2);
    char length[2];
    qToBigEndian(quint16(payload.size() + 2), length);
    segment.append(length, 2);
    segment.append(payload);
    return jpeg.left(2) + segment + jpeg.mid(2);
}

inline quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xffffffffu;
    for (const char byte : bytes) {
        crc ^= quint8(byte);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

inline QByteArray pngChunk(const QByteArray &type, const QByteArray &data)
{
    char raw[4];
    QByteArray chunk;
    qToBigEndian(quint32(data.size()), raw);
    chunk.append(raw, 4);
    chunk.append(type + data);
    qToBigEndian(crc32(type + data), raw);
    chunk.append(raw, 4);
    return chunk;
}

// A PNG whose header claims width × height RGBA pixels, followed by a few
// bytes of image data that do not decode: a reader learns the size from it
// without any pixels existing.
inline QByteArray pngClaiming(quint32 width, quint32 height)
{
    QByteArray header(13, '\0');
    qToBigEndian(width, header.data());
    qToBigEndian(height, header.data() + 4);
    header[8] = 8;  // bits per channel
    header[9] = 6;  // RGBA
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", QByteArray(16, '\x5a'))
        + pngChunk("IEND", {});
}

inline QImage decoded(const QByteArray &bytes)
{
    QImage image = QImage::fromData(bytes);
    return image.convertToFormat(QImage::Format_ARGB32);
}

inline QByteArray formatOf(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader::imageFormat(&buffer);
}

// Colours after JPEG compression are close, not equal.
inline bool near(QColor actual, QColor expected, int tolerance = 12)
{
    return std::abs(actual.red() - expected.red()) <= tolerance
        && std::abs(actual.green() - expected.green()) <= tolerance
        && std::abs(actual.blue() - expected.blue()) <= tolerance
        && std::abs(actual.alpha() - expected.alpha()) <= tolerance;
}

}
