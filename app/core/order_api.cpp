/*
 * Talks to the order service over HTTP and holds the signed-in session. exchange is the single
 * network step: one request per connection, with a deadline and an optional body limit, returning
 * the status, the body and failure flags. call, readMedia, uploadMedia and uploadInventory turn
 * those flags into exceptions that carry user messages; request adds JSON encoding and records
 * successful writes in the social state. Sign-in calls hand their answer to _accept, which saves
 * the token before adopting it, and _invalidate drops the token, clears the store and emits
 * sessionExpired.
 */
#include "order_api.h"

#include "coroutine_lifetime.h"
#include "error_catalogue.h"
#include "reply_lifetime.h"
#include "service_address.h"

#include <build_info.h>

#include <QCoroSignal>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringDecoder>
#include <QTimer>

namespace kovra {

namespace {

// Only a connection-level failure counts as a transport failure; Qt also
// reports HTTP error statuses as errors, but those carry a body that says
// what went wrong.
bool isTransportError(QNetworkReply::NetworkError error)
{
    // In Qt's numbering connection and proxy errors lie below ContentAccessDenied, while content,
    // protocol and server errors sit at or above it.
    return error > QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

enum class Decoded { Object, NotText, NotJson, NotObject };

// Strict UTF-8, then JSON, then an object: every answer must be one, also an
// error answer, so this runs before the status is looked at.
Decoded decodeObject(const QByteArray &body, QJsonObject &out)
{
    // A stateless decoder checks the whole body at once, with no partial sequence carried over.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Only the check is wanted: valid UTF-8 decodes back to the same bytes,
    // so the parser reads the body itself instead of a second encoding of it.
    // The decoder skips an initial byte order mark; so does this.
    const QString checked = decoder(body);
    if (decoder.hasError())
        return Decoded::NotText;
    QByteArrayView json(body);
    // The byte order mark is removed before parsing, as the decoder skipped it in the check.
    if (json.startsWith("\xEF\xBB\xBF"))
        json = json.sliced(3);
    QJsonParseError error;
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromRawData(json.data(), json.size()), &error);
    if (error.error != QJsonParseError::NoError)
        return Decoded::NotJson;
    if (!document.isObject())
        return Decoded::NotObject;
    out = document.object();
    return Decoded::Object;
}

// The map form, used by the upload calls that read fields through QVariant.
Decoded decodeObject(const QByteArray &body, QVariantMap &out)
{
    QJsonObject object;
    const Decoded decoded = decodeObject(body, object);
    if (decoded == Decoded::Object)
        out = object.toVariantMap();
    return decoded;
}

QNetworkRequest jsonRequest(const QUrl &url, const std::optional<QString> &token)
{
    QNetworkRequest request(url);
    request.setRawHeader("Content-Type", "application/json; charset=utf-8");
    if (token)
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    return request;
}

QNetworkRequest uploadRequest(const QUrl &url, const std::optional<QString> &token, const QByteArray &type)
{
    QNetworkRequest request(url);
    // Uploads always send the header, with an empty token when signed out.
    request.setRawHeader("Authorization", "Bearer " + token.value_or(QString()).toUtf8());
    request.setRawHeader("Content-Type", type);
    return request;
}

QString encoded(const QString &value)
{
    // Every character outside the unreserved set is escaped, so an id holding "&" or "=" stays one
    // query value.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

std::optional<QString> textValue(const QVariantMap &map, const QString &key)
{
    const QVariant value = map.value(key);
    // A number or a missing key gives nullopt, never a text form of another type.
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

}

OrderApi::OrderApi(QObject *parent)
    : OrderApi(QString::fromUtf8(build::serviceBase), std::make_shared<KeychainSecretStore>(), parent)
{
}

OrderApi::OrderApi(const QString &baseAddress, std::shared_ptr<SecretStore> storage, QObject *parent)
    : QObject(parent),
      m_network(new QNetworkAccessManager(this)),
      m_social(new SocialState(this)),
      m_base(normaliseServiceAddress(baseAddress)),
      m_store(m_base.toString(), std::move(storage))
{
    // One exchange per connection, as the service expects; nothing is cached.
    m_network->setAutoDeleteReplies(false);
    m_network->setCookieJar(nullptr);
    // A redirect is followed only to the same scheme, host and port, so the
    // bearer token never reaches another host.
    m_network->setRedirectPolicy(QNetworkRequest::SameOriginRedirectPolicy);
}

OrderApi::~OrderApi()
{
    // Calls still in flight end here, with OperationCancelled, while every
    // member is still whole: the network manager takes its replies with it.
    delete m_network;
    m_network = nullptr;
}

QUrl OrderApi::resolve(const QString &path) const
{
    // Standard URL resolution: a relative path is joined to the base, a path starting with "/"
    // replaces the base's path, and an absolute URL replaces the base entirely.
    return m_base.resolved(QUrl(path));
}

std::chrono::milliseconds OrderApi::deadlineFor(const QString &path) const
{
    // Chosen by path prefix: "auth/login" gets the auth deadline, "orders/1" the other one.
    if (path.startsWith(QLatin1String("auth/")))
        return m_deadlines.auth;
    if (path.startsWith(QLatin1String("performers/")))
        return m_deadlines.performers;
    return m_deadlines.other;
}

QCoro::Task<OrderApi::Exchange> OrderApi::exchange(QNetworkRequest request, std::optional<QByteArray> payload,
                                                   std::chrono::milliseconds deadline, qint64 limit)
{
    // Closing the connection and refusing HTTP/2 keep each exchange on a connection of its own;
    // the cache attributes always go to the network and store nothing.
    request.setRawHeader("Connection", "close");
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);

    const LiveFrames frame;
    // The reply belongs to the network manager: when the client goes away, so
    // does the reply, and this exchange ends with OperationCancelled.
    const ReplyHolder reply(payload ? m_network->post(request, *payload) : m_network->get(request));
    QNetworkReply *const raw = reply.get();
    Exchange result;

    auto abortLater = [raw] { kovra::abortLater(raw); };

    QTimer timer;
    timer.setSingleShot(true);
    // A coarse timer may fire up to 5 % early: a 15 s call would end at 14.25 s.
    timer.setTimerType(Qt::PreciseTimer);
    // The reply is the context, so the timeout cannot act on a deleted reply; result is captured
    // by reference and lives in the same frame as the timer.
    QObject::connect(&timer, &QTimer::timeout, raw, [&result, abortLater] {
        result.timedOut = true;
        abortLater();
    });
    // A negative limit means no limit: nothing is streamed and the body is read whole at the end.
    if (limit >= 0) {
        auto announcedTooLarge = [raw, limit] {
            bool ok = false;
            const qint64 announced = raw->header(QNetworkRequest::ContentLengthHeader).toLongLong(&ok);
            // An announced length over the limit stops the reply before the body arrives; a
            // missing or unreadable header leaves the check to readyRead.
            return ok && announced > limit;
        };
        QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, [&result, abortLater, announcedTooLarge] {
            if (!result.tooLarge && announcedTooLarge()) {
                result.tooLarge = true;
                abortLater();
            }
        });
        // Read as it arrives, so a huge body is never buffered whole.
        QObject::connect(raw, &QNetworkReply::readyRead, raw, [&result, raw, limit, abortLater] {
            if (result.tooLarge) {
                // Once over the limit, further data is discarded rather than buffered.
                raw->skip(raw->bytesAvailable());
                return;
            }
            result.body += raw->readAll();
            // Example with limit 1000: chunks of 600 and 500 bytes give 1100 > 1000, so the reply
            // is stopped and the body emptied.
            if (result.body.size() > limit) {
                result.tooLarge = true;
                result.body.clear();
                abortLater();
            }
        });
    }
    timer.start(deadline);
    // A reply that already finished needs no wait.
    if (!raw->isFinished()) {
        auto finished = signalOrGone(raw, &QNetworkReply::finished);
        // A false result means the reply went away before finishing, so the exchange ends as
        // cancelled.
        if (!co_await finished)
            throw OperationCancelled();
    }
    timer.stop();

    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const auto error = raw->error();
    // A body over the limit outranks the other outcomes; the status reads 0 when no status line
    // arrived.
    if (result.tooLarge) {
        result.status = status.toInt();
        co_return result;
    }
    // A timeout counts only when the abort actually ended the reply with an error; a reply that
    // completed normally despite the timer has the flag reset below and is used as usual.
    if (result.timedOut && error != QNetworkReply::NoError) {
        co_return result;
    }
    result.timedOut = false;
    // No HTTP status means no answer arrived; the connection cache is cleared so the next call
    // opens a fresh connection.
    if (!status.isValid() || isTransportError(error)) {
        result.transportFailed = true;
        m_network->clearConnectionCache();
        co_return result;
    }
    result.status = status.toInt();
    // With a limit, body already holds the streamed chunks, and only bytes not yet read are
    // appended.
    if (limit < 0)
        result.body = raw->readAll();
    else
        result.body += raw->readAll();
    co_return result;
}

QCoro::Task<QVariantMap> OrderApi::request(QString path, std::optional<QVariantMap> body)
{
    // The token is captured before the await: the write is recorded only if the session is the
    // same one once the answer comes back.
    const std::optional<QString> tokenAtStart = m_token;
    std::optional<QByteArray> payload;
    if (body)
        payload = QJsonDocument(QJsonObject::fromVariantMap(*body)).toJson(QJsonDocument::Compact);
    const QJsonObject answer = co_await call(path, std::move(payload), tokenAtStart);
    QVariantMap object = answer.toVariantMap();
    if (body && m_token == tokenAtStart)
        m_social->record(path, *body, object);
    co_return object;
}

QCoro::Task<QJsonObject> OrderApi::readJson(QString path)
{
    co_return co_await call(path, std::nullopt, m_token);
}

QCoro::Task<QJsonObject> OrderApi::call(QString path, std::optional<QByteArray> payload,
                                        std::optional<QString> tokenAtStart)
{
    const Exchange answer = co_await exchange(jsonRequest(resolve(path), tokenAtStart), payload, deadlineFor(path));
    if (answer.timedOut)
        throw OrderApiException(messages::timeout);
    if (answer.transportFailed)
        throw OrderApiException(messages::noConnection);

    QJsonObject object;
    // The body is decoded before the status is checked, so an error answer that is not a JSON
    // object gives badResponse or unsupportedResponse instead of a status message.
    switch (decodeObject(answer.body, object)) {
    case Decoded::Object:
        break;
    case Decoded::NotText:
    case Decoded::NotJson:
        throw OrderApiException(messages::badResponse);
    case Decoded::NotObject:
        throw OrderApiException(messages::unsupportedResponse);
    }

    if (answer.status != 200) {
        const QJsonValue error = object.value(QStringLiteral("error"));
        std::optional<QString> code;
        // A missing "error" field leaves the code empty; a field of any other type than text makes
        // the whole answer unsupported.
        if (!error.isUndefined()) {
            if (!error.isString())
                throw OrderApiException(messages::unsupportedResponse);
            code = error.toString();
        }
        // Only 401 with login_required ends the session, and only if the token is still the one
        // this call sent; any other 401 gets the catalogue message.
        if (answer.status == 401 && code == QLatin1String("login_required")) {
            co_await _invalidate(tokenAtStart, true);
            throw SessionExpiredException();
        }
        throw OrderApiException(requestErrorMessage(answer.status, code), code);
    }
    co_return object;
}

QString OrderApi::mediaUrl(const QString &path) const
{
    const QUrl url(path);
    // An absolute URL is returned as given; only relative paths are resolved against the base.
    if (!url.isRelative())
        return path;
    return m_base.resolved(url).toString();
}

QCoro::Task<QByteArray> OrderApi::readMedia(QString path)
{
    const std::optional<QString> tokenAtStart = m_token;
    QNetworkRequest request(resolve(path));
    if (tokenAtStart)
        request.setRawHeader("Authorization", "Bearer " + tokenAtStart->toUtf8());

    // 401 is checked first, so an expired session outranks every other outcome of the media read.
    const Exchange answer = co_await exchange(request, std::nullopt, m_deadlines.media, kMediaLimit);
    if (answer.status == 401) {
        co_await _invalidate(tokenAtStart, true);
        throw SessionExpiredException();
    }
    if (answer.tooLarge)
        throw OrderApiException(messages::photoUnavailable);
    // Network failures leave as NetworkFailure without a message, so callers show their own
    // placeholder.
    if (answer.timedOut)
        throw NetworkFailure(NetworkFailure::Kind::TimedOut, "protected media: deadline passed");
    if (answer.transportFailed)
        throw NetworkFailure(NetworkFailure::Kind::Transport, "protected media: transport failure");
    if (answer.status != 200)
        throw OrderApiException(messages::photoUnavailable);
    co_return answer.body;
}

QCoro::Task<QVariantMap> OrderApi::uploadMedia(QString objectId, QString purpose, QByteArray bytes,
                                               std::optional<QString> productId)
{
    const std::optional<QString> tokenAtStart = m_token;
    QString path = QStringLiteral("media/uploads?object_id=") + encoded(objectId) + QStringLiteral("&purpose=") + purpose;
    if (productId)
        path += QStringLiteral("&product_id=") + encoded(*productId);

    const Exchange answer = co_await exchange(uploadRequest(resolve(path), tokenAtStart, "application/octet-stream"),
                                              bytes, m_deadlines.upload);
    QVariantMap object;
    // Timeout, transport failure and a body that is not a JSON object all give uploadIncomplete
    // and are checked before the status, so a 401 without a JSON object body also reports
    // uploadIncomplete.
    if (answer.timedOut || answer.transportFailed || decodeObject(answer.body, object) != Decoded::Object)
        throw OrderApiException(messages::uploadIncomplete);
    if (answer.status == 401) {
        co_await _invalidate(tokenAtStart, true);
        throw SessionExpiredException();
    }
    // A media upload succeeds only with 202; the error code picks the message.
    if (answer.status != 202)
        throw OrderApiException(uploadErrorMessage(object.value(QStringLiteral("error"))));
    const QVariant asset = object.value(QStringLiteral("asset"));
    // Even a 202 answer fails without an "asset" object.
    if (asset.typeId() != QMetaType::QVariantMap)
        throw OrderApiException(messages::uploadIncomplete);
    co_return asset.toMap();
}

QCoro::Task<QVariantMap> OrderApi::uploadInventory(QString objectId, QString mode, QByteArray bytes)
{
    const std::optional<QString> tokenAtStart = m_token;
    const QString path = QStringLiteral("inventory/import/upload?object_id=") + encoded(objectId)
        + QStringLiteral("&mode=") + mode;
    const Exchange answer = co_await exchange(
        uploadRequest(resolve(path), tokenAtStart, "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"),
        bytes, m_deadlines.inventory);
    QVariantMap object;
    if (answer.timedOut || answer.transportFailed || decodeObject(answer.body, object) != Decoded::Object)
        throw OrderApiException(messages::inventoryUploadFailed);
    if (answer.status == 401) {
        co_await _invalidate(tokenAtStart, true);
        throw SessionExpiredException();
    }
    // A spreadsheet import succeeds only with 200; the whole answer is returned.
    if (answer.status != 200)
        throw OrderApiException(importError(object.value(QStringLiteral("error"))));
    co_return object;
}

QCoro::Task<OrderExtraction> OrderApi::extract(QString text)
{
    QVariantMap body;
    body.insert(QStringLiteral("text"), text);
    const QVariantMap answer = co_await request(QStringLiteral("extract"), body);
    co_return OrderExtraction::decode(answer);
}

QCoro::Task<void> OrderApi::_accept(QVariantMap response)
{
    const auto token = textValue(response, QStringLiteral("token"));
    // A token that is missing or not text fails before anything is stored.
    if (!token)
        throw ResponseShapeError("the answer carries no token");
    try {
        // The token is stored before it is adopted; a failed write leaves m_token and the social
        // state as they were.
        co_await m_store.write(*token);
    } catch (...) {
        // Never signed in on a session that could not be saved.
        throw OrderApiException(messages::saveSessionFailed);
    }
    // The social state is cleared only when the token actually changes.
    if (m_token != token)
        m_social->clear();
    m_token = token;
    Q_EMIT tokenChanged();
}

QCoro::Task<bool> OrderApi::login(QString account, QString password)
{
    QVariantMap body;
    body.insert(QStringLiteral("email"), account.trimmed());
    body.insert(QStringLiteral("password"), password);
    // The login body names the account "email", the registration body "account".
    const QVariantMap answer = co_await request(QStringLiteral("auth/login"), body);
    const QVariant mustChange = answer.value(QStringLiteral("must_change_password"));
    // Checked before adopting, so a malformed answer never leaves a session behind.
    if (mustChange.typeId() != QMetaType::Bool)
        throw ResponseShapeError("the answer carries no must_change_password flag");
    co_await _accept(answer);
    co_return mustChange.toBool();
}

QCoro::Task<QString> OrderApi::registerAccount(QString account, QString password, QString channel)
{
    QVariantMap body;
    body.insert(QStringLiteral("account"), account.trimmed());
    body.insert(QStringLiteral("password"), password);
    body.insert(QStringLiteral("channel"), channel);
    const QVariantMap answer = co_await request(QStringLiteral("auth/register/request"), body);
    const auto challenge = textValue(answer, QStringLiteral("challenge_id"));
    if (!challenge)
        throw ResponseShapeError("the answer carries no challenge_id");
    co_return *challenge;
}

QCoro::Task<void> OrderApi::verify(QString challengeId, QString code)
{
    QVariantMap body;
    body.insert(QStringLiteral("challenge_id"), challengeId);
    body.insert(QStringLiteral("code"), code.trimmed());
    const QVariantMap answer = co_await request(QStringLiteral("auth/register/verify"), body);
    co_await _accept(answer);
}

QCoro::Task<void> OrderApi::changePassword(QString password)
{
    QVariantMap body;
    body.insert(QStringLiteral("password"), password);
    const QVariantMap answer = co_await request(QStringLiteral("auth/change-password"), body);
    co_await _accept(answer);
}

QCoro::Task<void> OrderApi::logout()
{
    // A cancellation is rethrown at once without ending the session; service errors are dropped;
    // any other exception is kept and rethrown after the local session ends.
    std::exception_ptr other;
    try {
        // An empty map rather than nullopt makes this a POST with the body "{}".
        std::optional<QVariantMap> empty = QVariantMap();
        co_await request(QStringLiteral("auth/logout"), std::move(empty));
    } catch (const OperationCancelled &) {
        throw; // the client itself is going away
    } catch (const OrderApiException &) {
        // Offline, expired or refused: the local session ends all the same.
    } catch (...) {
        other = std::current_exception();
    }
    // Unconditional: the local session ends whatever the service answered.
    co_await _invalidate();
    if (other)
        std::rethrow_exception(other);
}

QCoro::Task<std::optional<QVariantMap>> OrderApi::restoreSession()
{
    std::optional<QString> saved;
    try {
        // Any failure to read the store becomes openStorageFailed.
        saved = co_await m_store.read();
    } catch (...) {
        throw OrderApiException(messages::openStorageFailed);
    }
    // The saved token replaces the current one even when nothing is saved; tokenChanged fires only
    // on a real change.
    if (m_token != saved) {
        m_token = saved;
        Q_EMIT tokenChanged();
    }
    if (!saved)
        co_return std::nullopt;
    try {
        // An expired saved session gives nullopt; call has already invalidated it. Other errors
        // pass to the caller.
        co_return co_await request(QStringLiteral("auth/me"));
    } catch (const SessionExpiredException &) {
        co_return std::nullopt;
    }
}

QCoro::Task<void> OrderApi::_invalidate(std::optional<QString> expectedToken, bool conditional)
{
    // Conditional calls act only if the token is still the one the failing call used: a call
    // started as A while the user has since signed in as B leaves B alone.
    if (conditional && m_token != expectedToken)
        co_return;
    const bool hadToken = m_token.has_value();
    m_token.reset();
    m_social->clear();
    if (hadToken)
        Q_EMIT tokenChanged();
    // The store is cleared and sessionExpired emitted whenever this goes ahead, logout included,
    // even with no token in memory.
    co_await m_store.clear();
    Q_EMIT sessionExpired();
}

}
