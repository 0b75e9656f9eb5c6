#include "X11KeyGrabber.h"

#include "X11Session.h"

#include <QPointer>
#include <QSocketNotifier>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>
// The XKB header names a field "explicit", a C++ keyword.
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

namespace {

template <typename T>
struct FreeDeleter {
    void operator()(T *p) const { free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter<T>>;

constexpr uint32_t kNumLockKeysym = 0xff7f;
// The modifiers a chord is made of; lock modifiers are ignored when matching.
constexpr uint16_t kChordModifiers = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

uint16_t x11Modifiers(Qt::KeyboardModifiers m)
{
    uint16_t mods = 0;
    if (m & Qt::ShiftModifier)
        mods |= XCB_MOD_MASK_SHIFT;
    if (m & Qt::ControlModifier)
        mods |= XCB_MOD_MASK_CONTROL;
    if (m & Qt::AltModifier)
        mods |= XCB_MOD_MASK_1;
    if (m & Qt::MetaModifier)
        mods |= XCB_MOD_MASK_4;
    return mods;
}

} // namespace

X11KeyGrabber::X11KeyGrabber(QObject *parent)
    : QObject(parent)
{
}

X11KeyGrabber::~X11KeyGrabber()
{
    disconnectDisplay();
}

std::optional<uint32_t> X11KeyGrabber::keysymFor(int qtKey)
{
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return uint32_t(qtKey - Qt::Key_A + 'a');
    if (qtKey >= 0x20 && qtKey <= 0xff)
        return uint32_t(qtKey); // Latin-1 keysyms equal their code points
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F35)
        return uint32_t(0xffbe + (qtKey - Qt::Key_F1));
    switch (qtKey) {
    case Qt::Key_Escape: return 0xff1b;
    case Qt::Key_Tab: return 0xff09;
    case Qt::Key_Backspace: return 0xff08;
    case Qt::Key_Return: return 0xff0d;
    case Qt::Key_Enter: return 0xff8d;
    case Qt::Key_Insert: return 0xff63;
    case Qt::Key_Delete: return 0xffff;
    case Qt::Key_Pause: return 0xff13;
    case Qt::Key_Print: return 0xff61;
    case Qt::Key_Home: return 0xff50;
    case Qt::Key_End: return 0xff57;
    case Qt::Key_Left: return 0xff51;
    case Qt::Key_Up: return 0xff52;
    case Qt::Key_Right: return 0xff53;
    case Qt::Key_Down: return 0xff54;
    case Qt::Key_PageUp: return 0xff55;
    case Qt::Key_PageDown: return 0xff56;
    case Qt::Key_Menu: return 0xff67;
    case Qt::Key_ScrollLock: return 0xff14;
    default: return std::nullopt;
    }
}

bool X11KeyGrabber::ensureConnection()
{
    if (m_connection)
        return true;
    xcb_connection_t *c = connectToSessionDisplay(&m_root);
    if (!c)
        return false;
    m_connection = c;

    // Detectable auto-repeat: a held key sends repeated presses but a single
    // release, so a release always means the chord was let go.
    Reply<xcb_xkb_use_extension_reply_t> xkb(xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr));
    if (xkb && xkb->supported) {
        const uint32_t flag = XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT;
        free(xcb_xkb_per_client_flags_reply(
            c, xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, flag, flag, 0, 0, 0), nullptr));
    }

    // Which modifier Num Lock sets (usually Mod2).
    m_numLockMask = XCB_MOD_MASK_2;
    if (const auto numLock = keycodeFor(kNumLockKeysym)) {
        Reply<xcb_get_modifier_mapping_reply_t> map(
            xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
        if (map) {
            const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(map.get());
            const int perModifier = map->keycodes_per_modifier;
            for (int mod = 0; mod < 8; ++mod) {
                for (int k = 0; k < perModifier; ++k) {
                    if (codes[mod * perModifier + k] == *numLock)
                        m_numLockMask = uint16_t(1 << mod);
                }
            }
        }
    }

    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
    QPointer<X11KeyGrabber> self(this);
    connect(m_notifier, &QSocketNotifier::activated, this, [self] {
        if (self)
            self->readEvents();
    });
    return true;
}

void X11KeyGrabber::disconnectDisplay()
{
    disconnectSessionDisplay(m_connection, m_notifier);
    m_grabs.clear();
}

std::optional<uint8_t> X11KeyGrabber::keycodeFor(uint32_t keysym)
{
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    Reply<xcb_get_keyboard_mapping_reply_t> map(xcb_get_keyboard_mapping_reply(
        m_connection, xcb_get_keyboard_mapping(m_connection, setup->min_keycode, uint8_t(count)), nullptr));
    if (!map)
        return std::nullopt;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int perKeycode = map->keysyms_per_keycode;
    // The unshifted symbol first, then the shifted one.
    for (int column = 0; column < std::min(perKeycode, 2); ++column) {
        for (int i = 0; i < count; ++i) {
            if (syms[i * perKeycode + column] == keysym)
                return uint8_t(first + i);
        }
    }
    return std::nullopt;
}

std::vector<uint16_t> X11KeyGrabber::lockVariants() const
{
    return {0, XCB_MOD_MASK_LOCK, m_numLockMask, uint16_t(XCB_MOD_MASK_LOCK | m_numLockMask)};
}

IKeyGrabber::Result X11KeyGrabber::grab(const QKeySequence &chord)
{
    if (chord.count() != 1)
        return Result::notRepresentable;
    const QKeyCombination combination = chord[0];
    const auto keysym = keysymFor(combination.key());
    if (!keysym)
        return Result::notRepresentable;
    if (!ensureConnection())
        return Result::unavailable;
    for (const Grab &g : m_grabs) {
        if (g.chord == chord)
            return Result::grabbed;
    }
    const auto keycode = keycodeFor(*keysym);
    if (!keycode)
        return Result::notRepresentable;
    const uint16_t modifiers = x11Modifiers(combination.keyboardModifiers());

    std::vector<xcb_void_cookie_t> cookies;
    for (uint16_t lock : lockVariants()) {
        cookies.push_back(xcb_grab_key_checked(m_connection, 1, m_root, modifiers | lock, *keycode,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    }
    bool taken = false;
    for (const xcb_void_cookie_t &cookie : cookies) {
        if (xcb_generic_error_t *error = xcb_request_check(m_connection, cookie)) {
            taken = true;
            free(error);
        }
    }
    if (taken) {
        // Another client holds the chord (often the desktop): leave it alone.
        ungrabKeys(*keycode, modifiers);
        return Result::takenByAnotherApplication;
    }
    m_grabs.push_back(Grab {chord, *keycode, modifiers, false});
    return Result::grabbed;
}

void X11KeyGrabber::ungrabKeys(uint8_t keycode, uint16_t modifiers)
{
    for (uint16_t lock : lockVariants())
        xcb_ungrab_key(m_connection, keycode, m_root, modifiers | lock);
    xcb_flush(m_connection);
}

void X11KeyGrabber::ungrab(const QKeySequence &chord)
{
    for (auto it = m_grabs.begin(); it != m_grabs.end(); ++it) {
        if (it->chord != chord)
            continue;
        const Grab g = *it;
        m_grabs.erase(it);
        ungrabKeys(g.keycode, g.modifiers);
        // Sync so that the keys are free once this returns.
        free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        // A chord let go of while held would never report its release.
        if (g.held && m_callback) {
            const Callback callback = m_callback;
            callback(g.chord, false);
        }
        return;
    }
}

void X11KeyGrabber::readEvents()
{
    QPointer<X11KeyGrabber> self(this);
    while (self && m_connection) {
        Reply<xcb_generic_event_t> event(xcb_poll_for_event(m_connection));
        if (!event) {
            if (xcb_connection_has_error(m_connection))
                m_notifier->setEnabled(false);
            return;
        }
        const uint8_t type = event->response_type & 0x7f;
        if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
            continue;
        auto *key = reinterpret_cast<xcb_key_press_event_t *>(event.get());
        std::optional<QKeySequence> chord;
        bool down = false;
        for (Grab &g : m_grabs) {
            if (g.keycode != key->detail)
                continue;
            if (type == XCB_KEY_PRESS && !g.held && (key->state & kChordModifiers) == g.modifiers) {
                g.held = true;
                chord = g.chord;
                down = true;
                break;
            }
            // The release counts whatever modifiers were let go first.
            if (type == XCB_KEY_RELEASE && g.held) {
                g.held = false;
                chord = g.chord;
                break;
            }
        }
        if (chord && m_callback) {
            const Callback callback = m_callback;
            callback(*chord, down);
        }
    }
}
