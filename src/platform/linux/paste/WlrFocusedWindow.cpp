#include "WlrFocusedWindow.h"

#include "WaylandConnection.h"
#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

#include <algorithm>
#include <wayland-client.h>

namespace {

using Toplevel = WlrFocusedWindow::Toplevel;

void onTitle(void *, zwlr_foreign_toplevel_handle_v1 *, const char *) {}

void onAppId(void *data, zwlr_foreign_toplevel_handle_v1 *, const char *appId)
{
    static_cast<Toplevel *>(data)->pendingAppId = QString::fromUtf8(appId);
}

void onOutput(void *, zwlr_foreign_toplevel_handle_v1 *, wl_output *) {}

void onState(void *data, zwlr_foreign_toplevel_handle_v1 *, wl_array *states)
{
    auto *toplevel = static_cast<Toplevel *>(data);
    toplevel->pendingActivated = false;
    const auto *state = static_cast<const uint32_t *>(states->data);
    for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i) {
        if (state[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED)
            toplevel->pendingActivated = true;
    }
}

void onParent(void *, zwlr_foreign_toplevel_handle_v1 *, zwlr_foreign_toplevel_handle_v1 *) {}

void onDone(void *data, zwlr_foreign_toplevel_handle_v1 *)
{
    auto *toplevel = static_cast<Toplevel *>(data);
    toplevel->appId = toplevel->pendingAppId;
    toplevel->activated = toplevel->pendingActivated;
}

void onClosed(void *data, zwlr_foreign_toplevel_handle_v1 *)
{
    static_cast<Toplevel *>(data)->closed = true;
}

const zwlr_foreign_toplevel_handle_v1_listener handleListener = {
    onTitle, onAppId, onOutput, onOutput, onState, onDone, onClosed, onParent,
};

void onToplevel(void *data, zwlr_foreign_toplevel_manager_v1 *, zwlr_foreign_toplevel_handle_v1 *handle)
{
    auto &toplevels = static_cast<WlrFocusedWindow *>(data)->toplevels();
    auto toplevel = std::make_unique<Toplevel>();
    toplevel->handle = handle;
    zwlr_foreign_toplevel_handle_v1_add_listener(handle, &handleListener, toplevel.get());
    toplevels.push_back(std::move(toplevel));
}

void onFinished(void *, zwlr_foreign_toplevel_manager_v1 *) {}

const zwlr_foreign_toplevel_manager_v1_listener managerListener = {onToplevel, onFinished};

} // namespace

WlrFocusedWindow::WlrFocusedWindow(std::shared_ptr<WaylandConnection> connection)
    : m_connection(std::move(connection))
{
    if (!m_connection || !isOffered(*m_connection))
        return;
    m_manager = static_cast<zwlr_foreign_toplevel_manager_v1 *>(
        m_connection->bind(&zwlr_foreign_toplevel_manager_v1_interface, 3));
    if (m_manager) {
        zwlr_foreign_toplevel_manager_v1_add_listener(m_manager, &managerListener, this);
        m_connection->roundtrip();
    }
}

WlrFocusedWindow::~WlrFocusedWindow()
{
    for (const auto &toplevel : m_toplevels)
        zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
    if (m_manager)
        zwlr_foreign_toplevel_manager_v1_destroy(m_manager);
    if (m_connection)
        m_connection->flush();
}

bool WlrFocusedWindow::isOffered(const WaylandConnection &connection)
{
    return connection.isConnected() && connection.globalVersion(zwlr_foreign_toplevel_manager_v1_interface.name) > 0;
}

QStringList WlrFocusedWindow::windowClass()
{
    if (!m_manager || !m_connection->roundtrip())
        return {};
    // Handles of closed windows are let go here, where no listener runs.
    for (auto it = m_toplevels.begin(); it != m_toplevels.end();) {
        if ((*it)->closed) {
            zwlr_foreign_toplevel_handle_v1_destroy((*it)->handle);
            it = m_toplevels.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto &toplevel : m_toplevels) {
        if (toplevel->activated && !toplevel->appId.isEmpty())
            return {toplevel->appId};
    }
    return {};
}
