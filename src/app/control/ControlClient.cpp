#include "ControlClient.h"

#include "ControlNames.h"

#include <QDBusError>
#include <QDBusMessage>
#include <QDBusVariant>

ControlClient::ControlClient(QDBusConnection bus)
    : m_bus(std::move(bus))
{
}

ControlClient::Result ControlClient::run(Command command)
{
    Result result;
    if (!m_bus.isConnected()) {
        result.exitCode = 1;
        result.error = QStringLiteral("no session bus to reach Wispel on (DBUS_SESSION_BUS_ADDRESS)");
        return result;
    }

    const QString service = QString::fromLatin1(ControlNames::service);
    const QString path = QString::fromLatin1(ControlNames::path);
    const QString interface = QString::fromLatin1(ControlNames::interface);
    QDBusMessage call;
    switch (command) {
    case Command::start:
        call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Start"));
        break;
    case Command::stop:
        call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Stop"));
        break;
    case Command::toggle:
        call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Toggle"));
        break;
    case Command::status:
        call = QDBusMessage::createMethodCall(service, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                                              QStringLiteral("Get"));
        call << interface << QStringLiteral("State");
        break;
    }
    // Never start anything on demand: a press must not wait for a launch.
    call.setAutoStartService(false);

    const QDBusMessage reply = m_bus.call(call, QDBus::Block, timeoutMs);
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QDBusError::ErrorType type = QDBusError(reply).type();
        if (type == QDBusError::ServiceUnknown
            || reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner")) {
            result.exitCode = 1;
            result.error = QStringLiteral("Wispel is not running");
        } else if (type == QDBusError::NoReply || type == QDBusError::Timeout || type == QDBusError::TimedOut
                   || type == QDBusError::Disconnected || type == QDBusError::NoServer) {
            result.exitCode = 1;
            result.error = QStringLiteral("Wispel did not answer: ") + reply.errorMessage();
        } else {
            result.exitCode = 2;
            result.error = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
        }
        return result;
    }
    if (command == Command::status) {
        const QVariant value = reply.arguments().value(0);
        result.output = value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant().toString()
                                                         : value.toString();
    }
    return result;
}
