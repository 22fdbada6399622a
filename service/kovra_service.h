#pragma once

#include "service_options.h"

#include <memory>

namespace kovra::service {

class AccountsApi;
class ApiRouter;
class CartsApi;
class CatalogueApi;
class Database;
class DemoClip;
class DownloadArea;
class ExtractionApi;
class HttpFront;
namespace import {
class ImportApi;
}
namespace media {
class MediaApi;
}
namespace maps {
class MapArea;
class RoutesApi;
}
class MembersApi;
class ObjectsApi;
class ServiceSite;
namespace media {
class MediaFiles;
class AttachmentsApi;
}
namespace feed {
class CabinetApi;
class CommentsApi;
class FeedApi;
class ObjectPagesApi;
class PostsApi;
}
class PerformersApi;
class PricingApi;
class PublicationApi;
class SearchApi;
class Sessions;
struct ServiceContext;
class StockOperationsApi;

// The whole service: the database, the API and the download area behind one
// HTTP listener on 127.0.0.1. The data folder is the service's alone: it is
// created 0700 and every file in it 0600.
class KovraService
{
public:
    explicit KovraService(ServiceOptions options);
    ~KovraService();

    // Opens (or creates) the data folder and database, seeds demo data when
    // asked and the database is empty, and starts listening. Returns the
    // port; throws std::runtime_error with a readable reason on failure.
    quint16 start();

private:
    ServiceOptions m_options;
    std::unique_ptr<Database> m_db;
    std::unique_ptr<Sessions> m_sessions;
    std::unique_ptr<ServiceContext> m_context;
    std::unique_ptr<ApiRouter> m_router;
    std::unique_ptr<AccountsApi> m_accounts;
    std::unique_ptr<ObjectsApi> m_objects;
    std::unique_ptr<MembersApi> m_members;
    std::unique_ptr<CatalogueApi> m_catalogue;
    std::unique_ptr<StockOperationsApi> m_stockOperations;
    std::unique_ptr<PublicationApi> m_publication;
    std::unique_ptr<PricingApi> m_pricing;
    std::unique_ptr<CartsApi> m_carts;
    std::unique_ptr<PerformersApi> m_performers;
    std::unique_ptr<maps::RoutesApi> m_routes;
    std::unique_ptr<SearchApi> m_search;
    std::unique_ptr<ExtractionApi> m_extraction;
    std::unique_ptr<import::ImportApi> m_import;
    std::unique_ptr<media::MediaApi> m_media;
    std::unique_ptr<DownloadArea> m_downloads;
    std::unique_ptr<media::MediaFiles> m_mediaFiles;
    std::unique_ptr<media::AttachmentsApi> m_attachments;
    std::unique_ptr<feed::FeedApi> m_feed;
    std::unique_ptr<feed::ObjectPagesApi> m_objectPages;
    std::unique_ptr<feed::CommentsApi> m_comments;
    std::unique_ptr<feed::PostsApi> m_posts;
    std::unique_ptr<feed::CabinetApi> m_cabinet;
    std::unique_ptr<maps::MapArea> m_map;
    std::unique_ptr<ServiceSite> m_site;
    std::unique_ptr<DemoClip> m_demoClip; // stops before the database goes
    std::unique_ptr<HttpFront> m_http; // last: it goes first, before what it calls
};

} // namespace kovra::service
