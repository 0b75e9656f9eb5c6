#include "LinuxListenEventAccess.h"

#include <QDir>

#include <unistd.h>

LinuxListenEventAccess::LinuxListenEventAccess(QString inputDirectory)
    : m_inputDirectory(std::move(inputDirectory))
{
}

bool LinuxListenEventAccess::preflight()
{
    const QDir dir(m_inputDirectory);
    const QStringList devices = dir.entryList({QStringLiteral("event*")}, QDir::System | QDir::Files);
    for (const QString &device : devices) {
        if (::access(QFile::encodeName(dir.filePath(device)).constData(), R_OK) == 0)
            return true;
    }
    return false;
}
