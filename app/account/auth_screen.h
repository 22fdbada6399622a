#pragma once

#include "core/action_runner.h"
#include "core/order_api.h"
#include "core/session.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

namespace kovra {

// The first screen under the update gate, for the life of the window. It uses
// the window's session and its one service client; it restores a saved session, signs in,
// registers with a confirmation code and forces the change of a temporary
// password; once a session exists the workspace takes its place.
class AuthScreen : public QObject, public QQmlParserStatus, public ActionHost
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)

    Q_PROPERTY(kovra::OrderApi *api READ api CONSTANT)
    Q_PROPERTY(bool restoring READ restoring NOTIFY changed)
    Q_PROPERTY(QString restoreError READ restoreError NOTIFY changed)
    Q_PROPERTY(bool busy READ isBusy NOTIFY changed)
    Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
    Q_PROPERTY(bool emailRegistration READ emailRegistration NOTIFY changed)
    Q_PROPERTY(bool phoneRegistration READ phoneRegistration NOTIFY changed)
    Q_PROPERTY(QString mode READ mode NOTIFY changed)
    Q_PROPERTY(QString channel READ channel NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    Q_PROPERTY(QString account READ account WRITE setAccount NOTIFY fieldsChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY fieldsChanged)
    Q_PROPERTY(QString code READ code WRITE setCode NOTIFY fieldsChanged)

    // Which of its three views the screen shows: "restore" (checking the
    // saved session, or why that failed), "workspace" or "form".
    Q_PROPERTY(QString shownView READ shownView NOTIFY changed)
    // The password field's identity: a new one for every mode, so each mode
    // starts with a fresh field.
    Q_PROPERTY(QString passwordFieldName READ passwordFieldName NOTIFY modeChanged)

    // What the form shows for the current mode.
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(QString accountLabel READ accountLabel NOTIFY changed)
    Q_PROPERTY(QString passwordLabel READ passwordLabel NOTIFY changed)
    Q_PROPERTY(QString mainButtonText READ mainButtonText NOTIFY changed)
    Q_PROPERTY(bool showsChannel READ showsChannel NOTIFY changed)
    Q_PROPERTY(bool showsAccount READ showsAccount NOTIFY changed)
    Q_PROPERTY(bool showsPassword READ showsPassword NOTIFY changed)
    Q_PROPERTY(QString passwordHint READ passwordHint NOTIFY changed)
    Q_PROPERTY(bool showsCode READ showsCode NOTIFY changed)
    Q_PROPERTY(bool showsCreateAccount READ showsCreateAccount NOTIFY changed)
    Q_PROPERTY(bool canCreateAccount READ canCreateAccount NOTIFY changed)
    Q_PROPERTY(bool showsBackToLogin READ showsBackToLogin NOTIFY changed)
    Q_PROPERTY(bool showsNote READ showsNote NOTIFY changed)
    Q_PROPERTY(QVariantList channels READ channels NOTIFY changed)

public:
    static constexpr int kCodeLength = 6;

    // The window's screen, over the window's session.
    explicit AuthScreen(QObject *parent = nullptr);
    // A screen over a given client (tests, other windows); not owned.
    explicit AuthScreen(OrderApi *api, QObject *parent = nullptr);
    // A screen over a given session (tests that share it with the workspace).
    AuthScreen(Session *session, QObject *parent);
    ~AuthScreen() override;

    void classBegin() override {}
    void componentComplete() override { start(); }

    // Hooks up the session-lost handler, starts the restore and the
    // capabilities request, without waiting for either.
    void start();

    OrderApi *api() const { return m_api; }
    bool restoring() const { return m_restoring; }
    QString restoreError() const { return m_restoreError; }
    bool isBusy() const override { return m_busy; }
    bool signedIn() const { return m_signedIn; }
    bool emailRegistration() const { return m_emailRegistration; }
    bool phoneRegistration() const { return m_phoneRegistration; }
    QString mode() const { return m_mode; }
    QString channel() const { return m_channel; }
    QString error() const { return m_error; }
    QString account() const { return m_account; }
    QString password() const { return m_password; }
    QString code() const { return m_code; }
    void setAccount(const QString &text);
    void setPassword(const QString &text);
    void setCode(const QString &text);

    QString shownView() const;
    QString passwordFieldName() const { return QStringLiteral("auth-password-") + m_mode; }
    QString heading() const;
    QString subtitle() const;
    QString accountLabel() const;
    QString passwordLabel() const;
    QString mainButtonText() const;
    bool showsChannel() const { return m_mode == QLatin1String("register"); }
    bool showsAccount() const { return m_mode == QLatin1String("login") || m_mode == QLatin1String("register"); }
    bool showsPassword() const { return m_mode != QLatin1String("verify"); }
    bool showsPasswordHint() const { return m_mode == QLatin1String("register") || m_mode == QLatin1String("change"); }
    QString passwordHint() const { return showsPasswordHint() ? QStringLiteral("От 6 до 128 символов") : QString(); }
    bool showsCode() const { return m_mode == QLatin1String("verify"); }
    bool showsCreateAccount() const { return m_mode == QLatin1String("login"); }
    bool canCreateAccount() const { return !m_busy && (m_emailRegistration || m_phoneRegistration); }
    bool showsBackToLogin() const { return m_mode == QLatin1String("register") || m_mode == QLatin1String("verify"); }
    bool showsNote() const { return m_mode == QLatin1String("login") && !m_emailRegistration && !m_phoneRegistration; }
    QVariantList channels() const;

    Q_INVOKABLE void submit();
    Q_INVOKABLE void createAccount();
    Q_INVOKABLE void backToLogin();
    Q_INVOKABLE void selectChannel(const QString &channel);
    Q_INVOKABLE void retryRestore();
    // "Выйти и войти другим аккаунтом" of the restore-failure view.
    Q_INVOKABLE void signOutAndSwitch();
    // The logout action handed to the workspace.
    Q_INVOKABLE void logout();
    Session *session() const { return m_session; }

    // The coroutines behind the actions, awaitable by tests.
    QCoro::Task<void> restore();
    QCoro::Task<void> loadCapabilities();
    QCoro::Task<void> runSubmit();
    QCoro::Task<bool> runLogout();

    void setBusy(bool busy) override;
    void setError(const QString &error) override;

Q_SIGNALS:
    void changed();
    void modeChanged();
    void fieldsChanged();

private:
    void onSessionExpired();
    void setMode(const QString &mode);

    void onSignedOut();

    Session *m_session;
    OrderApi *m_api;
    bool m_started = false;
    bool m_restoring = true;
    QString m_restoreError;
    bool m_busy = false;
    bool m_signedIn = false;
    bool m_emailRegistration = false;
    bool m_phoneRegistration = false;
    QString m_mode = QStringLiteral("login");
    QString m_channel = QStringLiteral("email");
    QString m_challengeId;
    QString m_error;
    QString m_account;
    QString m_password;
    QString m_code;
};

}
