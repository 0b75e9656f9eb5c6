#include "LinuxOsVersion.h"

#include <QSysInfo>

QVersionNumber LinuxOsVersion::operatingSystemVersion() const
{
    // "6.1.0-18-amd64" parses as 6.1.0; anything unreadable counts as 0.
    return QVersionNumber::fromString(QSysInfo::kernelVersion());
}
