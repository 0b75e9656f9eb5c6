#pragma once

#include "IFocusedWindow.h"

#include <QString>
#include <memory>
#include <vector>

class WaylandConnection;
struct zwlr_foreign_toplevel_manager_v1;
struct zwlr_foreign_toplevel_handle_v1;

// The focused window's application id on wlroots compositors (sway,
// Hyprland, labwc, ...), which list their windows to clients through
// zwlr_foreign_toplevel_manager_v1: the activated toplevel's app_id (for
// Xwayland windows the compositor gives the WM_CLASS class). Compositors
// without the protocol tell nothing, and the chord is then Ctrl+V.
class WlrFocusedWindow : public IFocusedWindow {
public:
    explicit WlrFocusedWindow(std::shared_ptr<WaylandConnection> connection);
    ~WlrFocusedWindow() override;
    WlrFocusedWindow(const WlrFocusedWindow &) = delete;
    WlrFocusedWindow &operator=(const WlrFocusedWindow &) = delete;

    static bool isOffered(const WaylandConnection &connection);

    // The activated toplevel's app id, as of the compositor's latest word
    // (a roundtrip first, so a focus change just before counts); empty when
    // none is activated or the compositor does not tell.
    QStringList windowClass() override;

    // What the handle listeners fill in; one per toplevel.
    struct Toplevel {
        zwlr_foreign_toplevel_handle_v1 *handle = nullptr;
        QString appId;
        bool activated = false;
        // Changes arrive in pieces and count from the next "done".
        QString pendingAppId;
        bool pendingActivated = false;
        bool closed = false;
    };
    std::vector<std::unique_ptr<Toplevel>> &toplevels() { return m_toplevels; }

private:
    std::shared_ptr<WaylandConnection> m_connection;
    zwlr_foreign_toplevel_manager_v1 *m_manager = nullptr;
    std::vector<std::unique_ptr<Toplevel>> m_toplevels;
};
