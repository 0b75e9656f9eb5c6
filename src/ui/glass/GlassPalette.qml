pragma Singleton
import QtQuick

// Colours shared by the glass pieces and the views that use them, derived from
// the desktop's palette so that panels read well on light and dark desktops.
QtObject {
    readonly property SystemPalette system: SystemPalette { colorGroup: SystemPalette.Active }
    readonly property bool isDark: system.window.hslLightness < 0.5

    readonly property color blue: isDark ? "#0a84ff" : "#007aff"
    readonly property color green: isDark ? "#30d158" : "#28cd41"
    readonly property color red: isDark ? "#ff453a" : "#ff3b30"

    // Foreground styles: primary is the palette's text colour, secondary and
    // tertiary are the same colour, fainter.
    readonly property color primary: system.windowText
    readonly property color secondary: Qt.rgba(primary.r, primary.g, primary.b, 0.62)
    readonly property color tertiary: Qt.rgba(primary.r, primary.g, primary.b, 0.42)

    // Materials: the window colour, translucent. There is no blur of what lies
    // behind a window here, so the thin material is still dense enough to keep
    // text readable over a busy desktop; the thick one is nearly solid.
    readonly property color ultraThinMaterial: Qt.rgba(system.window.r, system.window.g, system.window.b, 0.78)
    readonly property color thickMaterial: Qt.rgba(system.window.r, system.window.g, system.window.b, 0.94)
    readonly property color materialEdge: Qt.rgba(primary.r, primary.g, primary.b, isDark ? 0.22 : 0.14)

    function withOpacity(c, opacity) {
        return Qt.rgba(c.r, c.g, c.b, opacity)
    }
}
