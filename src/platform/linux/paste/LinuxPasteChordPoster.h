#pragma once

#include "IDeliveryPathSource.h"
#include "IPasteChordPoster.h"

#include <QString>
#include <functional>
#include <memory>

class IFocusedWindow;
class RemoteDesktopPasteChordPoster;
class WaylandConnection;

// The paste chords for this session, by the first of these the session
// offers, chosen once at start:
//   X11                                   XTest
//   Wayland with zwp_virtual_keyboard_v1  the compositor's virtual keyboard
//   (or KWin's org_kde_kwin_fake_input)   (the same path, `virtualKeyboard`)
//   a writable /dev/uinput                a uinput keyboard
//   org.freedesktop.portal.Desktop        the RemoteDesktop portal (asks consent)
//   none of them                          clipboard only
// The virtual keyboard comes first: it needs no rights, no consent and no
// layout guess (its keymap is its own). uinput comes before the portal: it
// works at once and without a dialog where the user was given the device.
// The portal path turns into clipboard only when the desktop refuses or ends
// the session; the delivery path listener hears of it. Create it on the main thread
// once the application object exists.
class LinuxPasteChordPoster : public IPasteChordPoster, public IDeliveryPathSource {
public:
    struct SessionOffers {
        bool x11 = false;
        bool virtualKeyboard = false;
        bool uinputWritable = false;
        bool desktopPortal = false;
    };
    // The order above, as a rule of its own.
    static DeliveryPath choosePath(const SessionOffers &offers);

    // `restoreToken` is the portal's token of an earlier session, if any;
    // `onRestoreToken` keeps each new one.
    explicit LinuxPasteChordPoster(const QString &restoreToken = {},
                                   std::function<void(const QString &)> onRestoreToken = {});
    ~LinuxPasteChordPoster() override;
    LinuxPasteChordPoster(const LinuxPasteChordPoster &) = delete;
    LinuxPasteChordPoster &operator=(const LinuxPasteChordPoster &) = delete;

    Result postPasteChord(Chord chord) override;
    void pasteServed() override;

    // How chords reach the focused window now.
    DeliveryPath deliveryPath() const override { return m_path; }
    // The compositor of a Wayland session (none on X11).
    WaylandCompositor compositor() const { return m_compositor; }
    // Who has the focus, where the Wayland compositor tells (wlroots); null
    // elsewhere (X11 has its own).
    std::shared_ptr<IFocusedWindow> waylandFocusedWindow() const { return m_focusedWindow; }

    void setDeliveryPathListener(std::function<void(DeliveryPath)> listener) override
    {
        m_pathListener = std::move(listener);
    }

private:
    void setPath(DeliveryPath path);

    DeliveryPath m_path = DeliveryPath::clipboardOnly;
    WaylandCompositor m_compositor = WaylandCompositor::none;
    std::shared_ptr<WaylandConnection> m_wayland;
    std::shared_ptr<IFocusedWindow> m_focusedWindow;
    std::unique_ptr<IPasteChordPoster> m_backend;
    RemoteDesktopPasteChordPoster *m_portal = nullptr; // owned by m_backend
    std::function<void(DeliveryPath)> m_pathListener;
};
