#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace kovra::service {
class Database;
}

namespace kovra::service::media {

// Where an asset is in its life: received and waiting for (or in) the
// preparation worker, prepared and attachable, or refused with a code.
inline const QString kPreparing = QStringLiteral("preparing");
inline const QString kReady = QStringLiteral("ready");
inline const QString kFailed = QStringLiteral("failed");

// Addresses of prepared files, relative to the service's base address. The
// route behind them decides per file whether it may be shown and to whom.
inline const QString kFilePath = QStringLiteral("media/files/");

// One uploaded file (media_assets).
struct MediaAsset
{
    QString id;
    QString objectId;
    QString productId;    // the product a product photo was uploaded for, else empty
    QString accountId;    // who uploaded it
    QString purpose;      // "photo", "video", "logo", "cover"
    QString status = kPreparing;
    QString error;        // the preparation failure's code
    QString uploadName;   // the received file in the uploads folder, until prepared
    qint64 uploadBytes = 0;
    QString fileName;     // the prepared file in the media folder
    QString posterName;   // a video's still picture (also a small photo preview)
    QString contentType;  // of the prepared file
    qint64 storedBytes = 0;
    int width = 0;
    int height = 0;
    qint64 durationMs = 0;
    qint64 createdAt = 0;
    qint64 preparedAt = 0;

    bool ready() const { return status == kReady; }
    // The record the client reads: id, status, error, purpose, url, poster_url.
    QJsonObject toJson() const;
};

// The files of assets that were let go, to be removed from the disk once the
// change that let them go is committed (see removeLeftovers).
struct MediaLeftovers
{
    QStringList prepared;  // prepared files and posters, in the media folder
    QStringList received;  // uploads still waiting, in its "received" folder

    bool isEmpty() const { return prepared.isEmpty() && received.isEmpty(); }
};

// What a prepared file is to the serving route.
struct ServedFile
{
    MediaAsset asset;
    bool poster = false;  // the name was the asset's poster, not its file
};

// Removes the files of forgotten assets; a file already gone is no fault.
void removeLeftovers(const QString &mediaDir, const MediaLeftovers &leftovers);

class MediaStore
{
public:
    explicit MediaStore(Database &db) : m_db(db) {}

    void insert(const MediaAsset &asset);
    std::optional<MediaAsset> find(const QString &id);
    // The asset whose prepared file or poster has this name.
    std::optional<ServedFile> findByFile(const QString &name);

    // The worker's outcome. `prepared` fills the file fields, clears the
    // upload name and sets "ready"; `failed` sets "failed" with the code.
    void prepared(const MediaAsset &asset, qint64 now);
    void failed(const QString &id, const QString &code, qint64 now);
    // A failed asset sent back to the worker (its upload must still exist).
    void retry(const QString &id);
    // Assets a stopped service left "preparing", oldest first.
    QList<MediaAsset> preparing();
    // Failed assets uploaded before that moment that still keep their upload,
    // and forgetting such an upload (it can then no longer be retried).
    QList<MediaAsset> failedUploadsBefore(qint64 before);
    void dropUpload(const QString &id);

    // Uploads by the account since that moment (the hourly limit).
    int uploadsSince(const QString &accountId, qint64 since);
    // Bytes held by received and prepared files (the storage limit).
    qint64 bytesHeld();

    // Whether anything but the post `exceptPostId` shows the asset: another
    // post (as one of its files or as its cover), an object's logo, a
    // product's photo.
    bool usedElsewhere(const QString &assetId, const QString &exceptPostId = {});
    // Forgets those of the assets that nothing shows any more (as their
    // owner let go of them); returns their files for removeLeftovers.
    MediaLeftovers dropUnused(const QStringList &assetIds);

    // Attachments. An object's logo and a product's photo name one asset.
    std::optional<QString> objectLogo(const QString &objectId);
    void setObjectLogo(const QString &objectId, const std::optional<QString> &assetId, qint64 now);
    std::optional<QString> productPhoto(const QString &productId);
    void setProductPhoto(const QString &productId, const std::optional<QString> &assetId, qint64 now);

private:
    Database &m_db;
};

} // namespace kovra::service::media
