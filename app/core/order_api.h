#pragma once

#include "network_failure.h"
#include "order_api_exception.h"
#include "order_extraction.h"
#include "secret_store.h"
#include "session_store.h"
#include "social_state.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkRequest;

namespace kovra {

// The client's only way to talk to the service: JSON over HTTPS with a bearer
// token, every failure turned into a Russian message, and the session
// operations. One instance lives as long as the window; signing out and in
// again reuses it.
class OrderApi : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("created by the sign-in screen")
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY tokenChanged)

public:
    // Whole-exchange limits (connect, send, head and complete body), not
    // inactivity limits. Tests shorten them.
    struct Deadlines
    {
        std::chrono::milliseconds auth{15'000};
        std::chrono::milliseconds performers{20'000};
        std::chrono::milliseconds other{240'000};
        std::chrono::milliseconds media{30'000};
        std::chrono::milliseconds upload{180'000};
        std::chrono::milliseconds inventory{60'000};
    };

    static constexpr qint64 kMediaLimit = 12'582'912;

    // The configured service and the system keyring.
    explicit OrderApi(QObject *parent = nullptr);
    // Any trusted base address and secret store (tests, other services).
    OrderApi(const QString &baseAddress, std::shared_ptr<SecretStore> storage, QObject *parent = nullptr);
    ~OrderApi() override;

    const QUrl &baseUri() const { return m_base; }
    SocialState *socialState() const { return m_social; }
    const SecureSessionStore &sessionStore() const { return m_store; }
    const std::optional<QString> &token() const { return m_token; }
    bool signedIn() const { return m_token.has_value(); }
    void setDeadlines(const Deadlines &deadlines) { m_deadlines = deadlines; }
    const Deadlines &deadlines() const { return m_deadlines; }
    // The limit of a JSON call to this path.
    std::chrono::milliseconds deadlineFor(const QString &path) const;

    // GET without a body, POST with one (an empty map is still a POST).
    QCoro::Task<QVariantMap> request(QString path, std::optional<QVariantMap> body = std::nullopt);
    // A GET like request(), with the same checks and failures, whose answer is
    // left as parsed: for long lists whose records are converted one by one
    // (see JsonRecords).
    QCoro::Task<QJsonObject> readJson(QString path);
    QString mediaUrl(const QString &path) const;
    QCoro::Task<QByteArray> readMedia(QString path);
    QCoro::Task<QVariantMap> uploadMedia(QString objectId, QString purpose, QByteArray bytes,
                                         std::optional<QString> productId = std::nullopt);
    QCoro::Task<QVariantMap> uploadInventory(QString objectId, QString mode, QByteArray bytes);
    // The trimmed description's parameters, decoded strictly.
    QCoro::Task<OrderExtraction> extract(QString text);

    // Session operations. `register` is a C++ keyword, hence `registerAccount`.
    QCoro::Task<bool> login(QString account, QString password);
    QCoro::Task<QString> registerAccount(QString account, QString password, QString channel);
    QCoro::Task<void> verify(QString challengeId, QString code);
    QCoro::Task<void> changePassword(QString password);
    QCoro::Task<void> logout();
    QCoro::Task<std::optional<QVariantMap>> restoreSession();

    // Drops the session. With `conditional`, only when the current token is
    // still `expectedToken`: a newer sign-in must survive a late answer.
    QCoro::Task<void> _invalidate(std::optional<QString> expectedToken = std::nullopt, bool conditional = false);

Q_SIGNALS:
    // The session was dropped (service said so, or the user signed out).
    void sessionExpired();
    void tokenChanged();

private:
    struct Exchange
    {
        int status = 0;
        QByteArray body;
        bool timedOut = false;
        bool transportFailed = false;
        bool tooLarge = false;
    };

    QCoro::Task<Exchange> exchange(QNetworkRequest request, std::optional<QByteArray> payload,
                                   std::chrono::milliseconds deadline, qint64 limit = -1);
    QCoro::Task<QJsonObject> call(QString path, std::optional<QByteArray> payload, std::optional<QString> tokenAtStart);
    QUrl resolve(const QString &path) const;
    QCoro::Task<void> _accept(QVariantMap response);

    QNetworkAccessManager *m_network;
    SocialState *m_social;
    QUrl m_base;
    SecureSessionStore m_store;
    std::optional<QString> m_token;
    Deadlines m_deadlines;
};

}
