#pragma once

#include <QImage>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace kovra {

// Draws one decoded picture fitted into the item: whole inside it, or
// covering it and cut at the edges. Screens hand it pictures they already
// hold (a chosen photo, a logo picked in a dialog); nothing is read here.
class PictureItem : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
    Q_PROPERTY(Fit fit READ fit WRITE setFit NOTIFY fitChanged)
    Q_PROPERTY(bool hasImage READ hasImage NOTIFY imageChanged)

public:
    enum Fit { Contain, Cover };
    Q_ENUM(Fit)

    explicit PictureItem(QQuickItem *parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    bool hasImage() const { return !m_image.isNull(); }
    Fit fit() const { return m_fit; }
    void setFit(Fit fit);

    // Where the picture lands inside `box` and which part of it is shown.
    static QRectF targetRect(QSizeF picture, QRectF box, Fit fit);
    static QRectF sourceRect(QSizeF picture, QRectF box, Fit fit);

Q_SIGNALS:
    void imageChanged();
    void fitChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *) override;
    void geometryChange(const QRectF &now, const QRectF &before) override;

private:
    QImage m_image;
    Fit m_fit = Contain;
    bool m_textureStale = true;
};

}
