/*
 * Holds the updater's state (installed package, latest checked release, check switch and dismissed
 * release) and fetches the manifest from the download area. initialize() reads the package and the
 * two stored settings from the secret store, and check() does nothing until it has, because it
 * returns while the installed version is empty. A check runs fetchManifest, which makes its own
 * HTTP GET with timers and size caps and passes the body to AppRelease::parse. Success replaces
 * m_latest, while any failure keeps the previous release and sets the single check error. Every
 * state change is announced through changed(), which the gate and the page bind to.
 */
#include "update_service.h"

#include "core/app_info.h"
#include "core/reply_lifetime.h"
#include "core/secret_store.h"
#include "core/service_address.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStringDecoder>
#include <QTimer>

namespace kovra {

namespace {

// Why a manifest fetch failed; only ever turned into the one check error.
class ManifestFailure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One manifest fetch with a client of its own: GET without redirects, the
// head and every pause in the body limited, the body capped, then strict
// UTF-8, JSON, an object and the release rules.
QCoro::Task<AppRelease> fetchManifest(QUrl area, UpdateService::Limits limits)
{
    // Each fetch has its own QNetworkAccessManager, so no cache, cookies or credentials are shared
    // with other requests of the client.
    std::unique_ptr<QNetworkAccessManager, LaterDeleter> client(new QNetworkAccessManager);
    // Redirects are refused on both the client and the request, so a 3xx reply fails the status
    // test in onHead instead of being followed.
    client->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);

    QNetworkRequest request(area.resolved(QUrl(QStringLiteral("manifest.json"))));
    // With identity encoding the body arrives uncompressed, so its byte count can be compared with
    // Content-Length.
    request.setRawHeader("Cache-Control", "no-cache");
    request.setRawHeader("Accept-Encoding", "identity");
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Nothing is read from or saved to a cache, and cookies and authentication are handled
    // manually rather than reused.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);

    std::unique_ptr<QNetworkReply, LaterDeleter> reply(client->get(request));
    QNetworkReply *const raw = reply.get();

    QByteArray body;
    bool failed = false;
    // failed is set at once and the abort itself is left to abortLater; readyRead checks failed
    // and discards whatever still arrives.
    auto failLater = [&failed, raw] {
        failed = true;
        abortLater(raw);
    };

    // headTimer limits the wait for the response head. gapTimer restarts on every chunk, so it
    // limits each pause rather than the whole transfer.
    QTimer headTimer;
    QTimer gapTimer;
    for (QTimer *timer : {&headTimer, &gapTimer}) {
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, raw, failLater);
    }
    headTimer.setInterval(limits.head);
    gapTimer.setInterval(limits.chunkGap);

    bool headSeen = false;
    std::optional<qint64> announced;
    auto onHead = [&] {
        // Both metaDataChanged and readyRead call onHead, and metaDataChanged can fire more than
        // once; headSeen makes the checks run a single time.
        if (headSeen)
            return;
        headSeen = true;
        headTimer.stop();
        bool known = false;
        const qint64 length = raw->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (known)
            announced = length;
        // Only status 200 is accepted, and an announced length above manifestBytes fails before
        // any body is read.
        if (raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200
            || (announced && *announced > limits.manifestBytes)) {
            failLater();
            return;
        }
        gapTimer.start();
    };
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, onHead);
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [&] {
        onHead();
        if (failed) {
            raw->skip(raw->bytesAvailable());
            return;
        }
        gapTimer.start();
        // At most one byte beyond the cap is read, so an oversize body is caught without reading
        // all of it. For example, with a cap of 1,000 and 990 bytes held, up to 11 more are read,
        // and holding 1,001 fails.
        body += raw->read(limits.manifestBytes + 1 - body.size());
        if (body.size() > limits.manifestBytes || raw->bytesAvailable() > 0) {
            body.clear();
            failLater();
        }
    });

    headTimer.start();
    // The reply may already be finished here, and then its finished signal would never come again
    // to resume the await.
    if (!raw->isFinished())
        co_await qCoro(raw, &QNetworkReply::finished);
    headTimer.stop();
    gapTimer.stop();
    // The lambdas capture this frame's locals by reference, so every signal from raw is cut before
    // the frame ends.
    raw->disconnect();

    if (failed)
        throw ManifestFailure("the manifest was refused or too slow");
    // A connection closed before the announced length is not always an error
    // to Qt; a cut manifest must never count.
    if (raw->error() != QNetworkReply::NoError || !headSeen || (announced && *announced != body.size()))
        throw ManifestFailure("the manifest could not be fetched");

    // Stateless decoding with hasError() refuses any invalid sequence rather than replacing it;
    // the text is then re-encoded for QJsonDocument.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(body);
    if (decoder.hasError())
        throw ManifestFailure("the manifest is not UTF-8");
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        throw ManifestFailure("the manifest is not a JSON object");
    // parse() may still throw an UpdateFailure, which check() handles like any other fetch
    // failure.
    co_return AppRelease::parse(document.object(), area);
}

}

UpdateService::Dependencies UpdateService::Dependencies::fromBuild()
{
    Dependencies dependencies;
    dependencies.secrets = std::make_shared<KeychainSecretStore>();
    dependencies.downloadArea = QUrl(AppInfo::downloadArea());
    dependencies.package = &runningPackage;
    dependencies.clock = &std::chrono::steady_clock::now;
    dependencies.downloads = DownloadTask::Config::fromBuild();
    return dependencies;
}

UpdateService *UpdateService::shared()
{
    // The QPointer lets shared() build a new instance once the application object has deleted the
    // old one, instead of returning a dangling pointer.
    static QPointer<UpdateService> instance;
    if (!instance) {
        // Lives as long as the application; with it gone, nothing asks.
        instance = new UpdateService(Dependencies::fromBuild(), QCoreApplication::instance());
    }
    return instance;
}

UpdateService::UpdateService(Dependencies dependencies, QObject *parent)
    : QObject(parent),
      m_secrets(std::move(dependencies.secrets)),
      // Same rule as the service address: HTTPS, or HTTP to a loopback host.
      m_area(normaliseServiceAddress(dependencies.downloadArea.toString())),
      m_package(std::move(dependencies.package)),
      m_clock(std::move(dependencies.clock)),
      m_limits(dependencies.limits),
      m_downloads(std::move(dependencies.downloads))
{
    // Download tasks receive the normalised area, so installers are fetched from the same place as
    // the manifest.
    m_downloads.downloadArea = m_area;
    // A null clock falls back to steady_clock, so the throttle test in check() always has a clock
    // to call.
    if (!m_clock)
        m_clock = &std::chrono::steady_clock::now;
}

UpdateService::~UpdateService() = default;

QString UpdateService::latestVersion() const
{
    return m_latest ? m_latest->version : QString();
}

qint64 UpdateService::latestBuild() const
{
    return m_latest ? m_latest->build : 0;
}

bool UpdateService::available() const
{
    // No update is available until both a release and an installed version are known.
    if (!m_latest || m_installedVersion.isEmpty())
        return false;
    return m_latest->newerThan(m_installedVersion, m_installedBuild);
}

bool UpdateService::latestDismissed() const
{
    // The dismissal key holds both version and build, so a new build of the same version shows the
    // banner again.
    return m_latest && !m_dismissed.isEmpty() && m_dismissed == m_latest->key();
}

std::optional<ReleaseFile> UpdateService::installer() const
{
    if (!m_latest)
        return std::nullopt;
    return m_latest->forPlatform(currentPlatformKey());
}

DownloadTask *UpdateService::createDownloadTask(QObject *parent) const
{
    return new DownloadTask(m_downloads, parent);
}

QCoro::Task<void> UpdateService::initialize()
{
    // The coroutine suspends at each read. self tells it whether the service still exists, and the
    // local secrets copy keeps the store alive across the awaits.
    const QPointer<UpdateService> self(this);
    const std::shared_ptr<SecretStore> secrets = m_secrets;

    // Whatever was read before a failure stays; the gate and page bind to it.
    struct Notify
    {
        // Notify emits changed() when the coroutine frame ends, on every path: a normal end, an
        // early return or a caught exception.
        const QPointer<UpdateService> &self;
        ~Notify()
        {
            if (self)
                Q_EMIT self->changed();
        }
    } notify{self};

    try {
        const PackageInfo package = m_package ? m_package() : PackageInfo{};
        bool isNumber = false;
        // A build such as "412a" is not a number and becomes 0.
        const qint64 build = package.build.toLongLong(&isNumber, 10);
        m_installedVersion = package.version;
        m_installedBuild = isNumber ? build : 0;

        const std::optional<QString> check = co_await secrets->read(kCheckKey);
        if (!self)
            co_return;
        // Only the stored text "off" turns checks off; a missing value or any other text leaves
        // them on.
        m_enabled = check.value_or(QString()) != QLatin1String("off");

        const std::optional<QString> dismissed = co_await secrets->read(kDismissedKey);
        if (!self)
            co_return;
        m_dismissed = dismissed.value_or(QString());
    } catch (...) {
        // A locked keyring or missing package information: keep the defaults.
    }
}

QCoro::Task<void> UpdateService::check(bool force)
{
    // A check already running, checks turned off (unless forced) and an unread installed version
    // each end the call here without changing state.
    if (m_checking || (!m_enabled && !force) || m_installedVersion.isEmpty())
        co_return;
    // Failed checks count too, so a dead download area is not asked more often.
    if (!force && m_lastCheck && m_clock() - *m_lastCheck < m_limits.throttle)
        co_return;

    m_checking = true;
    m_error.clear();
    Q_EMIT changed();

    const QPointer<UpdateService> self(this);
    std::optional<AppRelease> found;
    try {
        // m_area and m_limits are passed by value, so the fetch reads no members of the service
        // after it suspends.
        found = co_await fetchManifest(m_area, m_limits);
    } catch (...) {
        // Every failure is the one message below; the earlier release stays.
    }
    if (!self)
        co_return;

    // The time is stamped after failures as well. For example, with a 60-second throttle, an
    // unforced call 30 seconds after a failed check returns early.
    m_lastCheck = m_clock();
    // m_latest changes only on success, so a failed check keeps the previous release and its
    // banner.
    if (found)
        m_latest = std::move(found);
    else
        m_error = kCheckFailed;
    m_checking = false;
    Q_EMIT changed();
}

QCoro::Task<void> UpdateService::setEnabled(bool enabled)
{
    const QPointer<UpdateService> self(this);
    const std::shared_ptr<SecretStore> secrets = m_secrets;
    // The new value takes effect and is announced before the write, so the switch responds even if
    // the store is slow or fails.
    m_enabled = enabled;
    Q_EMIT changed();
    try {
        co_await secrets->write(kCheckKey, enabled ? QStringLiteral("on") : QStringLiteral("off"));
    } catch (...) {
        // Not reported: the new value holds until the next start.
    }
    // Turning checks on forces an immediate check past the throttle, provided the service still
    // exists after the write.
    if (self && enabled)
        co_await check(true);
}

QCoro::Task<void> UpdateService::dismiss()
{
    // With no release checked yet there is nothing to remember, so nothing is written.
    if (!m_latest)
        co_return;
    const std::shared_ptr<SecretStore> secrets = m_secrets;
    // The banner hides as soon as changed() fires; the stored value only matters for the next
    // start.
    m_dismissed = m_latest->key();
    Q_EMIT changed();
    try {
        co_await secrets->write(kDismissedKey, m_dismissed);
    } catch (...) {
        // Not reported: the banner stays closed until the next start.
    }
}

}
