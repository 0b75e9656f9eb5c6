import QtQuick

// A button in the glass style from system version 26, the bordered style before.
GlassButtonBase {
    prominent: false
}
