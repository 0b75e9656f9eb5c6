#pragma once

#include <Qt>

// The Qt keys that only modify other keys (or name no key at all): alone
// they cannot be a shortcut.
class ModifierKeys {
public:
    static bool isModifier(int key)
    {
        switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_unknown:
            return true;
        default:
            return false;
        }
    }

    // A key that may be a shortcut without any modifier: a function key.
    // Any other key alone would be taken from everything the user types.
    static bool standsAlone(int key) { return key >= Qt::Key_F1 && key <= Qt::Key_F35; }
};
