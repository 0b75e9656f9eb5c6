#include "LinuxPasteChordPoster.h"

#include "Diagnostics.h"
#include "KwinFakeInputPasteChordPoster.h"
#include "RemoteDesktopPasteChordPoster.h"
#include "SessionType.h"
#include "UinputPasteChordPoster.h"
#include "VirtualKeyboardPasteChordPoster.h"
#include "WaylandConnection.h"
#include "WlrFocusedWindow.h"
#include "XTestPasteChordPoster.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <unistd.h>

namespace {

WaylandCompositor compositorOf(const WaylandConnection &connection)
{
    if (!connection.isConnected())
        return WaylandCompositor::other;
    if (connection.globalVersion("org_kde_plasma_shell") > 0 || connection.globalVersion("org_kde_kwin_dpms_manager") > 0)
        return WaylandCompositor::kwin;
    if (connection.globalVersion("gtk_shell1") > 0)
        return WaylandCompositor::mutter;
    if (connection.globalVersion("zwlr_layer_shell_v1") > 0 || connection.globalVersion("zwlr_data_control_manager_v1") > 0)
        return WaylandCompositor::wlroots;
    return WaylandCompositor::other;
}

QString pathName(DeliveryPath path, WaylandCompositor compositor)
{
    switch (path) {
    case DeliveryPath::xtest:
        return QStringLiteral("XTest");
    case DeliveryPath::virtualKeyboard:
        return compositor == WaylandCompositor::kwin ? QStringLiteral("KWin's fake input")
                                                        : QStringLiteral("the compositor's virtual keyboard");
    case DeliveryPath::remoteDesktopPortal:
        return QStringLiteral("the RemoteDesktop portal");
    case DeliveryPath::uinput:
        return QStringLiteral("uinput");
    case DeliveryPath::clipboardOnly:
        break;
    }
    return QStringLiteral("none (clipboard only)");
}

// Stands for the paste when nothing can send keys.
class NoPasteChordPoster : public IPasteChordPoster {
public:
    Result postPasteChord(Chord) override { return Result::noEventSource; }
};

} // namespace

DeliveryPath LinuxPasteChordPoster::choosePath(const SessionOffers &offers)
{
    if (offers.x11)
        return DeliveryPath::xtest;
    if (offers.virtualKeyboard)
        return DeliveryPath::virtualKeyboard;
    if (offers.uinputWritable)
        return DeliveryPath::uinput;
    if (offers.desktopPortal)
        return DeliveryPath::remoteDesktopPortal;
    return DeliveryPath::clipboardOnly;
}

LinuxPasteChordPoster::LinuxPasteChordPoster(const QString &restoreToken, std::function<void(const QString &)> onRestoreToken)
{
    // The session decides, as it does for the permission check, not the
    // display backend Qt happens to use: under Wayland an X11 client (Qt on
    // Xwayland) reaches only Xwayland windows with XTEST.
    SessionOffers offers;
    offers.x11 = isX11Session();
    if (!offers.x11) {
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
            m_wayland = std::make_shared<WaylandConnection>();
            m_compositor = compositorOf(*m_wayland);
            offers.virtualKeyboard = VirtualKeyboardPasteChordPoster::isOffered(*m_wayland)
                || KwinFakeInputPasteChordPoster::isOffered(*m_wayland);
            if (WlrFocusedWindow::isOffered(*m_wayland))
                m_focusedWindow = std::make_shared<WlrFocusedWindow>(m_wayland);
        }
        offers.uinputWritable = access("/dev/uinput", W_OK) == 0;
        const QDBusConnection bus = QDBusConnection::sessionBus();
        offers.desktopPortal = bus.isConnected() && bus.interface()
            && bus.interface()->isServiceRegistered(QString::fromLatin1("org.freedesktop.portal.Desktop")).value();
    }

    // A path that fails on the spot gives way to the next one.
    for (;;) {
        const DeliveryPath path = choosePath(offers);
        m_path = path;
        if (path == DeliveryPath::xtest) {
            m_backend = std::make_unique<XTestPasteChordPoster>();
        } else if (path == DeliveryPath::virtualKeyboard) {
            // The wlroots protocol, else KWin's own (offered to us through
            // our installed .desktop file).
            if (VirtualKeyboardPasteChordPoster::isOffered(*m_wayland)) {
                auto keyboard = std::make_unique<VirtualKeyboardPasteChordPoster>(m_wayland);
                if (keyboard->isAvailable())
                    m_backend = std::move(keyboard);
            }
            if (!m_backend && KwinFakeInputPasteChordPoster::isOffered(*m_wayland)) {
                auto fakeInput = std::make_unique<KwinFakeInputPasteChordPoster>(m_wayland);
                if (fakeInput->isAvailable())
                    m_backend = std::move(fakeInput);
            }
            if (!m_backend) {
                offers.virtualKeyboard = false;
                continue;
            }
        } else if (path == DeliveryPath::uinput) {
            auto uinput = std::make_unique<UinputPasteChordPoster>();
            if (!uinput->isAvailable()) {
                offers.uinputWritable = false;
                continue;
            }
            m_backend = std::move(uinput);
        } else if (path == DeliveryPath::remoteDesktopPortal) {
            auto portal = std::make_unique<RemoteDesktopPasteChordPoster>();
            m_portal = portal.get();
            portal->onRestoreToken = std::move(onRestoreToken);
            QObject::connect(m_portal, &RemoteDesktopPasteChordPoster::stateChanged, m_portal, [this] {
                if (m_portal->state() == RemoteDesktopPasteChordPoster::State::stopped)
                    setPath(DeliveryPath::clipboardOnly);
            });
            portal->start(restoreToken);
            m_backend = std::move(portal);
        } else {
            m_backend = std::make_unique<NoPasteChordPoster>();
        }
        break;
    }
    // On X11 the keys always go through XTest: the start-up lines stay as
    // they were; elsewhere the path is worth a line.
    if (m_path != DeliveryPath::xtest)
        Diagnostics::print(QStringLiteral("[LinuxPasteChordPoster] Paste keys through ") + pathName(m_path, m_compositor));
}

LinuxPasteChordPoster::~LinuxPasteChordPoster()
{
    if (m_portal)
        QObject::disconnect(m_portal, nullptr, nullptr, nullptr);
    m_backend.reset();
}

IPasteChordPoster::Result LinuxPasteChordPoster::postPasteChord(Chord chord)
{
    return m_backend->postPasteChord(chord);
}

void LinuxPasteChordPoster::pasteServed()
{
    m_backend->pasteServed();
}

void LinuxPasteChordPoster::setPath(DeliveryPath path)
{
    if (m_path == path)
        return;
    m_path = path;
    Diagnostics::print(QStringLiteral("[LinuxPasteChordPoster] Paste keys through ") + pathName(m_path, m_compositor));
    if (m_pathListener)
        m_pathListener(m_path);
}
