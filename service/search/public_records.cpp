/*
 * Builds public JSON records for a list of seqs. Each table is read by one query whose IN list has
 * a bound mark per seq, and the rows go into a hash keyed by seq. inOrder then emits them in the
 * caller's order, dropping seqs that matched no row. products() first reads each product's codes
 * in a separate query, so its record carries them as an array. Logo, cover and photo fields come
 * from the media helpers.
 */
#include "search/public_records.h"

#include "db/database.h"
#include "media/media_records.h"

#include <QHash>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace kovra::service::public_records {

namespace {

// "?, ?, ?" for `count` values: only the number of marks depends on the
// input, never the SQL's words.
QString marks(qsizetype count)
{
    // `count` copies of "?" joined by commas: 3 gives "?, ?, ?". The seqs themselves are bound
    // through values(), never written into the SQL.
    QStringList list;
    list.fill(u"?"_s, count);
    return list.join(u", "_s);
}

// Same order as the marks, so the first "?" is bound to the first seq, and so on.
QVariantList values(const QList<qint64> &seqs)
{
    QVariantList list;
    for (const qint64 seq : seqs)
        list.append(seq);
    return list;
}

// An IN query returns rows in no promised order, so the caller's order is restored here. A
// repeated seq appears twice, and a seq without a row is skipped.
QJsonArray inOrder(const QList<qint64> &seqs, const QHash<qint64, QJsonObject> &records)
{
    QJsonArray list;
    for (const qint64 seq : seqs) {
        if (records.contains(seq))
            list.append(records.value(seq));
    }
    return list;
}

} // namespace

QJsonArray objects(Database &db, const QList<qint64> &seqs)
{
    // An empty list answers an empty array without touching the database.
    if (seqs.isEmpty())
        return {};
    QHash<qint64, QJsonObject> records;
    QSqlQuery rows = db.run(u"SELECT o.seq, o.id, o.name, o.kind, o.available, o.description, o.address, o.contact,"
                            " o.services, o.tags, "_s
                                + media::kObjectLogoColumn + u", o.cover_path FROM objects o"_s + media::kObjectLogoJoin
                                + u" WHERE o.seq IN ("_s + marks(seqs.size()) + u")"_s,
                            values(seqs));
    while (rows.next()) {
        // The public profile only: no owner names, no role, no members.
        QJsonObject object{{u"id"_s, rows.value(1).toString()},
                           {u"name"_s, rows.value(2).toString()},
                           {u"kind"_s, rows.value(3).toString()},
                           {u"available"_s, rows.value(4).toBool()},
                           {u"description"_s, rows.value(5).toString()},
                           {u"address"_s, rows.value(6).toString()},
                           {u"contact"_s, rows.value(7).toString()},
                           {u"services"_s, rows.value(8).toString()},
                           {u"tags"_s, rows.value(9).toString()}};
        // Column 10 is the one media::kObjectLogoColumn selects; putObjectLogo decides what it
        // adds to the record.
        media::putObjectLogo(object, rows.value(10));
        // cover_url is only present when cover_path is not NULL.
        if (!rows.value(11).isNull())
            object.insert(u"cover_url"_s, rows.value(11).toString());
        records.insert(rows.value(0).toLongLong(), object);
    }
    return inOrder(seqs, records);
}

QJsonArray products(Database &db, const QList<qint64> &seqs, Photo photo)
{
    if (seqs.isEmpty())
        return {};
    // Codes are collected per seq in rowid order. A product without codes gets an empty array,
    // because codes.value(seq) returns a default-constructed QJsonArray.
    QHash<qint64, QJsonArray> codes;
    QSqlQuery codeRows = db.run(u"SELECT p.seq, c.code FROM product_codes c JOIN products p ON p.id = c.product_id"
                                " WHERE p.seq IN ("_s + marks(seqs.size()) + u") ORDER BY c.rowid"_s,
                                values(seqs));
    while (codeRows.next())
        codes[codeRows.value(0).toLongLong()].append(codeRows.value(1).toString());
    QHash<qint64, QJsonObject> records;
    // `p.stock_milli > 0` makes the database return only a yes/no, so the record holds in_stock
    // and not the stock count.
    QSqlQuery rows = db.run(u"SELECT p.seq, p.id, p.name, p.sku, p.description, p.tags, p.unit, p.stock_milli > 0,"
                            " p.sale_cents, p.listed, p.active, o.id, o.name, o.available, p.category_id, "_s
                                + media::kProductPhotoColumns + u" FROM products p JOIN objects o ON o.id = p.object_id"_s
                                + media::kProductPhotoJoin + u" WHERE p.seq IN ("_s + marks(seqs.size()) + u")"_s,
                            values(seqs));
    while (rows.next()) {
        const qint64 seq = rows.value(0).toLongLong();
        // A NULL category_id becomes JSON null, not an empty string.
        QJsonObject product{{u"id"_s, rows.value(1).toString()},
                            {u"name"_s, rows.value(2).toString()},
                            {u"sku"_s, rows.value(3).toString()},
                            {u"description"_s, rows.value(4).toString()},
                            {u"tags"_s, rows.value(5).toString()},
                            {u"codes"_s, codes.value(seq)},
                            {u"unit"_s, rows.value(6).toString()},
                            {u"in_stock"_s, rows.value(7).toBool()},
                            {u"sale_cents"_s, rows.value(8).toLongLong()},
                            {u"listed"_s, rows.value(9).toBool()},
                            {u"active"_s, rows.value(10).toBool()},
                            {u"object_id"_s, rows.value(11).toString()},
                            {u"shop_name"_s, rows.value(12).toString()},
                            {u"available"_s, rows.value(13).toBool()},
                            {u"category_id"_s, rows.value(14).isNull() ? QJsonValue() : QJsonValue(rows.value(14).toString())}};
        // Columns 15 and 16 are only read with Photo::Shown. With Photo::Left the record gets no
        // photo fields at all.
        if (photo == Photo::Shown)
            media::putProductPhoto(product, rows.value(15), rows.value(16));
        records.insert(seq, product);
    }
    return inOrder(seqs, records);
}

} // namespace kovra::service::public_records
