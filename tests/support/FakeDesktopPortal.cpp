#include "FakeDesktopPortal.h"

#include "PortalShortcut.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QTimer>

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRemoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString kRegistry = QStringLiteral("org.freedesktop.host.portal.Registry");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");

QString senderElement(const QDBusMessage &call)
{
    QString name = call.service();
    name.remove(0, 1);
    name.replace(QLatin1Char('.'), QLatin1Char('_'));
    return name;
}

QVariantMap mapArgument(const QVariant &value)
{
    QVariantMap map;
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        value.value<QDBusArgument>() >> map;
    else
        map = value.toMap();
    return map;
}

QString shortName(const QString &interface)
{
    return interface.section(QLatin1Char('.'), -1);
}

int instances = 0;
} // namespace

FakeDesktopPortal::FakeDesktopPortal(Options options)
    : m_options(std::move(options))
    , m_bus(QStringLiteral("unconnected"))
    , m_connectionName(QStringLiteral("fake-desktop-portal-%1").arg(++instances))
{
    PortalShortcut::registerDbusTypes();
}

FakeDesktopPortal::~FakeDesktopPortal()
{
    quit();
}

bool FakeDesktopPortal::start(const QString &address)
{
    m_bus = QDBusConnection::connectToBus(address, m_connectionName);
    if (!m_bus.isConnected())
        return false;
    if (!m_bus.registerVirtualObject(kPath, this, QDBusConnection::SubPath))
        return false;
    return m_bus.registerService(kService);
}

void FakeDesktopPortal::quit()
{
    if (!m_bus.isConnected())
        return;
    m_bus.unregisterObject(kPath, QDBusConnection::UnregisterTree);
    m_bus = QDBusConnection(QStringLiteral("unconnected"));
    QDBusConnection::disconnectFromBus(m_connectionName);
}

QString FakeDesktopPortal::introspect(const QString &) const
{
    return {};
}

bool FakeDesktopPortal::handleMessage(const QDBusMessage &message, const QDBusConnection &connection)
{
    Q_UNUSED(connection);
    if (message.type() != QDBusMessage::MethodCallMessage)
        return false;
    const QString interface = message.interface();
    const QString member = message.member();
    const QList<QVariant> args = message.arguments();
    m_calls << shortName(interface) + QLatin1Char('.') + member;
    auto refuse = [&](const QString &name) {
        m_bus.send(message.createErrorReply(name, QStringLiteral("not offered here")));
        return true;
    };

    if (interface == kProperties && member == QLatin1String("Get") && args.value(0).toString() == kRemoteDesktop) {
        if (!m_options.remoteDesktop || args.value(1).toString() != QLatin1String("version"))
            return refuse(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
        m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(m_options.remoteDesktopVersion))));
        return true;
    }
    if (interface == kProperties && member == QLatin1String("Get")) {
        if (!m_options.globalShortcuts || args.value(0).toString() != kShortcuts || args.value(1).toString() != QLatin1String("version"))
            return refuse(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
        m_bus.send(message.createReply(QVariant::fromValue(QDBusVariant(m_options.version))));
        return true;
    }
    if (interface == kRegistry && member == QLatin1String("Register")) {
        if (!m_options.registry)
            return refuse(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"));
        m_registeredAppId = args.value(0).toString();
        m_bus.send(message.createReply());
        return true;
    }
    if (interface == kSession && member == QLatin1String("Close")) {
        m_bus.send(message.createReply());
        return true;
    }
    if (interface == kRequest && member == QLatin1String("Close")) {
        m_bus.send(message.createReply());
        return true;
    }
    if (interface == kRemoteDesktop && m_options.remoteDesktop && message.path() == kPath)
        return handleRemoteDesktop(message);
    if (interface != kShortcuts || !m_options.globalShortcuts || message.path() != kPath)
        return refuse(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"));

    if (member == QLatin1String("CreateSession")) {
        if (!m_options.createSessionError.isEmpty())
            return refuse(m_options.createSessionError);
        const QVariantMap options = mapArgument(args.value(0));
        m_sessionPath = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                            .arg(senderElement(message), options.value(QStringLiteral("session_handle_token")).toString());
        answerRequest(message, options, m_options.createSessionResponse,
                      {{QStringLiteral("session_handle"), m_sessionPath}});
        return true;
    }
    if (member == QLatin1String("ListShortcuts")) {
        QList<PortalShortcut> list;
        if (m_options.alreadyBound)
            list << PortalShortcut{QStringLiteral("pushToTalk"),
                                   {{QStringLiteral("description"), QStringLiteral("Push to talk (hold)")},
                                    {QStringLiteral("trigger_description"), m_options.boundTrigger}}};
        answerRequest(message, mapArgument(args.value(1)), m_options.listShortcutsResponse,
                      {{QStringLiteral("shortcuts"), QVariant::fromValue(list)}});
        return true;
    }
    if (member == QLatin1String("BindShortcuts")) {
        const QList<PortalShortcut> wanted = PortalShortcut::listFrom(args.value(1));
        QList<PortalShortcut> bound;
        for (const PortalShortcut &shortcut : wanted) {
            if (shortcut.id == QLatin1String("pushToTalk"))
                m_boundProperties = shortcut.properties;
            if (m_options.bindsShortcut)
                bound << PortalShortcut{shortcut.id,
                                        {{QStringLiteral("description"), shortcut.properties.value(QStringLiteral("description"))},
                                         {QStringLiteral("trigger_description"), m_options.triggerOnBind}}};
        }
        answerRequest(message, mapArgument(args.value(3)), m_options.bindShortcutsResponse,
                      {{QStringLiteral("shortcuts"), QVariant::fromValue(bound)}});
        return true;
    }
    if (member == QLatin1String("ConfigureShortcuts") && m_options.version >= 2) {
        m_bus.send(message.createReply());
        return true;
    }
    return refuse(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"));
}

bool FakeDesktopPortal::handleRemoteDesktop(const QDBusMessage &message)
{
    const QString member = message.member();
    const QList<QVariant> args = message.arguments();
    if (member == QLatin1String("CreateSession")) {
        const QVariantMap options = mapArgument(args.value(0));
        m_sessionPath = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                            .arg(senderElement(message), options.value(QStringLiteral("session_handle_token")).toString());
        answerRequest(message, options, m_options.createSessionResponse, {{QStringLiteral("session_handle"), m_sessionPath}});
        return true;
    }
    if (member == QLatin1String("SelectDevices")) {
        m_selectedDevices = mapArgument(args.value(1));
        answerRequest(message, m_selectedDevices, 0, {});
        return true;
    }
    if (member == QLatin1String("Start")) {
        QVariantMap results{{QStringLiteral("devices"), m_options.grantedDevices}};
        if (m_options.remoteDesktopVersion >= 2)
            results.insert(QStringLiteral("restore_token"), m_options.restoreTokenOnStart);
        answerRequest(message, mapArgument(args.value(2)), m_options.startResponse, results);
        return true;
    }
    if (member == QLatin1String("NotifyKeyboardKeycode")) {
        m_keycodeSessions << args.value(0).value<QDBusObjectPath>().path();
        m_keycodes << QString::number(args.value(2).toInt()) + (args.value(3).toUInt() ? QLatin1Char('+') : QLatin1Char('-'));
        m_bus.send(message.createReply());
        return true;
    }
    m_bus.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), QStringLiteral("not offered here")));
    return true;
}

QString FakeDesktopPortal::requestPathFor(const QDBusMessage &call, const QVariantMap &options) const
{
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
        .arg(senderElement(call), options.value(QStringLiteral("handle_token")).toString());
}

void FakeDesktopPortal::answerRequest(const QDBusMessage &call, const QVariantMap &options, uint response,
                                      const QVariantMap &results)
{
    const QString path = requestPathFor(call, options);
    m_requestPaths << path;
    QDBusMessage signal = QDBusMessage::createSignal(path, kRequest, QStringLiteral("Response"));
    signal << response << (response == 0 ? results : QVariantMap());
    const QDBusMessage reply = call.createReply(QVariant::fromValue(QDBusObjectPath(path)));
    if (m_options.responseBeforeReply) {
        m_bus.send(signal);
        m_bus.send(reply);
    } else {
        m_bus.send(reply);
        QTimer::singleShot(0, this, [this, signal] {
            if (m_bus.isConnected())
                m_bus.send(signal);
        });
    }
}

void FakeDesktopPortal::sendShortcutSignal(const QString &name, const QString &id, const QString &session)
{
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kShortcuts, name);
    signal << QVariant::fromValue(QDBusObjectPath(session.isEmpty() ? m_sessionPath : session)) << id
           << quint64(123456) << QVariantMap();
    m_bus.send(signal);
}

void FakeDesktopPortal::sendActivated(const QString &id, const QString &session)
{
    sendShortcutSignal(QStringLiteral("Activated"), id, session);
}

void FakeDesktopPortal::sendDeactivated(const QString &id, const QString &session)
{
    sendShortcutSignal(QStringLiteral("Deactivated"), id, session);
}

void FakeDesktopPortal::sendShortcutsChanged(const QString &trigger, const QString &session)
{
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kShortcuts, QStringLiteral("ShortcutsChanged"));
    const QList<PortalShortcut> list{PortalShortcut{QStringLiteral("pushToTalk"),
                                                    {{QStringLiteral("description"), QStringLiteral("Push to talk (hold)")},
                                                     {QStringLiteral("trigger_description"), trigger}}}};
    signal << QVariant::fromValue(QDBusObjectPath(session.isEmpty() ? m_sessionPath : session)) << QVariant::fromValue(list);
    m_bus.send(signal);
}

void FakeDesktopPortal::closeSession()
{
    QDBusMessage signal = QDBusMessage::createSignal(m_sessionPath, kSession, QStringLiteral("Closed"));
    signal << QVariantMap();
    m_bus.send(signal);
}
