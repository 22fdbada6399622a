#pragma once

#include <QString>
#include <QStringList>

#include <variant>

namespace kovra::service {

struct ServiceOptions
{
    quint16 port = 0;
    QString dataDir;
    QString downloadsDir; // empty: "downloads" in the data folder
    bool demo = false;
    qint64 codeTtlMs = 10 * 60 * 1000; // registration codes
    unsigned maxConnections = 512;
    unsigned idleTimeoutS = 30;
    unsigned headTimeoutS = 10;
    int passwordIterations = 120'000; // PBKDF2 rounds of new password hashes
    int productPageSize = 50; // products per page of a catalogue
    int mediaHourlyLimit = 60; // media uploads per account in any hour
    qint64 mediaStorageBytes = 4LL * 1024 * 1024 * 1024; // received and prepared media together
    int mediaQueueLength = 16; // media files waiting for or in preparation
    bool mediaPaused = false; // take uploads but prepare none until the next start
    QString mapDir; // the demo map's tiles, style and routing database
    QString routerProgram; // routino's router, run once per route
    int routeMinuteLimit = 30; // routes per account in any minute
    int routesAtOnce = 4; // routes computed at the same time
    int routeTimeoutMs = 5000; // a route taking longer is given up
};

// The map folder this build made (tiles, style, routing database).
QString builtMapFolder();

// Reads the command line. Returns the options, or the exit code when the
// program should stop at once (help shown: 0; a usage error, already
// reported on stderr: 2).
std::variant<ServiceOptions, int> parseServiceOptions(const QStringList &arguments);

} // namespace kovra::service
