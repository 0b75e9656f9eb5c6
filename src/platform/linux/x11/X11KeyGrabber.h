#pragma once

#include "IKeyGrabber.h"

#include <QObject>
#include <optional>
#include <vector>

class QSocketNotifier;
struct xcb_connection_t;

// Key chords grabbed on the root window of the X11 display (XGrabKey), once
// for each combination of Caps Lock and Num Lock so that the chord works
// whatever their state. Detectable auto-repeat (XKB) makes a held chord send
// one release only; repeated presses while held are not reported.
class X11KeyGrabber : public QObject, public IKeyGrabber {
    Q_OBJECT
public:
    explicit X11KeyGrabber(QObject *parent = nullptr);
    ~X11KeyGrabber() override;

    void setCallback(Callback callback) override { m_callback = std::move(callback); }
    Result grab(const QKeySequence &chord) override;
    void ungrab(const QKeySequence &chord) override;

    // The X11 keysym of a Qt key; none for keys without one.
    static std::optional<uint32_t> keysymFor(int qtKey);

private:
    struct Grab {
        QKeySequence chord;
        uint8_t keycode = 0;
        uint16_t modifiers = 0;
        bool held = false;
    };

    bool ensureConnection();
    void disconnectDisplay();
    std::optional<uint8_t> keycodeFor(uint32_t keysym);
    std::vector<uint16_t> lockVariants() const;
    void ungrabKeys(uint8_t keycode, uint16_t modifiers);
    void readEvents();

    xcb_connection_t *m_connection = nullptr;
    uint32_t m_root = 0;
    uint16_t m_numLockMask = 0;
    QSocketNotifier *m_notifier = nullptr;
    std::vector<Grab> m_grabs;
    Callback m_callback;
};
