/*
 * Turns the command line into ServiceOptions, or into an exit code to end with. The code is 0
 * after --help, or 2 after a message on stderr for any usage error. Checks run in a fixed order
 * and the first failing one decides the message. --port and --data are required. An option that is
 * not given keeps the value ServiceOptions starts with. The exceptions are mapDir and
 * routerProgram, which get the build's map folder and "routino-router".
 */
#include "service_options.h"

#include <QCommandLineParser>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace kovra::service {

namespace {

// Prints the message and a hint to run --help, and returns 2, the exit status parseServiceOptions
// hands back for every usage error.
int usageError(const QString &message)
{
    std::fprintf(stderr, "kovra-service: %s\nTry 'kovra-service --help'.\n", qPrintable(message));
    return 2;
}

} // namespace

QString builtMapFolder()
{
    // KOVRA_MAP_DIR is a macro the build defines; it is both the default of --map and the folder
    // named in its help line.
    return QStringLiteral(KOVRA_MAP_DIR);
}

std::variant<ServiceOptions, int> parseServiceOptions(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"The local Kovra service: the API under /kovra/api/, the download area under\n"
        "/downloads/kovra/ and the demo map under /kovra/map/, on 127.0.0.1 only, with its data in one SQLite file.\n"
        "When ready it prints \"kovra-service listening on http://127.0.0.1:PORT/\".\n"
        "Registration codes are written to stderr (there is no mail or SMS)."_s);
    const QCommandLineOption help({u"h"_s, u"help"_s}, u"Show this help."_s);
    const QCommandLineOption port(u"port"_s, u"Port to listen on; 0 picks a free one."_s, u"N"_s);
    const QCommandLineOption data(u"data"_s, u"Data folder (created when missing)."_s, u"DIR"_s);
    const QCommandLineOption demo(u"demo"_s, u"Fill an empty database with demo data."_s);
    const QCommandLineOption downloads(u"downloads"_s,
                                       u"Folder served as /downloads/kovra/ (default: DIR/downloads)."_s,
                                       u"DIR"_s);
    const QCommandLineOption codeTtl(u"code-ttl-ms"_s,
                                     u"Lifetime of registration codes in milliseconds (default 600000; "
                                     "tests use short ones)."_s,
                                     u"N"_s);
    const QCommandLineOption maxConnections(u"max-connections"_s,
                                            u"Connections served at once (default 512); more are closed at once."_s,
                                            u"N"_s);
    const QCommandLineOption idleTimeout(u"idle-timeout-s"_s,
                                         u"Seconds a connection may stay silent (default 30)."_s, u"N"_s);
    const QCommandLineOption headTimeout(u"head-timeout-s"_s,
                                         u"Seconds a request head may take to arrive whole (default 10)."_s,
                                         u"N"_s);
    const QCommandLineOption hashIterations(u"password-iterations"_s,
                                            u"PBKDF2 rounds of new password hashes (default 120000; tests lower it)."_s,
                                            u"N"_s);
    const QCommandLineOption pageSize(u"page-size"_s, u"Products per catalogue page (default 50)."_s, u"N"_s);
    const QCommandLineOption mediaHourly(u"media-hourly-limit"_s,
                                         u"Media uploads an account may make in any hour (default 60)."_s, u"N"_s);
    const QCommandLineOption mediaStorage(u"media-storage-bytes"_s,
                                          u"Bytes the received and prepared media may take together "
                                          "(default 4294967296)."_s,
                                          u"N"_s);
    const QCommandLineOption mediaQueue(u"media-queue"_s,
                                        u"Media files that may wait for preparation at once (default 16); "
                                        "more uploads are refused until the queue moves."_s,
                                        u"N"_s);
    const QCommandLineOption mediaPaused(u"media-paused"_s,
                                         u"Take media uploads but prepare none until the next start "
                                         "(maintenance; tests of the queue and of restarts)."_s);
    const QCommandLineOption map(u"map"_s,
                                 u"Folder of the demo map served as /kovra/map/ and used for routes "
                                 "(default: the one this build made, %1)."_s.arg(builtMapFolder()),
                                 u"DIR"_s);
    const QCommandLineOption router(u"router"_s,
                                    u"routino's router program (default: routino-router from PATH)."_s,
                                    u"PATH"_s);
    const QCommandLineOption routeLimit(u"route-minute-limit"_s,
                                        u"Routes an account may ask for in any minute (default 30)."_s, u"N"_s);
    const QCommandLineOption routesAtOnce(u"routes-at-once"_s,
                                          u"Routes computed at the same time (default 4); more are refused "
                                          "as busy."_s,
                                          u"N"_s);
    const QCommandLineOption routeTimeout(u"route-timeout-ms"_s,
                                          u"Milliseconds a route may take before it is given up (default 5000)."_s,
                                          u"N"_s);
    // Every option has to be registered before parse(); an option that is not registered makes
    // parse() fail.
    parser.addOptions({help, port, data, demo, downloads, codeTtl, maxConnections, idleTimeout, headTimeout,
                       hashIterations, pageSize, mediaHourly, mediaStorage, mediaQueue, mediaPaused, map, router,
                       routeLimit, routesAtOnce, routeTimeout});

    // parse() fails on an unknown option or an option missing its value, and errorText() says
    // which.
    if (!parser.parse(arguments))
        return usageError(parser.errorText());
    // Help is checked only after a successful parse, so "--help --bogus" reports the unknown
    // option instead of printing help.
    if (parser.isSet(help)) {
        std::fputs(qPrintable(parser.helpText()), stdout);
        return 0;
    }
    // No positional arguments are accepted; the first one is named in the error.
    if (!parser.positionalArguments().isEmpty())
        return usageError(u"unexpected argument '%1'"_s.arg(parser.positionalArguments().first()));

    ServiceOptions options;
    bool ok = false;
    // --port must be given; 0 is accepted, and the help says it picks a free port.
    if (!parser.isSet(port))
        return usageError(u"--port is required"_s);
    // toUInt refuses signs and non-digits. "70000" parses but fails the range check, so the cast
    // to quint16 below never truncates.
    const uint portNumber = parser.value(port).toUInt(&ok);
    if (!ok || portNumber > 65535)
        return usageError(u"--port takes a number from 0 to 65535"_s);
    options.port = quint16(portNumber);
    options.dataDir = parser.value(data);
    // An empty value, as in --data "", is refused just like a missing --data.
    if (options.dataDir.isEmpty())
        return usageError(u"--data is required"_s);
    // Left empty when --downloads is not given; no default is filled in here.
    options.downloadsDir = parser.value(downloads);
    options.demo = parser.isSet(demo);
    if (parser.isSet(codeTtl)) {
        // A lifetime of 0 passes this check; only negative or non-numeric values are refused.
        options.codeTtlMs = parser.value(codeTtl).toLongLong(&ok);
        if (!ok || options.codeTtlMs < 0)
            return usageError(u"--code-ttl-ms takes a number of milliseconds"_s);
    }
    if (parser.isSet(hashIterations)) {
        // toInt fails on values beyond int, so the `< 1` check only has to catch zero and
        // negatives.
        options.passwordIterations = parser.value(hashIterations).toInt(&ok);
        if (!ok || options.passwordIterations < 1)
            return usageError(u"--password-iterations takes a positive number"_s);
    }
    // The lambda shares `ok` with the code around it. An absent option returns true and leaves
    // *into unchanged. A present one must be 1 to 100000, so "--idle-timeout-s 0" fails.
    const auto positive = [&](const QCommandLineOption &option, unsigned *into) {
        if (!parser.isSet(option))
            return true;
        const uint value = parser.value(option).toUInt(&ok);
        if (!ok || value == 0 || value > 100000)
            return false;
        *into = value;
        return true;
    };
    // The three limits use the same check, and each one reports its own message.
    if (!positive(maxConnections, &options.maxConnections))
        return usageError(u"--max-connections takes a positive number"_s);
    if (!positive(idleTimeout, &options.idleTimeoutS))
        return usageError(u"--idle-timeout-s takes a positive number of seconds"_s);
    if (!positive(headTimeout, &options.headTimeoutS))
        return usageError(u"--head-timeout-s takes a positive number of seconds"_s);
    if (parser.isSet(mediaHourly)) {
        options.mediaHourlyLimit = parser.value(mediaHourly).toInt(&ok);
        if (!ok || options.mediaHourlyLimit < 1)
            return usageError(u"--media-hourly-limit takes a positive number"_s);
    }
    if (parser.isSet(mediaStorage)) {
        // The size is read as a 64-bit number, so the default of 4294967296 bytes, beyond 32 bits,
        // can also be given.
        options.mediaStorageBytes = parser.value(mediaStorage).toLongLong(&ok);
        if (!ok || options.mediaStorageBytes < 1)
            return usageError(u"--media-storage-bytes takes a positive number of bytes"_s);
    }
    if (parser.isSet(mediaQueue)) {
        options.mediaQueueLength = parser.value(mediaQueue).toInt(&ok);
        // Unlike most checks here, the queue length also has an upper bound of 10000.
        if (!ok || options.mediaQueueLength < 1 || options.mediaQueueLength > 10000)
            return usageError(u"--media-queue takes a number from 1 to 10000"_s);
    }
    // A plain flag: present means true, and there is no value to check.
    options.mediaPaused = parser.isSet(mediaPaused);
    options.mapDir = parser.isSet(map) ? parser.value(map) : builtMapFolder();
    // Without --router the bare program name is kept, so the program is looked up in PATH when it
    // runs.
    options.routerProgram = parser.isSet(router) ? parser.value(router) : u"routino-router"_s;
    // Like `positive`, but signed and with a range per option. "-5" parses as an int and then
    // fails the lower bound.
    const auto bounded = [&](const QCommandLineOption &option, int low, int high, int *into) {
        if (!parser.isSet(option))
            return true;
        const int value = parser.value(option).toInt(&ok);
        if (!ok || value < low || value > high)
            return false;
        *into = value;
        return true;
    };
    if (!bounded(routeLimit, 1, 100000, &options.routeMinuteLimit))
        return usageError(u"--route-minute-limit takes a number from 1 to 100000"_s);
    if (!bounded(routesAtOnce, 1, 64, &options.routesAtOnce))
        return usageError(u"--routes-at-once takes a number from 1 to 64"_s);
    // The route timeout takes 100 to 600000 milliseconds; 50 fails the lower bound.
    if (!bounded(routeTimeout, 100, 600000, &options.routeTimeoutMs))
        return usageError(u"--route-timeout-ms takes a number from 100 to 600000"_s);
    if (parser.isSet(pageSize)) {
        options.productPageSize = parser.value(pageSize).toInt(&ok);
        // The page size must be 1 to 1000, so "--page-size 0" is refused.
        if (!ok || options.productPageSize < 1 || options.productPageSize > 1000)
            return usageError(u"--page-size takes a number from 1 to 1000"_s);
    }
    // Returning the options selects the ServiceOptions alternative of the variant; each earlier
    // return of an int selects the exit code.
    return options;
}

} // namespace kovra::service
