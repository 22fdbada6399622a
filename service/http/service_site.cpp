/*
 * Routes each request by path prefix. API paths go to the API router, except media paths, which
 * are served directly. Then come the download and map prefixes, and anything else is 404. bodyRule
 * makes the same API split for the I/O thread.
 */
#include "http/service_site.h"

#include "http/api_router.h"
#include "http/download_area.h"
#include "http/json_fields.h"
#include "map/map_area.h"
#include "media/media_files.h"

namespace kovra::service {

BodyRule ServiceSite::bodyRule(QByteArrayView method, QByteArrayView path, QByteArrayView query) const
{
    if (path.startsWith(kApiPrefix))
        return m_api.bodyRule(method, path.sliced(kApiPrefix.size()), query);
    // Every path outside the API gets a buffered rule capped at kJsonBodyLimit, with the
    // bodyTooLarge code copied into the rule's byte array.
    return BodyRule{BodyRule::Kind::Buffered, kJsonBodyLimit, QByteArray(Errors::bodyTooLarge.text().data(), Errors::bodyTooLarge.text().size())};
}

QCoro::Task<HttpAnswer> ServiceSite::handle(HttpRequest request)
{
    const QByteArrayView path(request.path);
    if (path.startsWith(kApiPrefix)) {
        const QByteArrayView apiPath = path.sliced(kApiPrefix.size());
        // Media is matched before the router, so these requests never become a RawApiRequest and
        // may answer with a file range rather than JSON.
        if (apiPath.startsWith(media::MediaFiles::kPath))
            co_return m_media.serve(request.method, apiPath.sliced(media::MediaFiles::kPath.size()),
                                    request.header("authorization"), request.header("range"));
        // The header values are read before body and file are moved out, since braced initialisers
        // run left to right; request is not used after this.
        RawApiRequest raw{request.method,
                          QString::fromLatin1(path.sliced(kApiPrefix.size())),
                          QUrlQuery(QString::fromLatin1(request.query)),
                          request.header("authorization"),
                          request.header("content-type"),
                          std::move(request.body),
                          std::move(request.file)};
        const ApiReply reply = co_await m_api.respond(std::move(raw));
        // Router replies always go out as JSON carrying the reply's status and body.
        co_return HttpAnswer::json(reply.status, reply.body);
    }
    if (path.startsWith(DownloadArea::kPrefix))
        co_return m_downloads.serve(request.method, path.sliced(DownloadArea::kPrefix.size()), request.header("range"));
    if (path.startsWith(maps::MapArea::kPrefix))
        co_return m_map.serve(request.method, path.sliced(maps::MapArea::kPrefix.size()), request.header("host"));
    co_return HttpAnswer::error(404, Errors::notFound);
}

} // namespace kovra::service
