#include "probe_clock.h"

#include <QGuiApplication>
#include <QQuickWindow>

// The floor: a bare Qt Quick window of the product's size, nothing loaded.
int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickWindow window;
    window.resize(1280, 800);
    window.setColor(QColor(0x08, 0x0B, 0x0D));
    QObject::connect(&window, &QQuickWindow::frameSwapped, &app, [] {
        reportFirstFrame();
        QCoreApplication::exit(0);
    });
    window.show();
    return app.exec();
}
