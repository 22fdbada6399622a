#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace kovra {

// The rules the product and object cards share with the marketplace and the
// storefront: grid geometry, stock and price wording, the catalogue status,
// and the placeholder letter of an object.
class ProductCards : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // Columns of a product grid: one per 180 of width, at least 2, at most 5.
    Q_INVOKABLE static int columns(qreal width);
    // Every cell has the same height: the square picture, two text lines
    // (scaled with the user's text size) and the 44-high action row.
    Q_INVOKABLE static qreal cellHeight(qreal width, int columns, qreal textScale = 1.0);

    Q_INVOKABLE static bool stocked(const QVariantMap &product);
    Q_INVOKABLE static bool priced(const QVariantMap &product);
    // The product has a main photo to read (`photo_url`).
    Q_INVOKABLE static bool hasPhoto(const QVariantMap &product);
    Q_INVOKABLE static bool inCatalogue(const QVariantMap &product);
    Q_INVOKABLE static QString catalogueStatus(const QVariantMap &product);

    // The price line: money in som when priced, else "Цена не указана".
    Q_INVOKABLE static QString priceText(const QVariantMap &product);
    // The stock line: the exact quantity for the object's own staff, else
    // only whether it is in stock, with the unit.
    Q_INVOKABLE static QString stockText(const QVariantMap &product, bool ownerMode);

    // The first user-perceived character of a name, upper-cased: never half
    // of a surrogate pair or a letter without its accent.
    Q_INVOKABLE static QString initial(const QString &name);
};

}
