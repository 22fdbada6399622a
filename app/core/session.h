#pragma once

#include "order_api.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace kovra {

// The window's session: it owns the one service client (and with it the saved
// session store) and the sign-out path. Screens take the client from here in
// C++; none creates its own.
class Session : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    // The configured service and the system keyring.
    explicit Session(QObject *parent);
    // Around a client made elsewhere (tests); not owned.
    explicit Session(OrderApi *api, QObject *parent = nullptr);
    ~Session() override;

    // The window's session, made on first use.
    static Session *instance();
    static Session *create(QQmlEngine *, QJSEngine *);

    OrderApi *api() const { return m_api; }

    // Ends the session on the service and here. True when it ended; false
    // when the saved copy could not be removed (the session still ends here).
    QCoro::Task<bool> signOut();
    // True while signOut runs: the loss of the session it causes is no expiry.
    bool signingOut() const { return m_signingOut; }

Q_SIGNALS:
    void signedOut();

private:
    OrderApi *m_api;
    bool m_signingOut = false;
};

}
