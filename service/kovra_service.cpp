#include "kovra_service.h"

#include "accounts_api.h"
#include "api_router.h"
#include "catalogue_api.h"
#include "database.h"
#include "demo_data.h"
#include "download_area.h"
#include "http_front.h"
#include "members_api.h"
#include "objects_api.h"
#include "performers_api.h"
#include "schema.h"
#include "service_log.h"
#include "sessions.h"

#include <QDir>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace kovra::service {

KovraService::KovraService(ServiceOptions options) : m_options(std::move(options)) {}

KovraService::~KovraService() = default;

quint16 KovraService::start()
{
    const QDir dataDir(m_options.dataDir);
    if (!QDir().mkpath(dataDir.absolutePath()))
        throw std::runtime_error(u"cannot create the data folder %1"_s.arg(dataDir.absolutePath()).toStdString());
    QString downloads = m_options.downloadsDir;
    if (downloads.isEmpty()) {
        downloads = dataDir.absoluteFilePath(u"downloads"_s);
        QDir().mkpath(downloads);
    }

    m_db = std::make_unique<Database>(dataDir.absoluteFilePath(u"kovra.sqlite"_s));
    migrateSchema(*m_db);
    if (m_options.demo && seedDemoData(*m_db))
        logLine(u"demo data added"_s);

    m_sessions = std::make_unique<Sessions>(*m_db);
    m_router = std::make_unique<ApiRouter>(*m_sessions);
    m_accounts = std::make_unique<AccountsApi>(*m_db, *m_sessions, m_options.codeTtlMs);
    m_accounts->addRoutes(*m_router);
    m_objects = std::make_unique<ObjectsApi>(*m_db);
    m_objects->addRoutes(*m_router);
    m_members = std::make_unique<MembersApi>(*m_db);
    m_members->addRoutes(*m_router);
    m_catalogue = std::make_unique<CatalogueApi>(*m_db);
    m_catalogue->addRoutes(*m_router);
    m_performers = std::make_unique<PerformersApi>(*m_db);
    m_performers->addRoutes(*m_router);
    m_downloads = std::make_unique<DownloadArea>(downloads);

    m_http = std::make_unique<HttpFront>(*m_router, *m_downloads);
    QString error;
    const quint16 port = m_http->listenOnLoopback(m_options.port, &error);
    if (port == 0)
        throw std::runtime_error(u"cannot listen on 127.0.0.1:%1: %2"_s.arg(m_options.port).arg(error).toStdString());
    return port;
}

} // namespace kovra::service
