/*
 * Draws one QImage as a scene-graph texture, fitted by Contain or Cover. setImage and setFit only
 * record the change and ask for a repaint. updatePaintNode then builds or reuses the image node,
 * uploads a texture only when the picture changed, and places it with targetRect and sourceRect.
 */
#include "media/picture_item.h"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>

namespace kovra {

PictureItem::PictureItem(QQuickItem *parent) : QQuickItem(parent)
{
    setFlag(ItemHasContents, true);
}

void PictureItem::setImage(const QImage &image)
{
    // A copy of the held picture shares its cache key, so handing over the same image again costs
    // no texture upload.
    if (image.cacheKey() == m_image.cacheKey() && image.isNull() == m_image.isNull())
        return;
    m_image = image;
    m_textureStale = true;
    update();
    Q_EMIT imageChanged();
}

void PictureItem::setFit(Fit fit)
{
    if (fit == m_fit)
        return;
    m_fit = fit;
    update();
    Q_EMIT fitChanged();
}

QRectF PictureItem::targetRect(QSizeF picture, QRectF box, Fit fit)
{
    if (fit == Cover || picture.isEmpty() || box.isEmpty())
        return box;
    // Contain example: a 1080×1920 picture in a 200×200 box scales to 112.5×200 and lands at x
    // 43.75, leaving equal bars on both sides.
    const QSizeF size = picture.scaled(box.size(), Qt::KeepAspectRatio);
    return QRectF(box.x() + (box.width() - size.width()) / 2, box.y() + (box.height() - size.height()) / 2,
                  size.width(), size.height());
}

QRectF PictureItem::sourceRect(QSizeF picture, QRectF box, Fit fit)
{
    if (fit == Contain || picture.isEmpty() || box.isEmpty())
        return QRectF(QPointF(0, 0), picture);
    // The largest part of the picture with the box's proportions, centred.
    const QSizeF part = box.size().scaled(picture, Qt::KeepAspectRatio);
    // Cover example: a 200×100 box against a 1080×1080 picture gives a 1080×540 part starting at y
    // 270, which the node stretches over the whole box.
    return QRectF((picture.width() - part.width()) / 2, (picture.height() - part.height()) / 2, part.width(),
                  part.height());
}

void PictureItem::geometryChange(const QRectF &now, const QRectF &before)
{
    QQuickItem::geometryChange(now, before);
    // Only a size change alters the fitted rects; a move alone leaves the node as it is.
    if (now.size() != before.size())
        update();
}

QSGNode *PictureItem::updatePaintNode(QSGNode *old, UpdatePaintNodeData *)
{
    auto *node = static_cast<QSGImageNode *>(old);
    if (m_image.isNull() || width() <= 0 || height() <= 0 || !window()) {
        // With nothing to draw the node is dropped, and marking the texture stale makes the next
        // node upload the picture again.
        delete node;
        m_textureStale = true;
        return nullptr;
    }
    if (!node) {
        node = window()->createImageNode();
        // The node owns its texture, so each texture goes away with the node or when a new one
        // replaces it.
        node->setOwnsTexture(true);
        node->setFiltering(QSGTexture::Linear);
        // Cards show 1080-pixel photos a fifth of their size; without mipmaps
        // the downscaled picture shimmers and loses its fine lines.
        node->setMipmapFiltering(QSGTexture::Linear);
        m_textureStale = true;
    }
    if (m_textureStale) {
        node->setTexture(window()->createTextureFromImage(m_image, QQuickWindow::TextureHasMipmaps));
        m_textureStale = false;
    }
    const QRectF box = boundingRect();
    const QSizeF picture = m_image.size();
    node->setRect(targetRect(picture, box, m_fit));
    node->setSourceRect(sourceRect(picture, box, m_fit));
    return node;
}

}
