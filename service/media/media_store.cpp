/*
 * Keeps the media_assets rows through the Database handle. An upload is inserted as "preparing";
 * the worker's outcome then either makes it "ready", with the file fields filled and the upload
 * name cleared, or "failed", with its code kept, and retry sends a failed one back to "preparing".
 * Every whole-asset SELECT uses kColumns and readAsset, so the two must list columns in the same
 * order. Letting assets go takes two steps: dropUnused deletes the rows nothing else shows and
 * returns their file names, and removeLeftovers deletes those files once the caller's change is
 * committed.
 */
#include "media/media_store.h"

#include "db/database.h"
#include "media/media_preparation.h"

#include <QDir>

#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace kovra::service::media {

namespace {

// The position of each column here is the index readAsset reads it from; a new column is appended
// here and read with the next index there.
const QString kColumns = u"id, object_id, product_id, account_id, purpose, status, error, upload_name, upload_bytes,"
                         " file_name, poster_name, content_type, stored_bytes, width, height, duration_ms, created_at,"
                         " prepared_at"_s;

// NULL columns come back as empty strings and zeroes, so an asset without an upload, poster or
// product has empty fields rather than missing ones.
MediaAsset readAsset(const QSqlQuery &row)
{
    MediaAsset asset;
    asset.id = row.value(0).toString();
    asset.objectId = row.value(1).toString();
    asset.productId = row.value(2).toString();
    asset.accountId = row.value(3).toString();
    asset.purpose = row.value(4).toString();
    asset.status = row.value(5).toString();
    asset.error = row.value(6).toString();
    asset.uploadName = row.value(7).toString();
    asset.uploadBytes = row.value(8).toLongLong();
    asset.fileName = row.value(9).toString();
    asset.posterName = row.value(10).toString();
    asset.contentType = row.value(11).toString();
    asset.storedBytes = row.value(12).toLongLong();
    asset.width = row.value(13).toInt();
    asset.height = row.value(14).toInt();
    asset.durationMs = row.value(15).toLongLong();
    asset.createdAt = row.value(16).toLongLong();
    asset.preparedAt = row.value(17).toLongLong();
    return asset;
}

// An invalid QVariant binds NULL; a null QString would bind '' (see Database::run),
// which the foreign keys refuse.
QVariant orNull(const QString &text)
{
    // For example, a photo not uploaded for a product binds NULL for product_id instead of an
    // empty text.
    return text.isEmpty() ? QVariant() : QVariant(text);
}

} // namespace

QJsonObject MediaAsset::toJson() const
{
    QJsonObject record{{u"id"_s, id}, {u"status"_s, status}, {u"purpose"_s, purpose}};
    record.insert(u"error"_s, error.isEmpty() ? QJsonValue() : QJsonValue(error));
    // Only a ready asset with a file name gets addresses. A preparing or failed asset has url and
    // poster_url as JSON null, and a ready one without a poster has only url; for example,
    // fileName "a.jpg" gives "media/files/a.jpg".
    const bool served = ready() && !fileName.isEmpty();
    record.insert(u"url"_s, served ? QJsonValue(kFilePath + fileName) : QJsonValue());
    record.insert(u"poster_url"_s, served && !posterName.isEmpty() ? QJsonValue(kFilePath + posterName) : QJsonValue());
    return record;
}

void MediaStore::insert(const MediaAsset &asset)
{
    m_db.run(u"INSERT INTO media_assets (id, object_id, product_id, account_id, purpose, status, error, upload_name,"
             " upload_bytes, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
             {asset.id, asset.objectId, orNull(asset.productId), orNull(asset.accountId), asset.purpose, asset.status,
              orNull(asset.error), orNull(asset.uploadName), asset.uploadBytes, asset.createdAt});
}

std::optional<MediaAsset> MediaStore::find(const QString &id)
{
    QSqlQuery row = m_db.run(u"SELECT "_s + kColumns + u" FROM media_assets WHERE id = ?"_s, {id});
    if (!row.next())
        return std::nullopt;
    return readAsset(row);
}

std::optional<ServedFile> MediaStore::findByFile(const QString &name)
{
    // An empty name ends the look-up before any query, so nothing is ever served under an empty
    // name.
    if (name.isEmpty())
        return std::nullopt;
    QSqlQuery row = m_db.run(u"SELECT "_s + kColumns
                                 + u" FROM media_assets WHERE status = 'ready' AND (file_name = ? OR poster_name = ?)"_s,
                             {name, name});
    if (!row.next())
        return std::nullopt;
    ServedFile served{readAsset(row), false};
    // A match on file_name is the file itself, and any other match came through poster_name. When
    // both columns hold the same name, the result counts as the file.
    served.poster = served.asset.fileName != name;
    return served;
}

void MediaStore::prepared(const MediaAsset &asset, qint64 now)
{
    // Clearing upload_name here is what makes bytesHeld stop counting the received file and keeps
    // failedUploadsBefore from listing it. File fields left empty by the preparation are stored as
    // NULL.
    m_db.run(u"UPDATE media_assets SET status = 'ready', error = NULL, upload_name = NULL, file_name = ?,"
             " poster_name = ?, content_type = ?, stored_bytes = ?, width = ?, height = ?, duration_ms = ?,"
             " prepared_at = ? WHERE id = ?"_s,
             {orNull(asset.fileName), orNull(asset.posterName), orNull(asset.contentType), asset.storedBytes,
              asset.width, asset.height, asset.durationMs, now, asset.id});
}

void MediaStore::failed(const QString &id, const QString &code, qint64 now)
{
    // upload_name is left as it was, so the received file can still be retried and is still
    // counted by bytesHeld.
    m_db.run(u"UPDATE media_assets SET status = 'failed', error = ?, prepared_at = ? WHERE id = ?"_s,
             {code, now, id});
}

void MediaStore::retry(const QString &id)
{
    // The status condition makes this a no-op for an asset that is not failed. Only the row
    // changes; putting the asset in the worker's queue is a separate step.
    m_db.run(u"UPDATE media_assets SET status = 'preparing', error = NULL, prepared_at = NULL"
             " WHERE id = ? AND status = 'failed'"_s,
             {id});
}

QList<MediaAsset> MediaStore::preparing()
{
    QList<MediaAsset> assets;
    QSqlQuery rows = m_db.run(u"SELECT "_s + kColumns + u" FROM media_assets WHERE status = 'preparing' ORDER BY seq"_s);
    while (rows.next())
        assets.append(readAsset(rows));
    return assets;
}

QList<MediaAsset> MediaStore::failedUploadsBefore(qint64 before)
{
    QList<MediaAsset> assets;
    // Rows whose upload was already dropped have upload_name NULL, so they are not listed a second
    // time. The comparison is strict, so a row created exactly at `before` is kept.
    QSqlQuery rows = m_db.run(u"SELECT "_s + kColumns
                                  + u" FROM media_assets WHERE status = 'failed' AND upload_name IS NOT NULL"
                                    " AND created_at < ?"_s,
                              {before});
    while (rows.next())
        assets.append(readAsset(rows));
    return assets;
}

void MediaStore::dropUpload(const QString &id)
{
    // Only the row changes; the received file itself is not removed here. From then on, bytesHeld
    // no longer counts that row's upload_bytes.
    m_db.run(u"UPDATE media_assets SET upload_name = NULL WHERE id = ?"_s, {id});
}

int MediaStore::uploadsSince(const QString &accountId, qint64 since)
{
    // Every row the account created at or after `since` is counted, whatever its status, so failed
    // uploads use up the limit as well. Rows deleted by dropUnused no longer count.
    QSqlQuery row = m_db.run(u"SELECT COUNT(*) FROM media_assets WHERE account_id = ? AND created_at >= ?"_s,
                             {accountId, since});
    return row.next() ? row.value(0).toInt() : 0;
}

// Each row adds upload_bytes while it still names an upload, plus its stored_bytes. For example,
// an 8 MB upload still preparing counts 8 MB; once prepared into 3 MB of file and poster, its
// upload name is cleared and it counts 3 MB. COALESCE turns the sum over an empty table into 0.
qint64 MediaStore::bytesHeld()
{
    // A received file counts until preparation replaces it by its result.
    QSqlQuery row = m_db.run(u"SELECT COALESCE(SUM(CASE WHEN upload_name IS NOT NULL THEN upload_bytes ELSE 0 END"
                             " + stored_bytes), 0) FROM media_assets"_s);
    return row.next() ? row.value(0).toLongLong() : 0;
}

bool MediaStore::usedElsewhere(const QString &assetId, const QString &exceptPostId)
{
    // A single row from any of the four sources makes the scalar valid, and LIMIT 1 stops at the
    // first one. Only post uses can be excepted; any logo or product-photo use always counts.
    return m_db.scalar(u"SELECT 1 FROM post_media WHERE asset_id = ? AND post_id <> ?"
                       " UNION ALL SELECT 1 FROM posts WHERE cover_id = ? AND id <> ?"
                       " UNION ALL SELECT 1 FROM objects WHERE logo_id = ?"
                       " UNION ALL SELECT 1 FROM products WHERE photo_id = ? LIMIT 1"_s,
                       {assetId, exceptPostId, assetId, exceptPostId, assetId, assetId})
        .isValid();
}

MediaLeftovers MediaStore::dropUnused(const QStringList &assetIds)
{
    MediaLeftovers leftovers;
    // A duplicate id finds no row the second time and is skipped. usedElsewhere runs with no post
    // excepted, so the caller's own attachment must already be gone from the rows, or the asset is
    // kept.
    for (const QString &id : assetIds) {
        const std::optional<MediaAsset> asset = find(id);
        if (!asset || usedElsewhere(id))
            continue;
        for (const QString &name : {asset->fileName, asset->posterName}) {
            if (!name.isEmpty())
                leftovers.prepared.append(name);
        }
        if (!asset->uploadName.isEmpty())
            leftovers.received.append(asset->uploadName);
        // A file still waiting for the worker is skipped by it; one in its
        // hands has its results thrown away (see MediaWorker::finish).
        m_db.run(u"DELETE FROM media_assets WHERE id = ?"_s, {id});
    }
    return leftovers;
}

// Prepared names are removed from the media folder and received names from its received subfolder.
// A failed QDir::remove is ignored, which is why a file that is already missing is no fault.
void removeLeftovers(const QString &mediaDir, const MediaLeftovers &leftovers)
{
    QDir prepared(mediaDir);
    QDir received(receivedFolder(mediaDir));
    for (const QString &name : leftovers.prepared)
        prepared.remove(name);
    for (const QString &name : leftovers.received)
        received.remove(name);
}

std::optional<QString> MediaStore::objectLogo(const QString &objectId)
{
    QSqlQuery row = m_db.run(u"SELECT logo_id FROM objects WHERE id = ?"_s, {objectId});
    // A missing object and an object without a logo both give nullopt.
    if (!row.next() || row.value(0).isNull())
        return std::nullopt;
    return row.value(0).toString();
}

void MediaStore::setObjectLogo(const QString &objectId, const std::optional<QString> &assetId, qint64 now)
{
    // nullopt binds an invalid QVariant, that is NULL, which detaches the logo. The asset it named
    // stays in media_assets.
    m_db.run(u"UPDATE objects SET logo_id = ?, updated_at = ? WHERE id = ?"_s,
             {assetId ? QVariant(*assetId) : QVariant(), now, objectId});
}

std::optional<QString> MediaStore::productPhoto(const QString &productId)
{
    QSqlQuery row = m_db.run(u"SELECT photo_id FROM products WHERE id = ?"_s, {productId});
    // A missing product and a product without a photo both give nullopt.
    if (!row.next() || row.value(0).isNull())
        return std::nullopt;
    return row.value(0).toString();
}

void MediaStore::setProductPhoto(const QString &productId, const std::optional<QString> &assetId, qint64 now)
{
    // Passing nullopt clears photo_id the same way; the old asset is not dropped here.
    m_db.run(u"UPDATE products SET photo_id = ?, updated_at = ? WHERE id = ?"_s,
             {assetId ? QVariant(*assetId) : QVariant(), now, productId});
}

} // namespace kovra::service::media
