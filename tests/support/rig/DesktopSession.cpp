#include "DesktopSession.h"

#include "XTestKeys.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

namespace {

// Captured before anything moves HOME.
const QString kModelCache = [] {
    const QString cache = qEnvironmentVariable("WISPEL_MODEL_CACHE");
    return cache.isEmpty() ? qEnvironmentVariable("HOME") + QStringLiteral("/.cache/wispel/test-models") : cache;
}();

} // namespace

QString DesktopSession::modelCache()
{
    return kModelCache;
}

QString DesktopSession::applicationBinary()
{
    const QString path = qEnvironmentVariable("WISPEL_BINARY");
    return path.isEmpty() ? ChildProcess::sibling("wispel") : path;
}

DesktopSession::~DesktopSession()
{
    app.reset();
    field.reset();
    windowManager.reset();
}

QStringList DesktopSession::missingTools()
{
    QStringList missing;
    for (const char *tool : {"Xvfb", "openbox", "dbus-daemon", "dunst", "pulseaudio", "paplay"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            missing << QString::fromLatin1(tool);
    }
    return missing;
}

bool DesktopSession::start(QString *error)
{
    auto fail = [error](const QString &what) {
        if (error)
            *error = what;
        return false;
    };
    if (!m_home.isValid())
        return fail(QStringLiteral("no temporary folder"));
    if (!x.start())
        return fail(QStringLiteral("Xvfb did not start"));
    windowManager = std::make_unique<ChildProcess>(QStringLiteral("openbox"), QStringList{QStringLiteral("--sm-disable")},
                                                   x.display());
    if (!bus.start())
        return fail(QStringLiteral("the session bus did not start"));
    if (!notifications.start(bus.address(), x.display()))
        return fail(QStringLiteral("the notification daemon did not start"));
    QString pulseError;
    if (!pulse.start(&pulseError))
        return fail(QStringLiteral("the sound server did not start: ") + pulseError);
    QFile::setPermissions(path(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return true;
}

QString DesktopSession::path(const QString &relative) const
{
    const QString p = m_home.filePath(relative);
    QDir().mkpath(p);
    return p;
}

bool DesktopSession::writeSettings(const QByteArray &generalLines)
{
    QFile settings(path(QStringLiteral("config/Wispel")) + QStringLiteral("/Wispel.conf"));
    return settings.open(QIODevice::WriteOnly) && settings.write("[General]\n" + generalLines) > 0;
}

bool DesktopSession::placeModel(const QString &sourceFolder, const QString &relativeFolder)
{
    const QString folder = path(QStringLiteral("data/") + relativeFolder);
    bool ok = true;
    for (const QString &name : QDir(sourceFolder).entryList(QDir::Files | QDir::Hidden))
        ok = QFile::link(sourceFolder + QLatin1Char('/') + name, folder + QLatin1Char('/') + name) && ok;
    return ok;
}

std::unique_ptr<ChildProcess> DesktopSession::launch(const QString &binary, const QByteArray &display)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(bus.address()));
    env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
    env.remove(QStringLiteral("XDG_SESSION_TYPE"));
    for (auto it = appEnvironment.cbegin(); it != appEnvironment.cend(); ++it)
        env.insert(it.key(), it.value());
    auto process = std::make_unique<ChildProcess>(binary, QStringList{}, display.isEmpty() ? x.display() : display, env);
    if (!process->process.waitForStarted(10000))
        return nullptr;
    return process;
}

bool DesktopSession::startApp(const QString &binary, const QByteArray &display)
{
    app = launch(binary, display);
    return app != nullptr;
}

bool DesktopSession::appSaid(const QByteArray &line)
{
    if (!app)
        return false;
    app->drain();
    return app->seen.contains(line);
}

bool DesktopSession::waitForAppLine(const QByteArray &line, int ms)
{
    return QTest::qWaitFor([&] { return appSaid(line) || !app || app->process.state() == QProcess::NotRunning; }, ms)
        && appSaid(line);
}

qint64 DesktopSession::appPid() const
{
    return app ? app->process.processId() : 0;
}

DesktopSession::Command DesktopSession::runCommand(const QString &binary, const QStringList &args,
                                                   const QByteArray &busAddress, const QString &user)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QString::fromLatin1(busAddress.isEmpty() ? bus.address() : busAddress));
    env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), path(QStringLiteral("runtime")));
    // The command line needs no display: without one it must still work.
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    if (!user.isEmpty()) {
        // The leak checker stops the process's threads through ptrace, which
        // another user's process may not be allowed to do here.
        const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
        env.insert(QStringLiteral("ASAN_OPTIONS"), asan + (asan.isEmpty() ? "" : ":") + QStringLiteral("detect_leaks=0"));
    }
    QProcess process;
    process.setProcessEnvironment(env);
    if (user.isEmpty()) {
        process.start(binary, args);
    } else {
        process.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=") + user,
                                                             QStringLiteral("--regid=nogroup"),
                                                             QStringLiteral("--clear-groups"), binary}
                                                     + args);
    }
    Command result;
    if (!process.waitForFinished(60000)) {
        stopProcess(process);
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput().trimmed();
    result.err = process.readAllStandardError().trimmed();
    return result;
}

int DesktopSession::appLineCount(const QByteArray &line)
{
    if (!app)
        return 0;
    // Let lines already written reach the process's buffer first.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    app->drain();
    return int(app->seen.count(line));
}

bool DesktopSession::startField(const QString &binary)
{
    field = std::make_unique<ChildProcess>(binary, QStringList{}, x.display());
    if (field->waitForLine("ready").isEmpty())
        return false;
    field->send("activate");
    return !field->waitForLine("active").isEmpty();
}

QByteArray DesktopSession::clipboard()
{
    field->send("clipboard");
    return field->waitForLine("clipboard:").mid(10);
}

bool DesktopSession::setClipboard(const QByteArray &text)
{
    field->send("set-clipboard " + text);
    return !field->waitForLine("clipboard-set").isEmpty();
}

bool DesktopSession::clearField()
{
    field->send("clear");
    field->send("clipboard"); // a marker after the clear
    field->waitForLine("clipboard:");
    return true;
}

QByteArray DesktopSession::nextFieldText(int ms)
{
    return field->waitForLine("text:", ms);
}

QStringList DesktopSession::recordings() const
{
    return QDir(m_home.filePath(QStringLiteral("runtime/wispel")))
        .entryList({QStringLiteral("talvio_recording_*.wav")}, QDir::Files);
}

bool DesktopSession::dictate(const QString &wav, qint64 *released, int pauseMs)
{
    XTestKeys keys(x.display());
    if (!keys.isConnected())
        return false;
    keys.press(rightSuper);
    const bool recording = QTest::qWaitFor([&] { return !recordings().isEmpty(); }, 15000);
    if (recording) {
        QTest::qWait(300);
        pulse.play(wav, 900000);
        if (pauseMs > 0)
            QTest::qWait(pauseMs);
    }
    keys.release(rightSuper);
    if (released)
        *released = QDateTime::currentMSecsSinceEpoch();
    return recording;
}
