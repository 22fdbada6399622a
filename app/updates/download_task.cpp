/*
 * Fetches one release file into a private updates folder. The address is first checked against the
 * configured download area, then the body is written to a .part file and hashed chunk by chunk,
 * and only after size and digest checks is it moved onto the final name. The cancel flag, running
 * flag, manager and reply live in a shared State, so both the coroutine and the destructor reach
 * them. Three single-shot timers cover sending the request, the response head and silences between
 * chunks, and a scope guard removes the partial file and clears running on every exit.
 */
#include "download_task.h"

#include "platform_io.h"

#include "core/app_info.h"
#include "core/reply_lifetime.h"

#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include <optional>

namespace kovra {

namespace {

// Enough to keep the disk and the digest busy while the network thread reads
// ahead, small enough that an installer never piles up in memory.
constexpr qint64 kReadBuffer = 4 * 1024 * 1024;

// Only ASCII letters, digits, dot, underscore and hyphen pass, with no leading dot:
// "setup-1.2.exe" is accepted, while "..", ".hidden" or "a/b" are refused.
bool isPlainFileName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('.')))
        return false;
    for (const QChar c : name) {
        const bool ok = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')
            || c == u'.' || c == u'_' || c == u'-';
        if (!ok)
            return false;
    }
    return true;
}

UpdateFailure cancelledFailure()
{
    return UpdateFailure(UpdateFailure::Kind::Cancelled, QStringLiteral("Скачивание отменено"));
}

}

// What outlives the task object while a download runs: the coroutine keeps
// its own reference, so deleting the task mid-download is a cancel, not a
// dangling pointer.
struct DownloadTask::State
{
    // Set by cancel() or the destructor, and checked before the request, on each chunk and after
    // the wait.
    bool cancelled = false;
    bool running = false;
    std::unique_ptr<QNetworkAccessManager, LaterDeleter> client;
    // QPointer reads as null once the reply is deleted, so abortLater and Cleanup never touch a
    // destroyed reply.
    QPointer<QNetworkReply> reply;

    void abortLater() const
    {
        if (reply)
            kovra::abortLater(reply.data());
    }
};

DownloadTask::Config DownloadTask::Config::fromBuild()
{
    return Config{QUrl(AppInfo::downloadArea()), QString(), Limits{}};
}

DownloadTask::DownloadTask(QObject *parent) : DownloadTask(Config::fromBuild(), parent) {}

DownloadTask::DownloadTask(Config config, QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_state(std::make_shared<State>())
{
}

DownloadTask::~DownloadTask()
{
    // Only flags and aborts; the coroutine holds its own State reference and runs the clean-up
    // itself.
    m_state->cancelled = true;
    m_state->abortLater();
}

bool DownloadTask::running() const
{
    return m_state->running;
}

bool DownloadTask::cancelled() const
{
    return m_state->cancelled;
}

void DownloadTask::cancel()
{
    // Repeated calls return here, so cancelledChanged is emitted at most once.
    if (m_state->cancelled)
        return;
    m_state->cancelled = true;
    m_state->abortLater();
    Q_EMIT cancelledChanged();
}

void DownloadTask::report(qint64 received, qint64 total)
{
    m_received = received;
    m_total = total;
    Q_EMIT progressChanged(received, total);
}

bool DownloadTask::isInDownloadArea(const ReleaseFile &file, const QUrl &downloadArea)
{
    const QUrl &url = file.address;
    if (!url.isValid() || url.isRelative() || !downloadArea.isValid())
        return false;
    // The port is compared as well, so the same host on another port is refused.
    if (url.scheme() != downloadArea.scheme() || url.host() != downloadArea.host()
        || url.port() != downloadArea.port())
        return false;
    // With user info, query and fragment ruled out, the encoded path comparison alone decides.
    if (!url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return false;
    // Compared encoded, so that no escaped "/" or ".." slips through; the name
    // also becomes a file name in the temporary folder.
    return isPlainFileName(file.name)
        && url.path(QUrl::FullyEncoded) == downloadArea.path(QUrl::FullyEncoded) + file.name;
}

QCoro::Task<QString> DownloadTask::download(ReleaseFile file, Progress progress)
{
    // Only these are used once the first wait has begun; `this` may be gone.
    const std::shared_ptr<State> state = m_state;
    // self becomes null if the task is deleted during a wait, so every use of it afterwards is
    // guarded.
    const QPointer<DownloadTask> self(this);
    const Limits limits = m_config.limits;

    // The checks run before any disk work, so a second call, a foreign address or an earlier
    // cancel throws without creating the folder or file.
    if (state->running)
        throw std::logic_error("a download task serves one download at a time");
    if (!isInDownloadArea(file, m_config.downloadArea))
        throw UpdateFailure(UpdateFailure::Kind::UntrustedAddress, releaseReasons::untrustedAddress);
    if (state->cancelled)
        throw cancelledFailure();

    const QString directory = updatesDirectory(m_config.tempRoot);
    if (!preparePrivateDirectory(directory))
        throw UpdateFailure(UpdateFailure::Kind::FileSystem, QString(), "the updates folder is not private");
    const QString finalPath = QDir(directory).filePath(file.name);
    // Bytes land under the name plus ".part"; only a verified file takes the final name.
    const QString partialPath = finalPath + QStringLiteral(".part");

    QFile out(partialPath);
    // running is set only after every early check has passed, so those throws never emit
    // runningChanged.
    state->running = true;
    report(0, file.bytes);
    Q_EMIT runningChanged();

    // Whatever happens below: close the file, drop the client at once (which
    // abandons any transfer), and remove the partial file.
    struct Cleanup
    {
        // These refer to locals of the coroutine frame, which remain alive until this guard is
        // destroyed at the end of the scope.
        const std::shared_ptr<State> &state;
        const QPointer<DownloadTask> &self;
        QFile &out;
        const QString &partialPath;
        ~Cleanup()
        {
            out.close();
            // Every local declared after the guard, including the timers and the captures of the
            // lambdas, is already destroyed when this runs, so the reply's connections are cut
            // before any abort can emit into them.
            if (state->reply) {
                state->reply->disconnect();
                if (!state->reply->isFinished())
                    state->reply->abort();
            }
            state->reply = nullptr;
            state->client.reset();
            // On success replaceFile has already moved the partial file, so there is nothing left
            // to remove.
            if (QFile::exists(partialPath))
                QFile::remove(partialPath);
            state->running = false;
            if (self)
                Q_EMIT self->runningChanged();
        }
    } cleanup{state, self, out, partialPath};

    state->client.reset(new QNetworkAccessManager);
    // Redirects are manual on both manager and request, so none is followed away from the download
    // area; a redirect response then fails the status check in onHead.
    state->client->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);

    QNetworkRequest request(file.address);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // No cache, cookies or reused credentials: every download goes to the network as a bare
    // request.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    // The bytes on the wire are the installer: no transfer encoding to undo,
    // so the announced length and the count below mean the same thing.
    request.setRawHeader("Accept-Encoding", "identity");

    std::unique_ptr<QNetworkReply, LaterDeleter> reply(state->client->get(request));
    QNetworkReply *const raw = reply.get();
    // Caps the data Qt buffers for the reply at kReadBuffer, 4 MiB.
    raw->setReadBufferSize(kReadBuffer);
    state->reply = raw;

    std::optional<UpdateFailure> failure;
    bool timedOut = false;
    bool headSeen = false;
    qint64 received = 0;
    Sha256 digest;

    // Only the first failure is kept; later ones just request the abort again.
    auto fail = [&failure, &state](UpdateFailure why) {
        if (!failure)
            failure = std::move(why);
        state->abortLater();
    };
    auto timeOut = [&timedOut, &state] {
        timedOut = true;
        state->abortLater();
    };

    QTimer connectTimer;
    QTimer headTimer;
    QTimer gapTimer;
    // All three timers lead to the same timeOut, and using raw as the context ties those
    // connections to the reply's lifetime.
    for (QTimer *timer : {&connectTimer, &headTimer, &gapTimer}) {
        timer->setSingleShot(true);
        QObject::connect(timer, &QTimer::timeout, raw, timeOut);
    }
    connectTimer.setInterval(limits.connect);
    headTimer.setInterval(limits.head);
    gapTimer.setInterval(limits.chunkGap);

    // Runs once, from metaDataChanged or the first readyRead. The status must be 200 and
    // Content-Length must equal file.bytes before the partial file is opened; with file.bytes
    // 1000, an announced 999 fails as a size mismatch and no data is ever written.
    auto onHead = [&] {
        if (headSeen)
            return;
        headSeen = true;
        connectTimer.stop();
        headTimer.stop();
        bool known = false;
        const qint64 announced = raw->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
        if (raw->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200 || !known
            || announced != file.bytes) {
            fail(UpdateFailure(UpdateFailure::Kind::SizeMismatch, QStringLiteral("Размер установщика не совпадает")));
            return;
        }
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            fail(UpdateFailure(UpdateFailure::Kind::FileSystem, QString(), "cannot open the partial file"));
            return;
        }
        // From here on gapTimer measures the silence between chunks; each readyRead restarts it.
        gapTimer.start();
    };

    QObject::connect(raw, &QNetworkReply::requestSent, raw, [&connectTimer] { connectTimer.stop(); });
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, onHead);
    QObject::connect(raw, &QNetworkReply::readyRead, raw, [&] {
        onHead();
        // After a failure or time-out the remaining bytes are discarded while the abort is
        // pending.
        if (failure || timedOut) {
            raw->skip(raw->bytesAvailable());
            return;
        }
        // A chunk arriving after cancel() is discarded and recorded as a cancel.
        if (state->cancelled) {
            raw->skip(raw->bytesAvailable());
            fail(cancelledFailure());
            return;
        }
        gapTimer.start();
        const QByteArray chunk = raw->readAll();
        received += chunk.size();
        // The size is checked before writing: with file.bytes 1000, a chunk taking received from
        // 900 to 1100 fails and none of it is written.
        if (received > file.bytes) {
            fail(UpdateFailure(UpdateFailure::Kind::SizeExceeded, QStringLiteral("Размер установщика превышен")));
            return;
        }
        if (out.write(chunk) != chunk.size()) {
            fail(UpdateFailure(UpdateFailure::Kind::FileSystem, QString(), "cannot write the partial file"));
            return;
        }
        digest.add(chunk);
        if (self)
            self->report(received, file.bytes);
        if (progress)
            progress(received, file.bytes);
    });

    connectTimer.start();
    headTimer.start();
    // A reply that has already finished will not emit finished again, so the wait is skipped.
    if (!raw->isFinished())
        co_await qCoro(raw, &QNetworkReply::finished);
    connectTimer.stop();
    headTimer.stop();
    gapTimer.stop();

    // A recorded failure is thrown before the cancel check, so a size or file error keeps its own
    // kind even during a cancel.
    if (failure)
        throw *failure;
    if (state->cancelled)
        throw cancelledFailure();
    if (timedOut)
        throw UpdateFailure(UpdateFailure::Kind::TimedOut, QString(), "the download server went silent");
    // Qt does not always report a connection that closed before the announced
    // length as an error; the count tells.
    if (raw->error() != QNetworkReply::NoError || !headSeen || received < file.bytes)
        throw UpdateFailure(UpdateFailure::Kind::Transport, QString(), "the download failed in transfer");

    const QString hex = digest.hex();
    // A failed flush or a device error both count, so a write that failed inside the file's own
    // buffer is still caught before verification.
    const bool flushed = out.flush();
    out.close();
    if (!flushed || out.error() != QFileDevice::NoError)
        throw UpdateFailure(UpdateFailure::Kind::FileSystem, QString(), "cannot finish the partial file");
    if (state->cancelled)
        throw cancelledFailure();
    // The count and the digest go to the ReleaseFile's own check before anything takes the final
    // name.
    file.verifyDigest(received, hex);

    // An older file of that name is replaced only here, after verification.
    if (!replaceFile(partialPath, finalPath))
        throw UpdateFailure(UpdateFailure::Kind::FileSystem, QString(), "cannot move the verified file in place");
    co_return finalPath;
}

}
