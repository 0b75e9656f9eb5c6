#include "PulseServer.h"

#include "ChildProcess.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QThread>
#include <QTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <csignal>
#include <sys/prctl.h>

namespace {

bool readUntil(QProcess &process, const QByteArray &marker, int timeoutMs, QProcess::ProcessChannel channel)
{
    process.setReadChannel(channel);
    QByteArray seen;
    QDeadlineTimer deadline(timeoutMs);
    while (!seen.contains(marker)) {
        if (process.state() != QProcess::Running || deadline.hasExpired())
            return false;
        if (process.bytesAvailable() == 0 && !process.waitForReadyRead(int(deadline.remainingTime())))
            return seen.contains(marker) || process.readAll().contains(marker);
        seen += process.readAll();
    }
    return true;
}

void writeRandomCookie(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return;
    QByteArray bytes(256, '\0');
    for (char &b : bytes)
        b = char(QRandomGenerator::global()->bounded(256));
    file.write(bytes);
}

// A test process that dies (a crash, a timeout) takes its servers along.
void dieWithParent(QProcess &process)
{
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

} // namespace

PulseServer::PulseServer() : PulseServer(Options{}) {}

PulseServer::PulseServer(Options options) : m_options(options) {}

PulseServer::~PulseServer()
{
    stop();
}

bool PulseServer::available()
{
    return !QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("pacat")).isEmpty();
}

QString PulseServer::socketPath() const
{
    return m_dir.filePath(QStringLiteral("runtime/native"));
}

bool PulseServer::start(QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return false;
    };
    if (!m_dir.isValid())
        return fail(QStringLiteral("no temporary folder"));
    const QString runtime = m_dir.filePath(QStringLiteral("runtime"));
    const QString home = m_dir.filePath(QStringLiteral("home"));
    QDir().mkpath(runtime);
    QDir().mkpath(home);
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    QString protocol = QStringLiteral("module-native-protocol-unix socket=%1").arg(socketPath());
    if (m_options.requireCookie) {
        const QString cookie = m_dir.filePath(QStringLiteral("server.cookie"));
        writeRandomCookie(cookie);
        protocol += QStringLiteral(" auth-anonymous=0 auth-cookie-enabled=1 cookie=%1").arg(cookie);
    } else {
        protocol += QStringLiteral(" auth-anonymous=1");
    }
    const QString sink = QStringLiteral("module-null-sink sink_name=%1 rate=%2 channels=%3")
                             .arg(QLatin1String(sinkName))
                             .arg(m_options.sinkRate)
                             .arg(m_options.sinkChannels);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    env.insert(QStringLiteral("PULSE_RUNTIME_PATH"), runtime);
    env.insert(QStringLiteral("HOME"), home);
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("DISPLAY"));

    // The server's log goes to a file: a pipe nobody drains would fill up and
    // stall the server in the middle of a test.
    m_server = std::make_unique<QProcess>();
    m_server->setProcessEnvironment(env);
    m_server->setProcessChannelMode(QProcess::MergedChannels);
    m_server->setStandardOutputFile(m_dir.filePath(QStringLiteral("server.log")));
    m_server->setStandardInputFile(QProcess::nullDevice());
    dieWithParent(*m_server);

    // Ready once its socket exists: connections made from then on are served.
    QFileSystemWatcher watcher({runtime});
    QEventLoop loop;
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, &loop, [&] {
        if (QFileInfo::exists(socketPath()))
            loop.quit();
    });
    QObject::connect(m_server.get(), &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(m_server.get(), &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    QStringList arguments = {QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
                             QStringLiteral("--use-pid-file=no"), QStringLiteral("--realtime=no"),
                             QStringLiteral("--high-priority=no"), QStringLiteral("--disable-shm=yes"),
                             QStringLiteral("--log-target=stderr"), QStringLiteral("-L"), protocol, QStringLiteral("-L"), sink};
    if (m_options.microphone) {
        arguments << QStringLiteral("-L")
                  << QStringLiteral("module-remap-source source_name=%1 master=%2.monitor")
                         .arg(QLatin1String(sourceName), QLatin1String(sinkName));
    }
    m_server->start(QStringLiteral("pulseaudio"), arguments);
    if (!QFileInfo::exists(socketPath()))
        loop.exec();
    if (!QFileInfo::exists(socketPath()) || m_server->state() != QProcess::Running) {
        QFile log(m_dir.filePath(QStringLiteral("server.log")));
        log.open(QIODevice::ReadOnly);
        const QString output = QString::fromLocal8Bit(log.readAll());
        stop();
        return fail(QStringLiteral("pulseaudio did not come up: ") + output.right(2000));
    }
    exportClientEnvironment();

    m_keeper = std::make_unique<QProcess>();
    m_keeper->setStandardOutputFile(QProcess::nullDevice());
    m_keeper->setStandardErrorFile(QProcess::nullDevice());
    dieWithParent(*m_keeper);
    m_keeper->start(QStringLiteral("pacat"),
                    {QStringLiteral("--playback"), QStringLiteral("--raw"),
                     QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(m_options.sinkRate),
                     QStringLiteral("--channels=%1").arg(m_options.sinkChannels),
                     QStringLiteral("--latency-msec=10"), QStringLiteral("-d"), QLatin1String(sinkName),
                     QStringLiteral("/dev/zero")});
    if (!m_keeper->waitForStarted(5000)) {
        stop();
        return fail(QStringLiteral("could not keep the virtual microphone running"));
    }
    // The first recording client of a fresh null sink waits for the render
    // queue the sink built up before anyone listened (about two seconds).
    // Take that wait here, once, with a short capture that ends as soon as
    // samples flow; a connection refused in the instant between the socket
    // appearing and the server listening is tried again.
    for (int attempt = 0; attempt < 20; ++attempt) {
        QProcess warmUp;
        warmUp.setStandardErrorFile(QProcess::nullDevice());
        warmUp.start(QStringLiteral("parec"), {QStringLiteral("--latency-msec=20"), QStringLiteral("--raw"),
                                               QStringLiteral("--format=s16le"), QStringLiteral("--rate=16000"),
                                               QStringLiteral("--channels=1")});
        bool flowing = false;
        if (warmUp.waitForStarted(5000))
            flowing = warmUp.waitForReadyRead(10000);
        warmUp.kill();
        warmUp.waitForFinished(5000);
        if (flowing)
            return true;
        QThread::msleep(50);
    }
    stop();
    return fail(QStringLiteral("the virtual microphone delivers nothing"));
}

void PulseServer::exportClientEnvironment()
{
    qputenv("PULSE_SERVER", QByteArray("unix:") + QFile::encodeName(socketPath()));
    // Keep the machine's own client settings and cookie out of the tests.
    const QString config = m_dir.filePath(QStringLiteral("client.conf"));
    QFile file(config);
    if (file.open(QIODevice::WriteOnly))
        file.write("autospawn = no\n");
    qputenv("PULSE_CLIENTCONFIG", QFile::encodeName(config));
    qputenv("PULSE_COOKIE", QFile::encodeName(m_dir.filePath(QStringLiteral("client.cookie"))));
    qunsetenv("PULSE_SINK");
    qunsetenv("PULSE_SOURCE");
}

void PulseServer::pointClientsNowhere(const QString &privateFolder)
{
    qputenv("PULSE_SERVER", QByteArray("unix:") + QFile::encodeName(privateFolder + QStringLiteral("/no-server")));
    const QString config = privateFolder + QStringLiteral("/client.conf");
    QFile file(config);
    if (file.open(QIODevice::WriteOnly))
        file.write("autospawn = no\n");
    qputenv("PULSE_CLIENTCONFIG", QFile::encodeName(config));
}

void PulseServer::useForeignCookie()
{
    const QString cookie = m_dir.filePath(QStringLiteral("foreign.cookie"));
    writeRandomCookie(cookie);
    qputenv("PULSE_COOKIE", QFile::encodeName(cookie));
}

void PulseServer::stop()
{
    if (m_keeper) {
        m_keeper->kill();
        m_keeper->waitForFinished(5000);
        m_keeper.reset();
    }
    if (!m_server)
        return;
    stopProcess(*m_server, 5000);
    m_server.reset();
}

void PulseServer::kill()
{
    if (!m_server)
        return;
    // The server goes first; its clients then see it vanish.
    if (m_server->state() != QProcess::NotRunning) {
        m_server->kill();
        m_server->waitForFinished(5000);
    }
    m_server.reset();
    if (m_keeper) {
        m_keeper->waitForFinished(5000);
        m_keeper.reset();
    }
}

bool PulseServer::isRunning() const
{
    return m_server && m_server->state() == QProcess::Running;
}

bool PulseServer::play(const QString &wavPath, int timeoutMs)
{
    std::unique_ptr<QProcess> player = startPlaying(wavPath);
    return player->waitForFinished(timeoutMs) && player->exitStatus() == QProcess::NormalExit
        && player->exitCode() == 0;
}

std::unique_ptr<QProcess> PulseServer::startPlaying(const QString &wavPath)
{
    auto player = std::make_unique<QProcess>();
    player->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    player->start(QStringLiteral("paplay"), {QStringLiteral("-d"), QLatin1String(sinkName), wavPath});
    player->waitForStarted(5000);
    return player;
}

std::unique_ptr<QProcess> PulseServer::openFeed(int sampleRate, int channels)
{
    auto feed = std::make_unique<QProcess>();
    feed->setProcessChannelMode(QProcess::SeparateChannels);
    feed->start(QStringLiteral("pacat"),
                {QStringLiteral("--playback"), QStringLiteral("-v"), QStringLiteral("--raw"),
                 QStringLiteral("--format=s16le"), QStringLiteral("--rate=%1").arg(sampleRate),
                 QStringLiteral("--channels=%1").arg(channels), QStringLiteral("--latency-msec=10"),
                 QStringLiteral("-d"), QLatin1String(sinkName)});
    if (!feed->waitForStarted(5000) || !readUntil(*feed, "Stream successfully created", 10000, QProcess::StandardError))
        return nullptr;
    return feed;
}
