/*
 * Serves the prepared media files. serve() accepts only a GET of a plain file name and finds the
 * asset that owns that name. audienceOf() then decides who may read the file: logos and publicly
 * shown post files go to anyone. Product photos need an authenticated session with no pending
 * password change, and maySeeProductPhoto() must pass. The file is opened from the media folder
 * and passed to fileAnswer with a content type and the requested range; public and private answers
 * differ only in their cache header.
 */
#include "media/media_files.h"

#include "auth/sessions.h"
#include "db/database.h"
#include "feed/feed_store.h"
#include "http/file_answer.h"
#include "media/media_store.h"
#include "search/market_search.h"

#include <QDir>

using namespace Qt::StringLiterals;

namespace kovra::service::media {

namespace {

// Who may see an asset's file, from what it is attached to.
enum class Audience { Nobody, Everyone, ProductViewers };

// Attachments name assets of their own object only (the attaching routes
// check it), so each look-up goes by the asset's object and uses its index.
Audience audienceOf(Database &db, const MediaAsset &asset)
{
    // The logo test comes first, so a file that is both a logo and a product photo is served as
    // public.
    if (db.scalar(u"SELECT 1 FROM objects WHERE id = ? AND logo_id = ?"_s, {asset.objectId, asset.id}).isValid())
        return Audience::Everyone;
    // A post's files are public while readers may see the post: video
    // players cannot send a token.
    if (feed::FeedStore(db).showsPublicly(asset.id))
        return Audience::Everyone;
    // LIMIT 1 because several products of the object may name the same photo.
    if (db.scalar(u"SELECT 1 FROM products WHERE object_id = ? AND photo_id = ? LIMIT 1"_s, {asset.objectId, asset.id})
            .isValid())
        return Audience::ProductViewers;
    // A file attached to nothing is answered like an unknown file.
    return Audience::Nobody;
}

bool maySeeProductPhoto(Database &db, const MediaAsset &asset, const QString &accountId)
{
    // Passes when the product meets the kPublicProduct condition, or when the account is a member
    // of the product's object in any role.
    return db.scalar(u"SELECT 1 FROM products p JOIN objects o ON o.id = p.object_id"
                     " WHERE p.object_id = ? AND p.photo_id = ? AND (("_s
                         + QLatin1StringView(kPublicProduct)
                         + u") OR EXISTS (SELECT 1 FROM members m WHERE m.object_id = p.object_id"
                           " AND m.account_id = ?)) LIMIT 1"_s,
                     {asset.objectId, asset.id, accountId})
        .isValid();
}

QByteArray contentTypeOf(const QString &name, const ServedFile &served)
{
    // A poster shares its asset's row but may differ in type, since a video's poster is a JPEG.
    // Posters are therefore typed from their name, and main files from the stored type when there
    // is one.
    if (!served.poster && !served.asset.contentType.isEmpty())
        return served.asset.contentType.toLatin1();
    // Only the text after the last dot counts, in lower case: "a.b.JPG" gives "jpg".
    const QString suffix = name.section(u'.', -1).toLower();
    if (suffix == "jpg"_L1 || suffix == "jpeg"_L1)
        return "image/jpeg";
    if (suffix == "png"_L1)
        return "image/png";
    if (suffix == "webp"_L1)
        return "image/webp";
    if (suffix == "mp4"_L1)
        return "video/mp4";
    return "application/octet-stream";
}

} // namespace

HttpAnswer MediaFiles::serve(QByteArrayView method, QByteArrayView name, QByteArrayView authorization,
                             QByteArrayView range)
{
    // Any method other than GET is answered like an unknown file.
    if (method != "GET" || !isPlainFileName(name))
        return HttpAnswer::error(404, Errors::notFound);
    const QString fileName = QString::fromLatin1(name);
    MediaStore store(m_db);
    // The lookup goes by file name, and the ServedFile it returns says whether that name was the
    // poster.
    const std::optional<ServedFile> served = store.findByFile(fileName);
    if (!served)
        return HttpAnswer::error(404, Errors::notFound);

    // Public answers may be kept by any cache but must be revalidated before reuse.
    QByteArray cacheControl = "no-cache";
    switch (audienceOf(m_db, served->asset)) {
    case Audience::Nobody:
        return HttpAnswer::error(404, Errors::notFound);
    case Audience::Everyone:
        break;
    case Audience::ProductViewers: {
        const std::optional<Caller> caller = m_sessions.authenticate(authorization);
        if (!caller)
            return HttpAnswer::error(401, Errors::loginRequired);
        if (caller->mustChangePassword)
            return HttpAnswer::error(403, Errors::passwordChangeRequired);
        // Checked again against the product itself, not only its attachment, once the session is
        // known.
        if (!maySeeProductPhoto(m_db, served->asset, caller->accountId))
            return HttpAnswer::error(404, Errors::notFound);
        // Shared caches must not keep what only some accounts may see.
        cacheControl = "private, no-cache";
        break;
    }
    }

    // If the row exists but the file cannot be opened, the answer is still 404.
    std::optional<OpenFile> file = openRegularFile(QDir(m_folder).filePath(fileName));
    if (!file)
        return HttpAnswer::error(404, Errors::notFound);
    // The range header is passed through as it came; fileAnswer answers with the whole file or
    // with one byte range.
    HttpAnswer answer = fileAnswer(std::move(*file), contentTypeOf(fileName, *served), range);
    answer.cacheControl = cacheControl;
    return answer;
}

} // namespace kovra::service::media
