/*
 * Drives the sign-in screen for QML: it restores a saved session, asks the service which
 * registration channels are open, and runs one of four form modes (login, register, verify,
 * change) through a single submit. start() hooks the service's expiry signal and the session's
 * sign-out, then launches restore() and loadCapabilities() without waiting. Every form state lives
 * in members, and setters emit changed, modeChanged or fieldsChanged so the bound properties
 * re-read. Each coroutine checks its ScreenGuard after every await before touching members.
 */
#include "auth_screen.h"

#include "core/coroutine_lifetime.h"
#include "core/order_api.h"
#include "core/screen_guard.h"

namespace kovra {

namespace {

// The mode names that m_mode holds; the inline checks in the header compare against the same
// literals.
const QString kLogin = QStringLiteral("login");
const QString kRegister = QStringLiteral("register");
const QString kVerify = QStringLiteral("verify");
const QString kChange = QStringLiteral("change");

// Shown when runSubmit's length check fails; the bounds match the 6 and 128 tested there.
const QString kPasswordLength = QStringLiteral("Пароль должен содержать 6–128 символов.");
const QString kSubmitFallback = QStringLiteral("Не удалось выполнить действие. Попробуйте снова.");

// Only a real boolean true counts. A string "true" or the number 1 from the service gives false,
// so a malformed flag leaves a feature off.
bool exactlyTrue(const QVariant &value)
{
    return value.typeId() == QMetaType::Bool && value.toBool();
}

}

// Delegates to the session constructor with the shared session, so the screen shares the window's
// session and its client.
AuthScreen::AuthScreen(QObject *parent) : AuthScreen(Session::instance(), parent) {}

// Makes its own Session over the given client, parented to this screen so it is deleted with it.
AuthScreen::AuthScreen(OrderApi *api, QObject *parent)
    : QObject(parent), m_session(new Session(api, this)), m_api(api)
{
}

AuthScreen::AuthScreen(Session *session, QObject *parent)
    : QObject(parent), m_session(session), m_api(session->api())
{
}

AuthScreen::~AuthScreen() = default;

void AuthScreen::start()
{
    // Guards against a second call, which would connect both handlers twice and start another
    // restore.
    if (m_started)
        return;
    m_started = true;
    connect(m_api, &OrderApi::sessionExpired, this, &AuthScreen::onSessionExpired);
    // Signing out from the workspace ends here too: back to the form.
    connect(m_session, &Session::signedOut, this, &AuthScreen::onSignedOut);
    restore();
    loadCapabilities();
}

void AuthScreen::setAccount(const QString &text)
{
    if (m_account != text) {
        m_account = text;
        Q_EMIT fieldsChanged();
    }
}

void AuthScreen::setPassword(const QString &text)
{
    if (m_password != text) {
        m_password = text;
        Q_EMIT fieldsChanged();
    }
}

void AuthScreen::setCode(const QString &text)
{
    // The code is cut to kCodeLength characters: pasting "12345678" stores "123456".
    const QString limited = text.left(kCodeLength);
    if (m_code != limited) {
        m_code = limited;
        Q_EMIT fieldsChanged();
    }
}

void AuthScreen::setBusy(bool busy)
{
    if (m_busy != busy) {
        m_busy = busy;
        Q_EMIT changed();
    }
}

void AuthScreen::setError(const QString &error)
{
    if (m_error != error) {
        m_error = error;
        Q_EMIT changed();
    }
}

void AuthScreen::setMode(const QString &mode)
{
    if (m_mode != mode) {
        m_mode = mode;
        Q_EMIT modeChanged();
    }
    // changed is emitted even when the mode is unchanged, because callers set m_signedIn or
    // m_error directly and rely on this emit to publish them.
    Q_EMIT changed();
}

QString AuthScreen::shownView() const
{
    // An unfinished or failed restore takes precedence over both other views, even when signed in.
    if (m_restoring || !m_restoreError.isEmpty())
        return QStringLiteral("restore");
    return m_signedIn ? QStringLiteral("workspace") : QStringLiteral("form");
}

QString AuthScreen::heading() const
{
    if (m_mode == kRegister)
        return QStringLiteral("Создать аккаунт");
    if (m_mode == kVerify)
        return QStringLiteral("Введите код");
    if (m_mode == kChange)
        return QStringLiteral("Задайте свой пароль");
    return QStringLiteral("Вход в Kovra");
}

QString AuthScreen::subtitle() const
{
    if (m_mode == kChange)
        return QStringLiteral("Замените временный пароль. От 6 до 128 символов.");
    if (m_mode == kVerify)
        return QStringLiteral("Код действует 10 минут. Доступно 5 попыток.");
    return QStringLiteral("Ранний доступ к заявкам для мастерских.");
}

QString AuthScreen::accountLabel() const
{
    // The phone label appears only while registering over the phone channel; login accepts either
    // kind.
    if (m_mode == kRegister && m_channel == QLatin1String("phone"))
        return QStringLiteral("Телефон +996…");
    return QStringLiteral("Email или телефон");
}

QString AuthScreen::passwordLabel() const
{
    return m_mode == kChange ? QStringLiteral("Новый пароль") : QStringLiteral("Пароль");
}

QString AuthScreen::mainButtonText() const
{
    if (m_busy)
        return QStringLiteral("Подождите…");
    if (m_mode == kRegister)
        return QStringLiteral("Получить код");
    if (m_mode == kVerify)
        return QStringLiteral("Подтвердить");
    if (m_mode == kChange)
        return QStringLiteral("Сохранить пароль");
    return QStringLiteral("Войти");
}

QVariantList AuthScreen::channels() const
{
    // Each channel is selectable only when the service allowed it and no action is running.
    return {
        QVariantMap{{QStringLiteral("text"), QStringLiteral("Email")},
                    {QStringLiteral("value"), QStringLiteral("email")},
                    {QStringLiteral("enabled"), m_emailRegistration && !m_busy}},
        QVariantMap{{QStringLiteral("text"), QStringLiteral("Телефон")},
                    {QStringLiteral("value"), QStringLiteral("phone")},
                    {QStringLiteral("enabled"), m_phoneRegistration && !m_busy}},
    };
}

QCoro::Task<void> AuthScreen::restore()
{
    const ScreenGuard guard(this);
    // Marks the restore as running and drops any previous failure, so retryRestore shows the
    // checking view again.
    m_restoring = true;
    m_restoreError.clear();
    Q_EMIT changed();
    QString failure;
    try {
        auto restored = whileAlive(this, m_api->restoreSession());
        const std::optional<QVariantMap> account = co_await restored;
        if (!guard.alive())
            co_return;
        m_restoring = false;
        // A restored account whose must_change_password is exactly true stays off the workspace
        // and goes to the change mode instead.
        const bool mustChange = account && exactlyTrue(account->value(QStringLiteral("must_change_password")));
        // No account means no saved session: the form shows in its current mode.
        m_signedIn = account.has_value() && !mustChange;
        if (mustChange)
            setMode(kChange);
        if (account) {
            // The one line the client logs by default; it names no account or token.
            qDebug("Kovra: saved session restored");
        }
        Q_EMIT changed();
        co_return;
    } catch (const OrderApiException &error) {
        failure = error.message();
    } catch (...) {
        failure = QStringLiteral("Не удалось проверить сохранённый вход.");
    }
    if (!guard.alive())
        co_return;
    // The saved session is kept, and the view stays on "restore" with this text until a retry or
    // signOutAndSwitch.
    m_restoreError = failure + QStringLiteral("\nСохранённый вход не удалён. Проверьте связь и повторите.");
    m_restoring = false;
    Q_EMIT changed();
}

QCoro::Task<void> AuthScreen::loadCapabilities()
{
    const ScreenGuard guard(this);
    try {
        auto asked = whileAlive(this, m_api->request(QStringLiteral("auth/capabilities")));
        const QVariantMap answer = co_await asked;
        if (!guard.alive())
            co_return;
        // If the request fails, both flags keep their false defaults, so registration stays hidden
        // and showsNote holds on the login form.
        m_emailRegistration = exactlyTrue(answer.value(QStringLiteral("email_registration")));
        m_phoneRegistration = exactlyTrue(answer.value(QStringLiteral("phone_registration")));
        Q_EMIT changed();
    } catch (...) {
        // Registration simply stays unavailable.
    }
}

void AuthScreen::submit()
{
    runSubmit();
}

QCoro::Task<void> AuthScreen::runSubmit()
{
    // A submit while another action runs is dropped without a message.
    if (m_busy)
        co_return;
    if (m_mode == kRegister || m_mode == kChange) {
        // Length is counted in code points, not UTF-16 units: five letters plus one emoji make 6
        // and pass, though the QString size is 7.
        const qsizetype codePoints = m_password.toUcs4().size();
        if (codePoints < 6 || codePoints > 128) {
            setError(kPasswordLength);
            co_return;
        }
    }

    const ScreenGuard guard(this);
    // The mode is copied so the branch follows the mode the user submitted, even if m_mode changes
    // during an await.
    const QString mode = m_mode;
    // Named first: GCC 12 destroys a temporary closure inside a co_await
    // expression twice.
    std::function<QCoro::Task<void>()> action = [this, guard, mode]() -> QCoro::Task<void> {
        if (mode == kLogin) {
            const bool mustChange = co_await m_api->login(m_account.trimmed(), m_password);
            if (!guard.alive())
                co_return;
            setPassword(QString());
            if (mustChange)
                setMode(kChange);
            else
                m_signedIn = true;
        } else if (mode == kRegister) {
            // The challenge id returned here is kept for the verify step, which sends it with the
            // typed code.
            const QString challenge = co_await m_api->registerAccount(m_account.trimmed(), m_password, m_channel);
            if (!guard.alive())
                co_return;
            m_challengeId = challenge;
            setPassword(QString());
            setMode(kVerify);
        } else if (mode == kVerify) {
            co_await m_api->verify(m_challengeId, m_code.trimmed());
            if (!guard.alive())
                co_return;
            setCode(QString());
            m_signedIn = true;
        } else if (mode == kChange) {
            co_await m_api->changePassword(m_password);
            if (!guard.alive())
                co_return;
            setPassword(QString());
            m_signedIn = true;
        }
        Q_EMIT changed();
    };
    // The screen is passed as the ActionHost whose busy and error hooks it overrides, with
    // kSubmitFallback as the fallback message.
    co_await runAction(this, *this, std::move(action), kSubmitFallback);
}

void AuthScreen::createAccount()
{
    // Registration starts only from the login form while some channel is open.
    if (!canCreateAccount() || m_mode != kLogin)
        return;
    // Email is preferred; phone is chosen only when email registration is closed.
    m_channel = m_emailRegistration ? QStringLiteral("email") : QStringLiteral("phone");
    m_error.clear();
    setMode(kRegister);
}

void AuthScreen::backToLogin()
{
    // Only register and verify offer a way back; login and change ignore the call.
    if (m_busy || !showsBackToLogin())
        return;
    m_error.clear();
    setMode(kLogin);
}

void AuthScreen::selectChannel(const QString &channel)
{
    if (m_busy || m_mode != kRegister)
        return;
    // A channel the service did not enable is ignored, so a stale QML call cannot pick it.
    const bool allowed = (channel == QLatin1String("email") && m_emailRegistration)
        || (channel == QLatin1String("phone") && m_phoneRegistration);
    if (allowed && channel != m_channel) {
        m_channel = channel;
        Q_EMIT changed();
    }
}

void AuthScreen::retryRestore()
{
    // Prevents a second restore from running alongside one still in progress.
    if (!m_restoring)
        restore();
}

void AuthScreen::logout()
{
    runLogout();
}

QCoro::Task<bool> AuthScreen::runLogout()
{
    const ScreenGuard guard(this);
    auto signedOut = whileAlive(this, m_session->signOut());
    const bool ended = co_await signedOut;
    if (!guard.alive())
        co_return ended;
    // Only a completed sign-out resets the form; otherwise the workspace stays and shows the
    // error.
    if (ended)
        onSignedOut();
    else
        setError(QStringLiteral("Не удалось очистить сохранённый вход. Повторите выход."));
    co_return ended;
}

void AuthScreen::onSignedOut()
{
    m_signedIn = false;
    m_error.clear();
    setMode(kLogin);
}

void AuthScreen::signOutAndSwitch()
{
    // The lambda coroutine is called immediately with the screen; its task runs on its own after
    // this method returns.
    [](AuthScreen *self) -> QCoro::Task<void> {
        const ScreenGuard guard(self);
        co_await self->runLogout();
        if (!guard.alive())
            co_return;
        // Back to the form; a failed logout shows its error there.
        self->m_restoreError.clear();
        Q_EMIT self->changed();
    }(this);
}

void AuthScreen::onSessionExpired()
{
    // Expiry is ignored when nobody is signed in, or when the session is itself signing out and
    // the sign-out handler resets the screen.
    if (!m_signedIn || m_session->signingOut())
        return;
    m_signedIn = false;
    m_error = kSessionExpiredMessage;
    setMode(kLogin);
}

}
