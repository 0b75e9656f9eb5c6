// Which clipboard backend a session gets. (The Qt platform asked for in a
// Wayland session is `qtPlatformForSession`, tested with the session rule.)
#include "ClipboardChooser.h"

#include <gtest/gtest.h>

namespace {

TEST(ClipboardChooser, PathFollowsWhatTheSessionOffers)
{
    const struct {
        bool x11;
        bool dataControl;
        const char *qtPlatform;
        ClipboardPath expected;
    } cases[] = {
        {true, false, "xcb", ClipboardPath::x11Selection},
        {false, true, "wayland", ClipboardPath::dataControl},
        {false, true, "xcb", ClipboardPath::dataControl},
        {false, false, "xcb", ClipboardPath::xwaylandSelection},
        {false, false, "wayland", ClipboardPath::focusedOnly},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.qtPlatform) + (c.x11 ? " x11" : " wayland") + (c.dataControl ? " data-control" : ""));
        EXPECT_EQ(ClipboardChooser::pathFor(c.x11, c.dataControl, QString::fromLatin1(c.qtPlatform)), c.expected);
    }
}

} // namespace
