import QtQuick

// A button in the prominent glass style from system version 26, the bordered
// prominent style before.
GlassButtonBase {
    prominent: true
}
