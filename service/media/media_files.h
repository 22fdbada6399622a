#pragma once

#include "http/http_message.h"

#include <QString>

namespace kovra::service {
class Database;
class Sessions;
}

namespace kovra::service::media {

// "media/files/<name>" under the API: the prepared files of media assets,
// raw bytes straight from the media folder, whole or as one byte range (so
// video players can seek). A file is served only while it is attached to
// something its caller may see:
//  - an object's logo: public, no token needed (objects are public);
//  - a post's photos, video and cover: public, no token needed (video players
//    cannot send one), while the post is one readers may see (published by an
//    available object);
//  - a product's photo: a signed-in account that is a member of the
//    product's object (any role), or any signed-in account while the product
//    is public in the marketplace. Without a valid token the answer is the
//    401 "login_required" of every authorised path; a valid session without
//    rights gets 404, never 401, which the client would take for a lost
//    session.
// A file that is attached to nothing, unknown, failed or still being
// prepared is 404, as is any name that is not a plain file name.
class MediaFiles
{
public:
    static constexpr QByteArrayView kPath = "media/files/";

    MediaFiles(Database &db, Sessions &sessions, QString folder)
        : m_db(db), m_sessions(sessions), m_folder(std::move(folder))
    {
    }

    // `name` is the request path after kPath, still percent-encoded.
    HttpAnswer serve(QByteArrayView method, QByteArrayView name, QByteArrayView authorization,
                     QByteArrayView range);

private:
    Database &m_db;
    Sessions &m_sessions;
    QString m_folder;
};

} // namespace kovra::service::media
