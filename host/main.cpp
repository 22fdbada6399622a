#include "app_entry.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QScreen>

// The Kovra program: one window whose content area is 1280 x 800, centred,
// and the process ends when it closes. Everything else is in the App library.
int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Kovra"));
    QGuiApplication::setOrganizationName(QStringLiteral("Kovra"));
    QGuiApplication::setQuitOnLastWindowClosed(true);

    QQmlApplicationEngine engine;
    QQuickWindow *window = kovra::mountRoot(engine);
    if (!window)
        return 1;

    window->resize(1280, 800);
    if (const QScreen *screen = window->screen()) {
        const QRect area = screen->availableGeometry();
        window->setPosition(area.center() - QPoint(window->width() / 2, window->height() / 2));
    }
    window->show();
    return app.exec();
}
