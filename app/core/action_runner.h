#pragma once

#include "order_api_exception.h"
#include "screen_guard.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace kovra {

// What the common action wrapper needs from a screen.
class ActionHost
{
public:
    virtual ~ActionHost() = default;
    virtual bool isBusy() const = 0;
    virtual void setBusy(bool busy) = 0;
    virtual void setError(const QString &error) = 0;
};

// The common action wrapper: a second action while one runs is dropped; busy
// is set for the action's life and always cleared (unless the screen is gone);
// the error is cleared at the start and set on failure, with the service's
// message or the screen's own fallback text. Returns whether it succeeded.
// Pass the action as a named variable: GCC 12 destroys a temporary closure
// built inside a co_await expression twice.
QCoro::Task<bool> runAction(QObject *screen, ActionHost &host, std::function<QCoro::Task<void>()> action,
                            QString fallback);

}
