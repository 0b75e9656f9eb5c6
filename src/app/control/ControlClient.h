#pragma once

#include <QDBusConnection>
#include <QString>

// The command line's side of the control interface: one call to the running
// instance, answered within a few seconds at most.
class ControlClient {
public:
    enum class Command { start, stop, toggle, status };

    struct Result {
        // 0 done; 1 no running instance (or no session bus); 2 the instance refused.
        int exitCode = 0;
        // The state for `status`.
        QString output;
        // Why it failed, for standard error.
        QString error;
    };

    explicit ControlClient(QDBusConnection bus);

    Result run(Command command);

    static constexpr int timeoutMs = 5000;

private:
    QDBusConnection m_bus;
};
