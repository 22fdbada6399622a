#pragma once

#include <QString>
#include <QUrl>

namespace kovra {

// Hands a file or an address to the system's default application. The real
// one asks the desktop; tests use a double that records what it was given.
class SystemOpener
{
public:
    virtual ~SystemOpener() = default;
    // False when the system reports that nothing could open it.
    virtual bool openFile(const QString &path) = 0;
    // An address for the external browser (or whatever the system gives
    // that scheme); false when nothing could open it.
    virtual bool openAddress(const QUrl &address) = 0;

    static SystemOpener &system();
};

}
