#include "kovra_service.h"
#include "quit_on_signal.h"
#include "service_log.h"
#include "service_options.h"

#include <QGuiApplication>

#include <cstdio>

using namespace kovra::service;

int main(int argc, char *argv[])
{
    // Qt's own event loop instead of GLib's: the service integrates with no
    // GLib code, and each request wakes this loop once (the HTTP thread hands
    // it over), which the plain loop does with fewer system calls.
    qputenv("QT_NO_GLIB", "1");
    // A GUI application only for its fonts: the demo draws its pictures with
    // text. The service never opens a window, so it needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kovra-service"));

    const std::variant<ServiceOptions, int> parsed = parseServiceOptions(QCoreApplication::arguments());
    if (const int *exitCode = std::get_if<int>(&parsed))
        return *exitCode;

    quitOnTerminationSignals();
    KovraService service(std::get<ServiceOptions>(parsed));
    quint16 port = 0;
    try {
        port = service.start();
    } catch (const std::exception &error) {
        logLine(QString::fromUtf8(error.what()));
        return 1;
    }
    // Scripts and tests wait for this line to learn the port.
    std::printf("kovra-service listening on http://127.0.0.1:%u/\n", unsigned(port));
    std::fflush(stdout);

    const int exitCode = QCoreApplication::exec();
    logLine(QStringLiteral("stopped"));
    return exitCode;
}
