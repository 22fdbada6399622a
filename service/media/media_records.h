#pragma once

#include "media/media_store.h"

#include <QJsonObject>
#include <QVariant>

namespace kovra::service::media {

// Records that show an attached file (an object's logo, a product's photo)
// read the file's name in the same query as the record, through a LEFT JOIN
// on media_assets, rather than one look-up per row. Only ready assets are
// ever attached, so a joined name is a file that is served.

// For queries over products aliased "p": the photo's asset and file name.
inline const QString kProductPhotoJoin = QStringLiteral(" LEFT JOIN media_assets pm ON pm.id = p.photo_id");
inline const QString kProductPhotoColumns = QStringLiteral("p.photo_id, pm.file_name");

// For queries over objects aliased "o": the logo's file name.
inline const QString kObjectLogoJoin = QStringLiteral(" LEFT JOIN media_assets lm ON lm.id = o.logo_id");
inline const QString kObjectLogoColumn = QStringLiteral("lm.file_name");

// The address a record gives for a prepared file, relative to the base address.
inline QString fileUrl(const QString &fileName)
{
    return kFilePath + fileName;
}

// Adds "photo_id" and "photo_url" to a product record when the product has
// a photo; a product without one carries neither.
inline void putProductPhoto(QJsonObject &product, const QVariant &photoId, const QVariant &fileName)
{
    if (photoId.isNull())
        return;
    product.insert(QStringLiteral("photo_id"), photoId.toString());
    if (!fileName.isNull())
        product.insert(QStringLiteral("photo_url"), fileUrl(fileName.toString()));
}

// Adds "logo_url" to an object record when the object has a logo.
inline void putObjectLogo(QJsonObject &object, const QVariant &fileName)
{
    if (!fileName.isNull())
        object.insert(QStringLiteral("logo_url"), fileUrl(fileName.toString()));
}

} // namespace kovra::service::media
