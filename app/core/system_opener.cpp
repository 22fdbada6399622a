#include "system_opener.h"

#include <QDesktopServices>
#include <QUrl>

namespace kovra {

namespace {

class DesktopOpener : public SystemOpener
{
public:
    bool openFile(const QString &path) override { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }
    bool openAddress(const QUrl &address) override
    {
        // A relative or empty address would be taken as a file beside the
        // program; only complete addresses leave the application.
        if (!address.isValid() || address.isRelative())
            return false;
        return QDesktopServices::openUrl(address);
    }
};

}

SystemOpener &SystemOpener::system()
{
    static DesktopOpener opener;
    return opener;
}

}
