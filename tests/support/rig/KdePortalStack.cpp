#include "KdePortalStack.h"

#include "ChildProcess.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtTest/QTest>

namespace {

const QString kPortal = QStringLiteral("/usr/libexec/xdg-desktop-portal");

QString backendPath()
{
    for (const QString &path : {QStringLiteral("/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde"),
                                QStringLiteral("/usr/lib/aarch64-linux-gnu/libexec/xdg-desktop-portal-kde"),
                                QStringLiteral("/usr/libexec/xdg-desktop-portal-kde")}) {
        if (QFileInfo(path).isExecutable())
            return path;
    }
    return {};
}

} // namespace

KdePortalStack::~KdePortalStack()
{
    stop();
}

bool KdePortalStack::isInstalled()
{
    return QFileInfo(kPortal).isExecutable() && !backendPath().isEmpty();
}

bool KdePortalStack::start(const QByteArray &address, int timeoutMs)
{
    if (!isInstalled())
        return false;
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid())
        return false;
    const QDir dir(m_dir->path());
    for (const char *sub : {"home", "config", "data", "cache", "runtime"})
        dir.mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(dir.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "SESSION_MANAGER", "DBUS_SYSTEM_BUS_ADDRESS"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(address));
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
    // The sanitizers' settings of the test are not the programs' business.
    for (const char *name : {"LD_PRELOAD", "ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
        env.remove(QString::fromLatin1(name));

    auto launch = [&](const QString &program, const char *logName) {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->setStandardOutputFile(dir.filePath(QString::fromLatin1(logName)));
        process->start(program, {});
        return process;
    };
    // The backend first: the portal looks for it when it starts.
    m_backend = launch(backendPath(), "backend.log");
    if (!waitForName(address, QStringLiteral("org.freedesktop.impl.portal.desktop.kde"), *m_backend, timeoutMs)) {
        stop();
        return false;
    }
    m_portal = launch(kPortal, "portal.log");
    if (!waitForName(address, QStringLiteral("org.freedesktop.portal.Desktop"), *m_portal, timeoutMs)) {
        stop();
        return false;
    }
    return true;
}

bool KdePortalStack::waitForName(const QByteArray &address, const QString &name, const QProcess &process, int timeoutMs)
{
    const QString connectionName = QStringLiteral("kde-portal-stack-watch");
    bool owned = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(address), connectionName);
        QDBusServiceWatcher watcher(name, bus, QDBusServiceWatcher::WatchForRegistration);
        QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, [&] { owned = true; });
        owned = owned || (bus.interface() && bus.interface()->isServiceRegistered(name).value());
        owned = owned
            || QTest::qWaitFor([&] { return owned || process.state() == QProcess::NotRunning; }, timeoutMs);
        owned = owned && process.state() == QProcess::Running;
    }
    QDBusConnection::disconnectFromBus(connectionName);
    return owned;
}

void KdePortalStack::stop()
{
    if (m_portal)
        stopProcess(*m_portal);
    if (m_backend)
        stopProcess(*m_backend);
    m_portal.reset();
    m_backend.reset();
}

QString KdePortalStack::log() const
{
    if (!m_dir)
        return {};
    QString text;
    for (const char *name : {"backend.log", "portal.log"}) {
        QFile file(QDir(m_dir->path()).filePath(QString::fromLatin1(name)));
        if (file.open(QIODevice::ReadOnly))
            text += QStringLiteral("== %1\n").arg(QString::fromLatin1(name)) + QString::fromUtf8(file.readAll().right(4000));
    }
    return text;
}
