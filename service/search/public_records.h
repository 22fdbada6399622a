#pragma once

#include <QJsonArray>
#include <QList>

namespace kovra::service {

class Database;

// What every signed-in account may see of business objects and products, in
// one place for the marketplace search, the feed and the public pages: no
// owner names, roles, members, stock counts or purchase prices. Which rows
// are public is the caller's choice (see kPublicProduct); these build the
// records of the rows it chose.
namespace public_records {

// Object records (id, name, kind, available, description, address, contact,
// services, tags, logo_url, cover_url) of the objects with these `seq`s, in
// that order; unknown ones are left out.
QJsonArray objects(Database &db, const QList<qint64> &seqs);

// Whether a product record names its photo: shops' public goods do; the
// photo of a product no shop offers is for the object's staff only, so its
// record does not point at a file the reader would be refused.
enum class Photo { Shown, Left };

// Product records (id, name, sku, description, tags, codes, unit, in_stock,
// sale_cents, listed, active, category_id, object_id, shop_name, available,
// photo_id and photo_url) of the products with these `seq`s, in that order.
QJsonArray products(Database &db, const QList<qint64> &seqs, Photo photo = Photo::Shown);

} // namespace public_records

} // namespace kovra::service
