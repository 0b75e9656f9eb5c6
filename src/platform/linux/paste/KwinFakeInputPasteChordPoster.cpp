#include "KwinFakeInputPasteChordPoster.h"

#include "EvdevChord.h"
#include "UinputPasteChordPoster.h"
#include "WaylandConnection.h"
#include "fake-input-client-protocol.h"

#include <linux/input-event-codes.h>
#include <vector>
#include <wayland-client.h>

KwinFakeInputPasteChordPoster::KwinFakeInputPasteChordPoster(std::shared_ptr<WaylandConnection> connection)
    : m_connection(std::move(connection))
    , m_vCode(UinputPasteChordPoster::evdevCodeForV(UinputPasteChordPoster::configuredLayout()))
{
    // A layout with no "v" at all: the key where US has it, which most
    // applications read as Ctrl+V whatever the layout.
    if (m_vCode <= 0)
        m_vCode = KEY_V;
    if (!m_connection || !isOffered(*m_connection))
        return;
    m_input = static_cast<org_kde_kwin_fake_input *>(m_connection->bind(&org_kde_kwin_fake_input_interface, keyboardVersion));
    if (!m_input)
        return;
    org_kde_kwin_fake_input_authenticate(m_input, "Wispel", "Pastes dictated text into the focused window");
    m_connection->roundtrip();
}

KwinFakeInputPasteChordPoster::~KwinFakeInputPasteChordPoster()
{
    // Version 4 has no destructor request: the object ends with the proxy.
    if (m_input)
        wl_proxy_destroy(reinterpret_cast<wl_proxy *>(m_input));
}

bool KwinFakeInputPasteChordPoster::isOffered(const WaylandConnection &connection)
{
    return connection.isConnected() && connection.globalVersion(org_kde_kwin_fake_input_interface.name) >= keyboardVersion;
}

bool KwinFakeInputPasteChordPoster::isAvailable() const
{
    return m_input && m_connection->isConnected();
}

IPasteChordPoster::Result KwinFakeInputPasteChordPoster::postPasteChord(Chord chord)
{
    if (!isAvailable())
        return Result::noEventSource;
    for (const auto &[code, pressed] : EvdevChord::events(chord, m_vCode))
        org_kde_kwin_fake_input_keyboard_key(m_input, uint32_t(code),
                                             pressed ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    m_connection->flush();
    return m_connection->isConnected() ? Result::posted : Result::noEventSource;
}
