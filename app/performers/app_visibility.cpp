/*
 * One shared instance, created on the first call and never parented; it emits hidden when the
 * application state becomes hidden or suspended, and never when no QGuiApplication exists at that
 * first call.
 */
#include "app_visibility.h"

#include <QGuiApplication>

namespace kovra {

AppVisibility *AppVisibility::system()
{
    static AppVisibility *shared = [] {
        auto *visibility = new AppVisibility();
        if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            QObject::connect(app, &QGuiApplication::applicationStateChanged, visibility,
                             [visibility](Qt::ApplicationState state) {
                                 if (state == Qt::ApplicationHidden || state == Qt::ApplicationSuspended)
                                     Q_EMIT visibility->hidden();
                             });
        }
        return visibility;
    }();
    return shared;
}

}
