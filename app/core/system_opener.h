#pragma once

#include <QString>

namespace kovra {

// Hands a file or an address to the system's default application. The real
// one asks the desktop; tests use a double that records what it was given.
class SystemOpener
{
public:
    virtual ~SystemOpener() = default;
    // False when the system reports that nothing could open it.
    virtual bool openFile(const QString &path) = 0;

    static SystemOpener &system();
};

}
