/*
 * Static accessors that convert the build-time constants into Qt values; QML reaches them through
 * the singleton instance.
 */
#include "app_info.h"

#include <build_info.h>

namespace kovra {

QString AppInfo::version()
{
    return QString::fromUtf8(build::version);
}

int AppInfo::buildNumber()
{
    return build::buildNumber;
}

QString AppInfo::serviceBase()
{
    return QString::fromUtf8(build::serviceBase);
}

QString AppInfo::downloadArea()
{
    return QString::fromUtf8(build::downloadArea);
}

}
