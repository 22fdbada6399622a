/*
 * Builds and starts the whole service in one ordered pass. It first tightens file rights and the
 * descriptor limit, then prepares the data, upload, media and download folders and opens and
 * migrates the database. Next it builds the shared context, and each API object is made from that
 * context and registers its routes on one router. A site then combines the router, downloads,
 * media files and map behind an HTTP front bound to loopback. The order carries dependencies: the
 * context needs the database and sessions, the site needs every area it serves, and the front only
 * starts listening once all of them exist.
 */
#include "kovra_service.h"

#include "auth/accounts_api.h"
#include "auth/crypto.h"
#include "http/api_router.h"
#include "carts/carts_api.h"
#include "catalogue/catalogue_api.h"
#include "db/database.h"
#include "demo/demo_clip.h"
#include "demo/demo_data.h"
#include "extraction/extraction_api.h"
#include "feed/cabinet_api.h"
#include "feed/comments_api.h"
#include "feed/feed_api.h"
#include "feed/object_pages_api.h"
#include "feed/posts_api.h"
#include "http/download_area.h"
#include "http/http_front.h"
#include "import/import_api.h"
#include "import/import_columns.h"
#include "import/template_writer.h"
#include "map/map_area.h"
#include "map/routes_api.h"
#include "media/attachments_api.h"
#include "media/media_files.h"
#include "media/media_api.h"
#include "media/media_preparation.h"
#include "members/members_api.h"
#include "objects/objects_api.h"
#include "performers/performers_api.h"
#include "db/schema.h"
#include "search/search_api.h"
#include "service_context.h"
#include "service_log.h"
#include "http/service_site.h"
#include "auth/sessions.h"
#include "catalogue/stock_operations_api.h"
#include "pricing/pricing_api.h"
#include "publication/publication_api.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace kovra::service {

// Only keeps the options; nothing is opened until start(), so every failure surfaces there as an
// exception.
KovraService::KovraService(ServiceOptions options) : m_options(std::move(options)) {}

// Defaulted here, where the forward-declared member types are complete; members are destroyed in
// reverse declaration order, so m_http goes first and m_db last.
KovraService::~KovraService() = default;

namespace {

// Files the service writes are for its own eyes: the database, its journal,
// the key of the registration codes, uploads in progress.
void ownFilesOnly()
{
    ::umask(077);
}

// Every connection the front may keep open is a descriptor; the usual soft
// limit of 1024 is raised to the hard limit.
void raiseDescriptorLimit()
{
    // Only the soft limit moves, up to the hard one; a failed getrlimit or setrlimit leaves the
    // old limit and start() carries on.
    rlimit limit = {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

void makeFolder(const QString &path, const char *what)
{
    // mkpath also succeeds when the folder already exists, so repeated starts pass; a failure
    // reads e.g. "cannot create the upload folder /data/uploads".
    if (!QDir().mkpath(path))
        throw std::runtime_error(u"cannot create the %1 %2"_s.arg(QLatin1StringView(what), path).toStdString());
}

// Files a previous version of the service created with wider rights.
void narrowRights(const QDir &dataDir)
{
    // Only entries directly in the data folder are listed, not its subfolders; a failing chmod is
    // ignored.
    for (const QString &name : dataDir.entryList(QDir::Files | QDir::Hidden | QDir::System))
        ::chmod(QFile::encodeName(dataDir.absoluteFilePath(name)).constData(), 0600);
}

// A random secret in its own file beside the database, made on first start.
QByteArray secretFromFile(const QString &path)
{
    // The key length; the read below asks for one byte more to notice a longer file.
    constexpr int kBytes = 32;
    const QByteArray name = QFile::encodeName(path);
    // O_EXCL makes creation atomic: only the start that finds no file writes a new key, and any
    // other start falls through to reading the existing one.
    const int made = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (made >= 0) {
        const QByteArray secret = crypto::randomBytes(kBytes);
        // fsync before the key is used, so a key already handed out survives a crash; on a short
        // write or failed fsync the partial file is removed, so the next start does not find a
        // truncated key and refuse it.
        const bool written = ::write(made, secret.constData(), kBytes) == kBytes && ::fsync(made) == 0;
        ::close(made);
        if (!written) {
            ::unlink(name.constData());
            throw std::runtime_error(u"cannot write %1"_s.arg(path).toStdString());
        }
        return secret;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(u"cannot read %1"_s.arg(path).toStdString());
    // Asking for 33 bytes makes both a longer and a shorter file fail the check: a 40-byte file
    // yields 33, a 20-byte file yields 20, and only exactly 32 passes.
    const QByteArray secret = file.read(kBytes + 1);
    if (secret.size() != kBytes)
        throw std::runtime_error(u"%1 is not a key this service made"_s.arg(path).toStdString());
    return secret;
}

} // namespace

quint16 KovraService::start()
{
    // Runs before any folder or file is created, so mkpath makes folders 0700 and new files come
    // out 0600.
    ownFilesOnly();
    raiseDescriptorLimit();
    crypto::setPasswordIterations(m_options.passwordIterations);
    const QDir dataDir(m_options.dataDir);
    makeFolder(dataDir.absolutePath(), "data folder");
    // After makeFolder, so the folder exists; files already there are narrowed to 0600 as well.
    narrowRights(dataDir);
    const QString uploads = dataDir.absoluteFilePath(u"uploads"_s);
    // Uploads left behind by a process that was killed.
    QDir(uploads).removeRecursively();
    // Recreated empty after the removal, since the front writes uploads into it.
    makeFolder(uploads, "upload folder");
    makeFolder(media::mediaFolder(dataDir.absolutePath()), "media folder");
    // Without a configured downloads folder, one inside the data folder is used.
    QString downloads = m_options.downloadsDir;
    if (downloads.isEmpty()) {
        downloads = dataDir.absoluteFilePath(u"downloads"_s);
        QDir().mkpath(downloads);
    }

    m_db = std::make_unique<Database>(dataDir.absoluteFilePath(u"kovra.sqlite"_s));
    // Migration runs before Sessions or any API touches the tables.
    migrateSchema(*m_db);
    m_sessions = std::make_unique<Sessions>(*m_db);
    // The context holds references to the database, sessions and options plus a clock and the log
    // function; every API below is built on it, so those members must outlive the APIs, which
    // their declaration order ensures.
    m_context = std::make_unique<ServiceContext>(ServiceContext{
        *m_db, *m_sessions, m_options, [] { return QDateTime::currentMSecsSinceEpoch(); }, logLine});
    // Demo data is logged only when seedDemoData reports that it added some.
    if (m_options.demo && seedDemoData(*m_context))
        logLine(u"demo data added"_s);

    m_router = std::make_unique<ApiRouter>(*m_db, *m_sessions);
    // The key file is read or created here, so a missing or damaged key stops start() with a
    // runtime_error.
    m_accounts = std::make_unique<AccountsApi>(*m_context, secretFromFile(dataDir.absoluteFilePath(u"code.key"_s)));
    m_accounts->addRoutes(*m_router);
    m_objects = std::make_unique<ObjectsApi>(*m_context);
    m_objects->addRoutes(*m_router);
    m_members = std::make_unique<MembersApi>(*m_context);
    m_members->addRoutes(*m_router);
    m_catalogue = std::make_unique<CatalogueApi>(*m_context);
    m_catalogue->addRoutes(*m_router);
    m_stockOperations = std::make_unique<StockOperationsApi>(*m_context);
    m_stockOperations->addRoutes(*m_router);
    m_publication = std::make_unique<PublicationApi>(*m_context);
    m_publication->addRoutes(*m_router);
    m_pricing = std::make_unique<PricingApi>(*m_context);
    m_pricing->addRoutes(*m_router);
    m_carts = std::make_unique<CartsApi>(*m_context);
    m_carts->addRoutes(*m_router);
    m_performers = std::make_unique<PerformersApi>(*m_context);
    m_performers->addRoutes(*m_router);
    m_routes = std::make_unique<maps::RoutesApi>(*m_context, QDir(m_options.mapDir).filePath(u"routing"_s));
    m_routes->addRoutes(*m_router);
    m_search = std::make_unique<SearchApi>(*m_context);
    m_search->addRoutes(*m_router);
    m_extraction = std::make_unique<ExtractionApi>(*m_context);
    m_extraction->addRoutes(*m_router);
    m_import = std::make_unique<import::ImportApi>(*m_context);
    m_import->addRoutes(*m_router);
    // Media lives beside the uploads in progress, on the same file system,
    // so that a finished upload is taken by a rename.
    m_media = std::make_unique<media::MediaApi>(*m_context, media::mediaFolder(dataDir.absolutePath()));
    m_media->addRoutes(*m_router);
    // A post waiting for its files follows them.
    m_media->setSettledListener([context = m_context.get()](const QString &assetId) {
        feed::settlePostsShowing(*context, assetId);
    });
    // The listener is set before resume(), so media work picked up again reports settlements into
    // it; settlePendingPosts then handles posts whose files are already settled.
    m_media->resume();
    feed::settlePendingPosts(*m_context);
    m_downloads = std::make_unique<DownloadArea>(downloads);
    // The import template is written afresh at every start, so it always
    // has the headers this build reads.
    const QString templatePath = dataDir.absoluteFilePath(u"generated/"_s + import::kTemplateFileName);
    QString templateError;
    // A failed template write is only logged; the service still starts, but the template is not
    // offered for download.
    if (import::writeTemplate(templatePath, &templateError))
        m_downloads->addOwnFile(import::kTemplateFileName, templatePath);
    else
        logLine(u"the import template is not offered: %1"_s.arg(templateError));

    m_attachments = std::make_unique<media::AttachmentsApi>(*m_context);
    m_attachments->addRoutes(*m_router);
    m_feed = std::make_unique<feed::FeedApi>(*m_context);
    m_feed->addRoutes(*m_router);
    m_objectPages = std::make_unique<feed::ObjectPagesApi>(*m_context);
    m_objectPages->addRoutes(*m_router);
    m_comments = std::make_unique<feed::CommentsApi>(*m_context);
    m_comments->addRoutes(*m_router);
    m_posts = std::make_unique<feed::PostsApi>(*m_context);
    m_posts->addRoutes(*m_router);
    m_cabinet = std::make_unique<feed::CabinetApi>(*m_context);
    m_cabinet->addRoutes(*m_router);
    m_mediaFiles = std::make_unique<media::MediaFiles>(*m_db, *m_sessions, media::mediaFolder(dataDir.absolutePath()));
    m_map = std::make_unique<maps::MapArea>(m_options.mapDir);
    // A missing or unusable map is not fatal; its reason is logged and the map area answers 404.
    if (!m_map->available())
        logLine(u"the map is not served: %1"_s.arg(m_map->problem()));
    m_site = std::make_unique<ServiceSite>(*m_router, *m_downloads, *m_mediaFiles, *m_map);
    FrontLimits limits;
    limits.maxConnections = m_options.maxConnections;
    limits.idleTimeoutS = m_options.idleTimeoutS;
    limits.headTimeoutS = m_options.headTimeoutS;
    // The front writes uploads into the folder that was emptied and recreated above.
    limits.uploadDir = uploads;
    m_http = std::make_unique<HttpFront>(*m_site, limits);
    QString error;
    const quint16 port = m_http->listenOnLoopback(m_options.port, &error);
    // Port 0 marks failure, with the reason left in error.
    if (port == 0)
        throw std::runtime_error(u"cannot listen on 127.0.0.1:%1: %2"_s.arg(m_options.port).arg(error).toStdString());
    // The demo clip starts only after the front listens successfully.
    if (m_options.demo) {
        m_demoClip = std::make_unique<DemoClip>(*m_context, media::mediaFolder(dataDir.absolutePath()),
                                                demoCacheFolder(dataDir.absolutePath()));
        m_demoClip->start();
    }
    // The port actually bound, which the caller reports.
    return port;
}

} // namespace kovra::service
