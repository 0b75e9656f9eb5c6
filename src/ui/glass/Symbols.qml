pragma Singleton
import QtQuick

// Where the views' symbols come from: the symbol image provider, asked for a
// symbol by name, tinted in a colour (the primary text colour when none is
// given). No name gives no image.
QtObject {
    function source(name, colour) {
        if (name === "")
            return ""
        const tint = colour === undefined ? GlassPalette.primary : colour
        return "image://symbol/" + name + "/" + String(tint).replace("#", "")
    }
}
