#include "HeadlessCompositor.h"

#include "ChildProcess.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wayland-client.h>

namespace {

const QString kReadyFile = QStringLiteral("ready");

QString ownerOnlyFolder(const QString &path)
{
    QDir().mkpath(path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return path;
}

// The folder of X sockets, open to everyone as a desktop system makes it at
// boot: mutter will not start Xwayland without it ("Directory
// /tmp/.X11-unix is not writable"), and a fresh machine has none until some
// X server has run (a server that made it may also have left it closed).
bool ensureX11SocketFolder()
{
    const char *path = "/tmp/.X11-unix";
    struct stat st {};
    if (::lstat(path, &st) != 0) {
        if (::mkdir(path, 01777) != 0 && errno != EEXIST)
            return false;
    } else if (!S_ISDIR(st.st_mode)) {
        return false;
    }
    // mkdir's mode passes through the umask; someone else's folder stays theirs.
    return ::chmod(path, 01777) == 0 || errno == EPERM;
}

} // namespace

HeadlessCompositor::HeadlessCompositor(Kind kind)
    : HeadlessCompositor(kind, Options{})
{
}

HeadlessCompositor::HeadlessCompositor(Kind kind, Options options)
    : m_kind(kind)
    , m_options(std::move(options))
{
}

HeadlessCompositor::~HeadlessCompositor()
{
    stop();
}

QString HeadlessCompositor::name(Kind kind)
{
    switch (kind) {
    case Kind::sway:
        return QStringLiteral("sway");
    case Kind::kwin:
        return QStringLiteral("kwin");
    case Kind::mutter:
        return QStringLiteral("mutter");
    }
    return {};
}

QString HeadlessCompositor::program(Kind kind)
{
    switch (kind) {
    case Kind::sway:
        return QStringLiteral("sway");
    case Kind::kwin:
        return QStringLiteral("kwin_wayland");
    case Kind::mutter:
        return QStringLiteral("mutter");
    }
    return {};
}

QByteArray HeadlessCompositor::busAddress() const
{
    if (!m_options.busAddress.isEmpty())
        return m_options.busAddress;
    return m_bus ? m_bus->address() : QByteArray();
}

bool HeadlessCompositor::writeReporter(const QString &path)
{
    // Run by the compositor once it takes clients, with the environment it
    // gives them. mutter ends when the program it started ends (and gives it
    // no input of ours), so there the reporter stays, reading a pipe that we
    // hold open until stop() (or until this process ends, however it ends).
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly))
        return false;
    const QString ready = m_dir->filePath(kReadyFile);
    script.write(QStringLiteral("#!/bin/sh\n"
                                "printf '%s\\n%s\\n%s\\n' \"$WAYLAND_DISPLAY\" \"$DISPLAY\" \"$XAUTHORITY\" > '%1.tmp'\n"
                                "mv '%1.tmp' '%1'\n"
                                "[ -n \"$1\" ] && exec cat \"$1\" > /dev/null\n"
                                "exit 0\n")
                     .arg(ready)
                     .toUtf8());
    script.close();
    return script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QStringList HeadlessCompositor::arguments(const QString &reporter)
{
    switch (m_kind) {
    case Kind::sway: {
        QFile config(m_dir->filePath(QStringLiteral("sway.config")));
        if (!config.open(QIODevice::WriteOnly))
            return {};
        QStringList lines = m_options.swayConfig;
        lines << QStringLiteral("xwayland disable") << QStringLiteral("exec '%1'").arg(reporter);
        config.write(lines.join(QLatin1Char('\n')).toUtf8() + '\n');
        return {QStringLiteral("--user"), QStringLiteral("sway"), QStringLiteral("-c"), config.fileName()};
    }
    case Kind::kwin: {
        QStringList args{QStringLiteral("--virtual"), QStringLiteral("--no-lockscreen"), QStringLiteral("--socket"),
                         QStringLiteral("wayland-0")};
        if (m_options.xwayland)
            args << QStringLiteral("--xwayland");
        args << reporter;
        return args;
    }
    case Kind::mutter:
        return {QStringLiteral("--headless"), QStringLiteral("--wayland"), QStringLiteral("--wayland-display=wayland-0"),
                QStringLiteral("--virtual-monitor"), QStringLiteral("1280x800"), QStringLiteral("--"), reporter,
                m_dir->filePath(QStringLiteral("hold"))};
    }
    return {};
}

bool HeadlessCompositor::start(QString *whyNot, int timeoutMs)
{
    auto fail = [&](const QString &reason) {
        if (whyNot)
            *whyNot = reason;
        stop();
        return false;
    };
    if (isRunning())
        return true;
    QString binary = QStandardPaths::findExecutable(program(m_kind));
    if (binary.isEmpty())
        return fail(program(m_kind) + QStringLiteral(" is not installed; scripts/setup installs it"));
    if (m_kind == Kind::sway && QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
        return fail(QStringLiteral("unshare (util-linux) is not installed"));

    if (!ensureX11SocketFolder())
        return fail(QStringLiteral("/tmp/.X11-unix is missing and cannot be made"));
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid())
        return fail(QStringLiteral("no temporary folder"));
    m_runtimeDir = ownerOnlyFolder(m_dir->filePath(QStringLiteral("runtime")));
    const QString home = ownerOnlyFolder(m_dir->filePath(QStringLiteral("home")));
    const QString reporter = m_dir->filePath(QStringLiteral("report-ready"));
    if (!writeReporter(reporter))
        return fail(QStringLiteral("cannot write the ready reporter"));

    if (m_kind == Kind::kwin) {
        // A plain copy carries no file capability.
        const QString copy = m_dir->filePath(QStringLiteral("kwin_wayland"));
        if (!QFile::copy(binary, copy))
            return fail(QStringLiteral("cannot copy kwin_wayland"));
        QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        binary = copy;
    }
    if (m_kind == Kind::mutter) {
        const QByteArray hold = QFile::encodeName(m_dir->filePath(QStringLiteral("hold")));
        if (mkfifo(hold.constData(), 0600) != 0 || (m_hold = ::open(hold.constData(), O_RDWR | O_CLOEXEC)) < 0)
            return fail(QStringLiteral("cannot make the pipe that keeps mutter running"));
    }
    if (m_kind == Kind::mutter && m_options.busAddress.isEmpty()) {
        m_bus = std::make_unique<DbusSession>();
        if (!m_bus->start())
            return fail(QStringLiteral("mutter needs a session bus and dbus-daemon did not start"));
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"WAYLAND_DISPLAY", "DISPLAY", "XAUTHORITY", "DBUS_SESSION_BUS_ADDRESS", "XDG_SESSION_TYPE",
                             "XDG_CURRENT_DESKTOP", "QT_QPA_PLATFORM", "SWAYSOCK", "WAYLAND_SOCKET"})
        env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDir);
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/.config"));
    if (!busAddress().isEmpty())
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(busAddress()));
    switch (m_kind) {
    case Kind::sway:
        env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        binary = QStringLiteral("unshare");
        break;
    case Kind::kwin:
        // KWin itself is a Qt program: keep it off any X server and Wayland
        // compositor of the test's own.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("KWIN_COMPOSE"), QStringLiteral("Q"));
        break;
    case Kind::mutter:
        env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
        break;
    }
    for (auto it = m_options.environment.cbegin(); it != m_options.environment.cend(); ++it)
        env.insert(it.key(), it.value());

    const QStringList args = arguments(reporter);
    if (args.isEmpty())
        return fail(QStringLiteral("cannot write the compositor's configuration"));
    m_process = std::make_unique<QProcess>();
    m_process->setProcessEnvironment(env);
    m_process->setWorkingDirectory(home);
    m_process->setProcessChannelMode(QProcess::MergedChannels);
    m_process->start(binary, args);
    if (!m_process->waitForStarted(10000))
        return fail(name(m_kind) + QStringLiteral(" did not start: ") + m_process->errorString());

    const QString readyFile = m_dir->filePath(kReadyFile);
    const bool ready = QTest::qWaitFor(
        [&] {
            log();
            return QFile::exists(readyFile) || m_process->state() == QProcess::NotRunning;
        },
        timeoutMs);
    if (!ready || !QFile::exists(readyFile))
        return fail(name(m_kind) + QStringLiteral(" did not come up here: ") + QString::fromUtf8(log().right(1500)));

    QFile file(readyFile);
    if (!file.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("cannot read the ready report"));
    const QList<QByteArray> lines = file.readAll().split('\n');
    m_waylandDisplay = QString::fromUtf8(lines.value(0));
    m_xDisplay = lines.value(1);
    m_xAuthority = QString::fromUtf8(lines.value(2));
    if (m_waylandDisplay.isEmpty())
        return fail(name(m_kind) + QStringLiteral(" named no Wayland socket"));
    return true;
}

void HeadlessCompositor::stop()
{
    if (m_process) {
        m_process->closeWriteChannel();
        stopProcess(*m_process, 5000);
        m_process.reset();
    }
    if (m_hold >= 0) {
        ::close(m_hold);
        m_hold = -1;
    }
    m_bus.reset();
    m_dir.reset();
    m_waylandDisplay.clear();
    m_xDisplay.clear();
    m_xAuthority.clear();
}

bool HeadlessCompositor::isRunning() const
{
    return m_process && m_process->state() == QProcess::Running;
}

QByteArray HeadlessCompositor::log()
{
    if (m_process)
        m_log += m_process->readAll();
    return m_log;
}

QProcessEnvironment HeadlessCompositor::clientEnvironment(const QProcessEnvironment &base) const
{
    QProcessEnvironment env = base;
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeDir);
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), m_waylandDisplay);
    env.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    env.remove(QStringLiteral("WAYLAND_SOCKET"));
    env.remove(QStringLiteral("SWAYSOCK"));
    static const char *const desktops[] = {"sway", "KDE", "GNOME"};
    env.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QString::fromLatin1(desktops[int(m_kind)]));
    if (m_xDisplay.isEmpty()) {
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("XAUTHORITY"));
    } else {
        env.insert(QStringLiteral("DISPLAY"), QString::fromUtf8(m_xDisplay));
        if (m_xAuthority.isEmpty())
            env.remove(QStringLiteral("XAUTHORITY"));
        else
            env.insert(QStringLiteral("XAUTHORITY"), m_xAuthority);
    }
    if (!busAddress().isEmpty())
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromUtf8(busAddress()));
    return env;
}

std::unique_ptr<ChildProcess> HeadlessCompositor::startTextField(QString *whyNot, const QStringList &args,
                                                                 int timeoutMs)
{
    auto field = std::make_unique<ChildProcess>(clientEnvironment(), ChildProcess::sibling("wayland_text_field"), args);
    QByteArray line = field->waitForLine("ready", timeoutMs);
    if (!line.isEmpty()) {
        field->send("focus");
        line = field->waitForLine("focus", timeoutMs);
    }
    if (line.isEmpty()) {
        if (whyNot) {
            field->drain();
            QByteArrayList seen = field->seen;
            *whyNot = QStringLiteral("the text field did not get the keyboard focus on %1 (it said: %2); %3 said: %4")
                          .arg(name(m_kind), QString::fromUtf8(seen.join(" | ")), name(m_kind),
                               QString::fromUtf8(log().right(1500)));
        }
        return nullptr;
    }
    return field;
}

namespace {

void addGlobal(void *data, wl_registry *, uint32_t, const char *interface, uint32_t version)
{
    static_cast<QMap<QString, quint32> *>(data)->insert(QString::fromUtf8(interface), version);
}

void removeGlobal(void *, wl_registry *, uint32_t) {}

const wl_registry_listener kRegistryListener = {addGlobal, removeGlobal};

} // namespace

QMap<QString, quint32> HeadlessCompositor::globals() const
{
    QMap<QString, quint32> found;
    if (m_waylandDisplay.isEmpty())
        return found;
    const QByteArray socket = QDir(m_runtimeDir).filePath(m_waylandDisplay).toUtf8();
    wl_display *display = wl_display_connect(socket.constData());
    if (!display)
        return found;
    wl_registry *registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &kRegistryListener, &found);
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return found;
}
