#include "DbusSession.h"

#include "ChildProcess.h"

#include <QDeadlineTimer>
#include <QFile>

DbusSession::~DbusSession()
{
    stop();
}

bool DbusSession::start(int timeoutMs)
{
    if (isRunning())
        return true;
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid())
        return false;

    // A session bus of our own: listens only on our socket, allows what a
    // session bus allows, and lists no service folders.
    const QString config = m_dir->filePath(QStringLiteral("bus.conf"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QStringLiteral("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                              " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                              "<busconfig>\n"
                              "  <type>session</type>\n"
                              "  <listen>unix:path=%1</listen>\n"
                              "  <policy context=\"default\">\n"
                              "%2"
                              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                              "    <allow eavesdrop=\"true\"/>\n"
                              "    <allow own=\"*\"/>\n"
                              "  </policy>\n"
                              "</busconfig>\n")
                   .arg(m_dir->filePath(QStringLiteral("bus")),
                        m_openToAllUsers ? QStringLiteral("    <allow user=\"*\"/>\n") : QString())
                   .toUtf8());
    file.close();
    if (m_openToAllUsers) {
        // Other users reach the socket through the folder.
        QFile::setPermissions(m_dir->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                 | QFileDevice::ExeGroup | QFileDevice::ExeOther);
    }

    m_process = std::make_unique<QProcess>();
    m_process->setProcessChannelMode(QProcess::SeparateChannels);
    m_process->setStandardErrorFile(QProcess::nullDevice());
    m_process->start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                      QStringLiteral("--print-address=1")});
    if (!m_process->waitForStarted(timeoutMs)) {
        stop();
        return false;
    }
    // The daemon prints its address once it listens.
    const QDeadlineTimer deadline(timeoutMs);
    while (!m_process->canReadLine()) {
        if (deadline.hasExpired() || m_process->state() != QProcess::Running
            || !m_process->waitForReadyRead(int(deadline.remainingTime()))) {
            if (!m_process->canReadLine()) {
                stop();
                return false;
            }
        }
    }
    m_address = m_process->readLine().trimmed();
    return !m_address.isEmpty();
}

void DbusSession::stop()
{
    if (m_process) {
        stopProcess(*m_process);
        m_process.reset();
    }
    m_address.clear();
    m_dir.reset();
}
