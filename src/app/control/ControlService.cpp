#include "ControlService.h"

#include "ControlNames.h"
#include "Diagnostics.h"
#include "DictationControl.h"
#include "control_adaptor.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <unistd.h>

namespace {

const QString kTag = QStringLiteral("[ControlInterface] ");

void say(const QString &message)
{
    Diagnostics::print(kTag + message);
}

} // namespace

ControlService::ControlService(DictationControl &control, QObject *parent)
    : QObject(parent)
    , m_control(control)
    , m_bus(QString())
{
    new ControlAdaptor(this);
    connect(&m_control, &DictationControl::stateChanged, this, &ControlService::announce);
}

ControlService::~ControlService()
{
    if (m_published) {
        m_bus.unregisterService(QString::fromLatin1(ControlNames::service));
        m_bus.unregisterObject(QString::fromLatin1(ControlNames::path));
    }
}

bool ControlService::publish(QDBusConnection bus)
{
    const QString name = QString::fromLatin1(ControlNames::service);
    if (!bus.isConnected()) {
        say(QStringLiteral("Not available: no session bus"));
        return false;
    }
    if (!bus.registerObject(QString::fromLatin1(ControlNames::path), this)) {
        say(QStringLiteral("Not available: the object path is taken"));
        return false;
    }
    if (!bus.registerService(name)) {
        bus.unregisterObject(QString::fromLatin1(ControlNames::path));
        say(QStringLiteral("Not available: ") + name + QStringLiteral(" is owned by another process"));
        return false;
    }
    m_bus = bus;
    m_published = true;
    say(QStringLiteral("Listening as ") + name + QStringLiteral(" on the session bus"));
    return true;
}

QString ControlService::state() const
{
    return m_control.state();
}

void ControlService::Start()
{
    if (admit())
        answer(int(m_control.start()));
}

void ControlService::Stop()
{
    if (admit())
        answer(int(m_control.stop()));
}

void ControlService::Toggle()
{
    if (admit())
        answer(int(m_control.toggle()));
}

bool ControlService::admit()
{
    if (!calledFromDBus())
        return true;
    // The session bus admits only our user, but a bus can be configured to
    // let others in: ask it who the caller is.
    const QDBusReply<uint> uid = connection().interface()->serviceUid(message().service());
    if (uid.isValid() && uid.value() == ::getuid())
        return true;
    say(QStringLiteral("Refused a call from ") + (uid.isValid() ? QStringLiteral("uid ") + QString::number(uid.value())
                                                                 : QStringLiteral("an unknown caller")));
    sendErrorReply(QDBusError::AccessDenied, QStringLiteral("Wispel takes commands only from its own user"));
    return false;
}

void ControlService::answer(int outcome)
{
    if (calledFromDBus() && DictationControl::Outcome(outcome) == DictationControl::Outcome::busy)
        sendErrorReply(QString::fromLatin1(ControlNames::busyError),
                       QStringLiteral("A dictation is being transcribed; try again when it has finished"));
}

void ControlService::announce(const QString &state)
{
    emit StateChanged(state);
    if (!m_published)
        return;
    QDBusMessage changed = QDBusMessage::createSignal(QString::fromLatin1(ControlNames::path),
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("PropertiesChanged"));
    changed << QString::fromLatin1(ControlNames::interface) << QVariantMap{{QStringLiteral("State"), state}}
            << QStringList();
    m_bus.send(changed);
}
