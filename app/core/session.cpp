/*
 * Holds the shared session: instance() makes it once without a parent, and create() gives QML that
 * same object under C++ ownership so the engine never deletes it. signOut() flags itself, awaits
 * the client's logout and reports whether it succeeded.
 */
#include "session.h"

#include "screen_guard.h"

#include <QQmlEngine>

namespace kovra {

Session::Session(QObject *parent) : QObject(parent), m_api(new OrderApi(this)) {}

Session::Session(OrderApi *api, QObject *parent) : QObject(parent), m_api(api) {}

Session::~Session() = default;

Session *Session::instance()
{
    static Session *shared = new Session(static_cast<QObject *>(nullptr));
    return shared;
}

Session *Session::create(QQmlEngine *, QJSEngine *)
{
    Session *shared = instance();
    QQmlEngine::setObjectOwnership(shared, QQmlEngine::CppOwnership);
    return shared;
}

QCoro::Task<bool> Session::signOut()
{
    const ScreenGuard guard(this);
    m_signingOut = true;
    bool ended = true;
    try {
        co_await m_api->logout();
    } catch (...) {
        ended = false;
    }
    // If the session was destroyed during the await, its members must not be touched; the result
    // is still returned.
    if (!guard.alive())
        co_return ended;
    m_signingOut = false;
    if (ended)
        Q_EMIT signedOut();
    co_return ended;
}

}
