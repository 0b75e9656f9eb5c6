#pragma once

#include "IPasteChordPoster.h"

#include <QByteArray>
#include <QString>

// Posts the paste chord (Ctrl+V, Ctrl+Shift+V or Shift+Insert) through a
// virtual keyboard on /dev/uinput, for sessions without X11. The device is
// created once, up front, and kept: the compositor needs a moment to pick up
// a new device, and events sent before that are lost. The "v" key comes
// from the configured layout (XKB_DEFAULT_LAYOUT and XKB_DEFAULT_VARIANT,
// else /etc/default/keyboard, else us), the first layout of a list.
class UinputPasteChordPoster : public IPasteChordPoster {
public:
    UinputPasteChordPoster();
    ~UinputPasteChordPoster() override;
    UinputPasteChordPoster(const UinputPasteChordPoster &) = delete;
    UinputPasteChordPoster &operator=(const UinputPasteChordPoster &) = delete;

    // The device exists: /dev/uinput was writable and took it.
    bool isAvailable() const { return m_fd >= 0 && m_created; }
    Result postPasteChord(Chord chord) override;

    struct LayoutNames {
        QByteArray layout;
        QByteArray variant;
    };
    // The configured layout, read from the environment or the given
    // /etc/default/keyboard-style file.
    static LayoutNames configuredLayout(const QString &keyboardFile = QStringLiteral("/etc/default/keyboard"));
    // The evdev code of the key that produces "v" in the layout, or 0.
    static int evdevCodeForV(const LayoutNames &names);

private:
    int m_fd = -1;
    bool m_created = false;
    int m_vCode = 0;
};
