#include "PortalRequest.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QRandomGenerator>

namespace {
const QString kRequestPrefix = QStringLiteral("/org/freedesktop/portal/desktop/request/");
}

PortalRequest::PortalRequest(const QDBusConnection &bus, QString portalService, QString portalOwner, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
    , m_portalService(std::move(portalService))
    , m_portalOwner(std::move(portalOwner))
{
}

PortalRequest::~PortalRequest()
{
    unsubscribe();
}

QString PortalRequest::newToken()
{
    static int counter = 0;
    return QStringLiteral("wispel_%1_%2").arg(++counter).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

QString PortalRequest::senderPathElement(const QDBusConnection &bus)
{
    QString name = bus.baseService();
    if (name.startsWith(QLatin1Char(':')))
        name.remove(0, 1);
    name.replace(QLatin1Char('.'), QLatin1Char('_'));
    return name;
}

QString PortalRequest::requestPath(const QDBusConnection &bus, const QString &token)
{
    return kRequestPrefix + senderPathElement(bus) + QLatin1Char('/') + token;
}

void PortalRequest::send(const QDBusMessage &call, const QString &token, Done done, Failed failed)
{
    m_done = std::move(done);
    m_failed = std::move(failed);
    subscribe(requestPath(m_bus, token));

    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        if (m_finished)
            return;
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            const QDBusError error = reply.error();
            Failed failed = std::move(m_failed);
            finish();
            if (failed)
                failed(error);
            return;
        }
        m_callReturned = true;
        // Portals older than the handle_token convention choose their own
        // path: follow the one they return.
        const QString path = reply.value().path();
        if (path != m_path) {
            unsubscribe();
            subscribe(path);
        }
    });
}

void PortalRequest::handleResponse(const QDBusMessage &message)
{
    // The bus already resolves the well-known name in the match rule; the
    // check here keeps a Response from any other peer out all the same.
    if (m_finished || message.path() != m_path || message.service() != m_portalOwner)
        return;
    const QList<QVariant> args = message.arguments();
    if (args.size() < 2 || args.at(0).metaType() != QMetaType::fromType<uint>())
        return;
    const uint response = args.at(0).toUInt();
    QVariantMap results;
    if (args.at(1).metaType() == QMetaType::fromType<QDBusArgument>())
        args.at(1).value<QDBusArgument>() >> results;
    else
        results = args.at(1).toMap();
    Done done = std::move(m_done);
    finish();
    if (done)
        done(response, results);
}

void PortalRequest::cancel()
{
    if (m_finished)
        return;
    if (m_callReturned && !m_path.isEmpty()) {
        m_bus.asyncCall(QDBusMessage::createMethodCall(m_portalService, m_path, QString::fromLatin1(requestInterface),
                                                       QStringLiteral("Close")));
    }
    finish();
}

void PortalRequest::subscribe(const QString &path)
{
    m_path = path;
    m_bus.connect(m_portalService, m_path, QString::fromLatin1(requestInterface), QStringLiteral("Response"), this,
                  SLOT(handleResponse(QDBusMessage)));
}

void PortalRequest::unsubscribe()
{
    if (m_path.isEmpty())
        return;
    m_bus.disconnect(m_portalService, m_path, QString::fromLatin1(requestInterface), QStringLiteral("Response"), this,
                     SLOT(handleResponse(QDBusMessage)));
    m_path.clear();
}

void PortalRequest::finish()
{
    m_finished = true;
    unsubscribe();
    m_done = nullptr;
    m_failed = nullptr;
    deleteLater();
}
