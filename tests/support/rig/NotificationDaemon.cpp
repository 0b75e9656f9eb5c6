#include "NotificationDaemon.h"

#include "ChildProcess.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QUuid>

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.Notifications");

// Runs a dunstctl command against our daemon; its standard output, or empty.
QByteArray dunstctl(const QProcessEnvironment &env, const QStringList &args)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(QStringLiteral("dunstctl"), args);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return p.readAllStandardOutput();
}

QString field(const QJsonObject &n, const char *name)
{
    return n.value(QLatin1String(name)).toObject().value(QLatin1String("data")).toString();
}

} // namespace

NotificationDaemon::~NotificationDaemon()
{
    stop();
}

QProcessEnvironment NotificationDaemon::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(m_busAddress));
    env.insert(QStringLiteral("DISPLAY"), QString::fromUtf8(m_display));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("HOME"), m_home->path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home->filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home->path());
    return env;
}

bool NotificationDaemon::start(const QByteArray &busAddress, const QByteArray &display, int timeoutMs)
{
    stop();
    m_home = std::make_unique<QTemporaryDir>();
    if (!m_home->isValid())
        return false;
    m_busAddress = busAddress;
    m_display = display;

    const QString probeName = QStringLiteral("rig-dunst-") + QUuid::createUuid().toString(QUuid::Id128);
    bool ready = false;
    {
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(busAddress), probeName);
        if (!bus.isConnected()) {
            QDBusConnection::disconnectFromBus(probeName);
            return false;
        }
        QDBusServiceWatcher watcher(serviceName, bus, QDBusServiceWatcher::WatchForRegistration);
        QEventLoop loop;
        QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &loop, &QEventLoop::quit);

        m_process = std::make_unique<QProcess>();
        m_process->setProcessEnvironment(environment());
        m_process->setStandardOutputFile(QProcess::nullDevice());
        m_process->setStandardErrorFile(QProcess::nullDevice());
        QObject::connect(m_process.get(), &QProcess::finished, &loop, &QEventLoop::quit);
        QObject::connect(m_process.get(), &QProcess::errorOccurred, &loop, &QEventLoop::quit);
        // An empty configuration file: dunst's built-in defaults, history on.
        m_process->start(QStringLiteral("dunst"), {QStringLiteral("-config"), QStringLiteral("/dev/null")});

        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        if (!bus.interface()->isServiceRegistered(serviceName))
            loop.exec();
        ready = bus.interface()->isServiceRegistered(serviceName) && m_process->state() == QProcess::Running;
    }
    QDBusConnection::disconnectFromBus(probeName);
    if (!ready)
        stop();
    return ready;
}

void NotificationDaemon::stop()
{
    if (m_process) {
        stopProcess(*m_process);
        m_process.reset();
    }
    m_home.reset();
}

QList<NotificationDaemon::Notification> NotificationDaemon::history()
{
    QList<Notification> result;
    if (!m_process)
        return result;
    const QProcessEnvironment env = environment();
    dunstctl(env, {QStringLiteral("close-all")});
    // {"type": "aa{sv}", "data": [[{"summary": {"type": "s", "data": "..."}, ...}, ...]]}
    const QJsonDocument doc = QJsonDocument::fromJson(dunstctl(env, {QStringLiteral("history")}));
    const QJsonArray list = doc.object().value(QLatin1String("data")).toArray().at(0).toArray();
    for (const QJsonValue &entry : list) {
        const QJsonObject n = entry.toObject();
        result.append({field(n, "appname"), field(n, "summary"), field(n, "body")});
    }
    return result;
}
