#include "WaylandConnection.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cstring>
#include <wayland-client.h>

namespace {
const wl_registry_listener registryListener = {
    &WaylandConnection::handleGlobal,
    &WaylandConnection::handleGlobalRemove,
};
} // namespace

WaylandConnection::WaylandConnection(const QString &socketName, QObject *parent)
    : QObject(parent)
{
    const QByteArray name = socketName.toUtf8();
    m_display = wl_display_connect(name.isEmpty() ? nullptr : name.constData());
    if (!m_display)
        return;
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &registryListener, this);
    if (wl_display_roundtrip(m_display) < 0) {
        m_failed = true;
        return;
    }
    m_notifier = new QSocketNotifier(wl_display_get_fd(m_display), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &WaylandConnection::readEvents);
}

WaylandConnection::~WaylandConnection()
{
    if (!m_display)
        return;
    delete m_notifier;
    if (m_registry)
        wl_registry_destroy(m_registry);
    wl_display_flush(m_display);
    wl_display_disconnect(m_display);
}

bool WaylandConnection::isConnected() const
{
    return m_display && !m_failed;
}

void WaylandConnection::handleGlobal(void *data, wl_registry *, uint32_t name, const char *interface, uint32_t version)
{
    static_cast<WaylandConnection *>(data)->m_globals.append(Global{name, QByteArray(interface), version});
}

void WaylandConnection::handleGlobalRemove(void *data, wl_registry *, uint32_t name)
{
    auto &globals = static_cast<WaylandConnection *>(data)->m_globals;
    globals.erase(std::remove_if(globals.begin(), globals.end(), [name](const Global &g) { return g.name == name; }),
                  globals.end());
}

uint32_t WaylandConnection::globalVersion(const char *interfaceName) const
{
    for (const Global &global : m_globals) {
        if (global.interface == interfaceName)
            return global.version;
    }
    return 0;
}

void *WaylandConnection::bind(const wl_interface *interface, uint32_t maxVersion)
{
    if (!isConnected())
        return nullptr;
    for (const Global &global : m_globals) {
        if (global.interface == interface->name)
            return wl_registry_bind(m_registry, global.name, interface, std::min(global.version, maxVersion));
    }
    return nullptr;
}

bool WaylandConnection::roundtrip()
{
    if (!isConnected())
        return false;
    if (wl_display_roundtrip(m_display) < 0)
        checkError();
    checkError();
    return isConnected();
}

void WaylandConnection::flush()
{
    if (!isConnected())
        return;
    wl_display_flush(m_display);
    checkError();
}

void WaylandConnection::readEvents()
{
    if (!isConnected())
        return;
    // Events already queued (read during a roundtrip) go first; then what
    // the socket holds, read without blocking since it has data.
    while (wl_display_prepare_read(m_display) != 0)
        wl_display_dispatch_pending(m_display);
    wl_display_flush(m_display);
    if (wl_display_read_events(m_display) == 0)
        wl_display_dispatch_pending(m_display);
    checkError();
}

void WaylandConnection::checkError()
{
    if (m_failed || !m_display || wl_display_get_error(m_display) == 0)
        return;
    m_failed = true;
    if (m_notifier)
        m_notifier->setEnabled(false);
    emit failed();
}
