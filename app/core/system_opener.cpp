#include "system_opener.h"

#include <QDesktopServices>
#include <QUrl>

namespace kovra {

namespace {

class DesktopOpener : public SystemOpener
{
public:
    bool openFile(const QString &path) override { return QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }
};

}

SystemOpener &SystemOpener::system()
{
    static DesktopOpener opener;
    return opener;
}

}
