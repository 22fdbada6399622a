#pragma once

#include "http/http_front.h"

namespace kovra::service {

class ApiRouter;
class DownloadArea;
namespace media {
class MediaFiles;
}
namespace maps {
class MapArea;
}

// What the service serves over HTTP: "/kovra/api/media/files/..." goes to the
// media files (raw bytes, not JSON), the rest of "/kovra/api/..." to the API
// router, "/downloads/kovra/..." to the download area, "/kovra/map/..." to the
// demo map, and any other path gets the JSON 404.
class ServiceSite : public HttpHandler
{
public:
    static constexpr QByteArrayView kApiPrefix = "/kovra/api/";

    ServiceSite(ApiRouter &api, const DownloadArea &downloads, media::MediaFiles &media, const maps::MapArea &map)
        : m_api(api), m_downloads(downloads), m_media(media), m_map(map)
    {
    }

    BodyRule bodyRule(QByteArrayView method, QByteArrayView path, QByteArrayView query) const override;
    QCoro::Task<HttpAnswer> handle(HttpRequest request) override;

private:
    ApiRouter &m_api;
    const DownloadArea &m_downloads;
    media::MediaFiles &m_media;
    const maps::MapArea &m_map;
};

} // namespace kovra::service
