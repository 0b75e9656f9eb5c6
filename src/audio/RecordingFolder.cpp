#include "RecordingFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

QString RecordingFolder::path()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime))
        return QDir::cleanPath(runtime + QStringLiteral("/wispel"));
    return QStringLiteral("/tmp/wispel-%1").arg(::getuid());
}

bool RecordingFolder::ensure(const QString &path, QString *error)
{
    auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));

    // It may have been there before us (a shared /tmp): accept only a real
    // directory that belongs to this user, and close it to everybody else.
    struct stat info;
    if (::lstat(native.constData(), &info) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISDIR(info.st_mode))
        return fail(QString::fromLocal8Bit(std::strerror(ENOTDIR)));
    if (info.st_uid != ::getuid())
        return fail(QStringLiteral("The folder %1 belongs to another user.").arg(path));
    if ((info.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    return true;
}

int RecordingFolder::removeLeftovers(const QString &path)
{
    const QDir folder(path);
    // Broken links count as System entries; everything but folders goes.
    const QStringList names = folder.entryList({QStringLiteral("talvio_recording_*.wav")},
                                               QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
    int removed = 0;
    for (const QString &name : names) {
        const QByteArray native = QFile::encodeName(folder.filePath(name));
        struct stat info;
        if (::lstat(native.constData(), &info) != 0 || S_ISDIR(info.st_mode))
            continue;
        if (::unlink(native.constData()) == 0)
            ++removed;
    }
    return removed;
}

QString RecordingFolder::leftoversLine(int count)
{
    return count == 1 ? QStringLiteral("[TalvioApp] Removed 1 recording left by an earlier run")
                      : QStringLiteral("[TalvioApp] Removed %1 recordings left by an earlier run").arg(count);
}
