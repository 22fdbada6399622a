#pragma once

#include <QCache>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace kovra {

class OrderApi;

// One read of a protected photo in flight. Every picture that asks for the
// same address while it runs waits on this one; it ends once with the decoded
// picture, or with a null image when the photo could not be read or decoded.
class PhotoRead : public QObject
{
    Q_OBJECT

public:
    explicit PhotoRead(QString path, QObject *parent = nullptr) : QObject(parent), m_path(std::move(path)) {}
    const QString &path() const { return m_path; }

Q_SIGNALS:
    void finished(const QImage &image);

private:
    QString m_path;
};

// The decoded product photos of one service client, shared by every picture
// in its window. Photos are read with the session's token (never as public
// addresses), decoded on a worker thread, and kept in a cache whose cost is
// the decoded size in bytes and which never holds more than its bound.
class PhotoCache : public QObject
{
    Q_OBJECT

public:
    // A grid of a few hundred 1080-pixel photos stays around this size.
    static constexpr qsizetype kDefaultBound = 96 * 1024 * 1024;
    // Photos larger than this on either side are scaled down while decoding:
    // no screen shows them larger, and the cache holds more of them.
    static constexpr int kLargestSide = 2048;

    explicit PhotoCache(OrderApi *api, qsizetype bound = kDefaultBound, QObject *parent = nullptr);
    ~PhotoCache() override;

    // The cache of this client, made on first use and living as its child.
    static PhotoCache *of(OrderApi *api);

    // The photo when it is held.
    std::optional<QImage> cached(const QString &path);
    // The read of this address: the one already running, or a new one.
    PhotoRead *read(const QString &path);

    qsizetype cost() const { return m_images.totalCost(); }
    qsizetype bound() const { return m_images.maxCost(); }
    void setBound(qsizetype bytes) { m_images.setMaxCost(bytes); }
    int pendingCount() const { return int(m_pending.size()); }

    // The photo bytes as a picture fit for the screen, or a null image.
    static QImage decode(const QByteArray &bytes);

private:
    void fetch(PhotoRead *read);

    QPointer<OrderApi> m_api;
    QCache<QString, QImage> m_images;
    QHash<QString, PhotoRead *> m_pending;
};

}
