#include "X11ModifierMonitors.h"

#include "X11Session.h"

#include <QSocketNotifier>
#include <cstdlib>
#include <linux/input-event-codes.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace {

// X11 keycodes are evdev codes shifted by 8.
constexpr int kX11KeycodeOffset = 8;

template <typename T>
struct FreeDeleter {
    void operator()(T *p) const { free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

} // namespace

X11ModifierMonitors::X11ModifierMonitors(QObject *parent)
    : QObject(parent)
{
}

X11ModifierMonitors::~X11ModifierMonitors()
{
    disconnectDisplay();
}

std::optional<IModifierMonitors::Token> X11ModifierMonitors::addGlobalMonitor(Handler handler)
{
    if (!m_connection && !connectDisplay())
        return std::nullopt;
    const Token token = m_nextToken++;
    m_handlers.emplace(token, std::move(handler));
    return token;
}

std::optional<IModifierMonitors::Token> X11ModifierMonitors::addLocalMonitor(Handler)
{
    return std::nullopt;
}

void X11ModifierMonitors::removeMonitor(Token token)
{
    m_handlers.erase(token);
    if (m_handlers.empty())
        disconnectDisplay();
}

bool X11ModifierMonitors::connectDisplay()
{
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_connection_t *c = connectToSessionDisplay(&root);
    if (!c)
        return false;
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &xcb_input_id);
    if (!ext || !ext->present) {
        xcb_disconnect(c);
        return false;
    }
    auto versionCookie = xcb_input_xi_query_version(c, 2, 2);
    Reply<xcb_input_xi_query_version_reply_t> version(xcb_input_xi_query_version_reply(c, versionCookie, nullptr));
    if (!version || version->major_version < 2) {
        xcb_disconnect(c);
        return false;
    }

    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } selection;
    selection.head.deviceid = XCB_INPUT_DEVICE_ALL_MASTER;
    selection.head.mask_len = 1;
    selection.mask = XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE;
    xcb_generic_error_t *error = xcb_request_check(c, xcb_input_xi_select_events_checked(c, root, 1, &selection.head));
    if (error) {
        free(error);
        xcb_disconnect(c);
        return false;
    }

    m_connection = c;
    m_xiOpcode = ext->major_opcode;
    seedState();

    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
    QPointer<X11ModifierMonitors> self(this);
    connect(m_notifier, &QSocketNotifier::activated, this, [self] {
        if (self)
            self->readEvents();
    });
    // Events may already sit in the connection's queue after the replies above.
    readEvents();
    return m_connection != nullptr;
}

void X11ModifierMonitors::seedState()
{
    // Modifiers held and Caps Lock locked at the moment the watch starts, so
    // that the first change reports the right flags.
    m_tracker.clear();
    std::set<int> pressed;
    Reply<xcb_query_keymap_reply_t> keymap(xcb_query_keymap_reply(m_connection, xcb_query_keymap(m_connection), nullptr));
    if (keymap) {
        for (int keycode = kX11KeycodeOffset; keycode < 256; ++keycode) {
            if (keymap->keys[keycode / 8] & (1 << (keycode % 8)))
                pressed.insert(keycode - kX11KeycodeOffset);
        }
    }
    std::optional<bool> capsLock;
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    Reply<xcb_query_pointer_reply_t> pointer(
        xcb_query_pointer_reply(m_connection, xcb_query_pointer(m_connection, screen->root), nullptr));
    if (pointer)
        capsLock = (pointer->mask & XCB_MOD_MASK_LOCK) != 0;
    m_tracker.resync(0, pressed, capsLock);
}

void X11ModifierMonitors::disconnectDisplay()
{
    disconnectSessionDisplay(m_connection, m_notifier);
    m_tracker.clear();
}

void X11ModifierMonitors::readEvents()
{
    QPointer<X11ModifierMonitors> self(this);
    while (self && m_connection) {
        Reply<xcb_generic_event_t> event(xcb_poll_for_event(m_connection));
        if (!event) {
            if (xcb_connection_has_error(m_connection)) {
                // The display went away: nothing more can arrive.
                m_notifier->setEnabled(false);
            }
            return;
        }
        if ((event->response_type & 0x7f) != XCB_GE_GENERIC)
            continue;
        auto *generic = reinterpret_cast<xcb_ge_generic_event_t *>(event.get());
        if (generic->extension != m_xiOpcode)
            continue;
        if (generic->event_type != XCB_INPUT_RAW_KEY_PRESS && generic->event_type != XCB_INPUT_RAW_KEY_RELEASE)
            continue;
        auto *raw = reinterpret_cast<xcb_input_raw_key_press_event_t *>(event.get());
        const int evdevCode = static_cast<int>(raw->detail) - kX11KeycodeOffset;
        int value = generic->event_type == XCB_INPUT_RAW_KEY_PRESS ? 1 : 0;
        if (value == 1 && (raw->flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT))
            value = 2;
        const auto change = m_tracker.handleKey(0, evdevCode, value);
        if (!change)
            continue;
        // A handler may remove monitors (even the last one) while we deliver.
        std::vector<Handler> handlers;
        for (const auto &[token, handler] : m_handlers)
            handlers.push_back(handler);
        for (const Handler &handler : handlers) {
            if (!self)
                return;
            if (handler)
                handler(*change);
        }
    }
}
