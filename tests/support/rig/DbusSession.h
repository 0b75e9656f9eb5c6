#pragma once

#include <QByteArray>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

// A private D-Bus session bus for one test: dbus-daemon on a socket in its own
// temporary folder, with no service activation (nothing is started on
// demand, so "no such service" answers at once). Needs a QCoreApplication.
//
//   DbusSession bus;
//   ASSERT_TRUE(bus.start());
//   auto c = QDBusConnection::connectToBus(QString::fromUtf8(bus.address()), "test");
class DbusSession {
public:
    DbusSession() = default;
    ~DbusSession();
    DbusSession(const DbusSession &) = delete;
    DbusSession &operator=(const DbusSession &) = delete;

    // Lets processes of any user connect (a real session bus admits only its
    // own user); set before start(). For testing that a service still
    // refuses callers of another user.
    void setOpenToAllUsers(bool open) { m_openToAllUsers = open; }

    // False when dbus-daemon is missing or did not come up in time.
    bool start(int timeoutMs = 10000);
    void stop();
    bool isRunning() const { return m_process && m_process->state() == QProcess::Running; }

    // The bus address (for DBUS_SESSION_BUS_ADDRESS) while running.
    QByteArray address() const { return m_address; }

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_process;
    QByteArray m_address;
    bool m_openToAllUsers = false;
};
