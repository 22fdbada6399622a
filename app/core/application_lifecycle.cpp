/*
 * Creates one shared lifecycle object whose activeChanged follows Qt's application state.
 */
#include "application_lifecycle.h"

#include <QGuiApplication>

namespace kovra {

namespace {

class SystemLifecycle : public ApplicationLifecycle
{
public:
    SystemLifecycle()
    {
        // Only ApplicationActive counts as active; outside a GUI application nothing is connected
        // and the signal never fires.
        if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            connect(app, &QGuiApplication::applicationStateChanged, this,
                    [this](Qt::ApplicationState state) { Q_EMIT activeChanged(state == Qt::ApplicationActive); });
        }
    }
};

}

ApplicationLifecycle *ApplicationLifecycle::system()
{
    static SystemLifecycle *shared = new SystemLifecycle();
    return shared;
}

}
