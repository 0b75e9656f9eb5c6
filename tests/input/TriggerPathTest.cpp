#include "SessionType.h"
#include "TriggerPath.h"

#include <gtest/gtest.h>

namespace {

TEST(TriggerChoice, EachSessionGetsTheBestPathItAllows)
{
    struct Case {
        TriggerFacts facts;
        TriggerPath expected;
    };
    const Case cases[] = {
        // X11 keeps its key monitors whatever else is there.
        {{true, false, false}, TriggerPath::x11KeyMonitors},
        {{true, true, true}, TriggerPath::x11KeyMonitors},
        // Wayland: keyboard devices first, then the portal, then the control interface.
        {{false, true, true}, TriggerPath::evdev},
        {{false, true, false}, TriggerPath::evdev},
        {{false, false, true}, TriggerPath::portal},
        {{false, false, false}, TriggerPath::controlInterface},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TriggerChoice::choose(c.facts), c.expected)
            << "x11 " << c.facts.x11Session << " input " << c.facts.inputReadable << " portal "
            << c.facts.portalAvailable;
    }
    EXPECT_EQ(TriggerChoice::diagnosticLine(TriggerPath::controlInterface),
              QStringLiteral("[Talvio] Trigger: control interface (compositor binding)"));
    // Only the paths that leave the user without Right Super tell how to do better.
    EXPECT_TRUE(TriggerChoice::advice(TriggerPath::x11KeyMonitors).isEmpty());
    EXPECT_TRUE(TriggerChoice::advice(TriggerPath::evdev).isEmpty());
    EXPECT_TRUE(TriggerChoice::advice(TriggerPath::controlInterface).contains(QStringLiteral("input group")));
    EXPECT_FALSE(TriggerChoice::advice(TriggerPath::portal).isEmpty());
}

TEST(SessionType, X11OnlyWithADisplayAndNoWaylandSign)
{
    struct Case {
        const char *display;
        const char *waylandDisplay;
        const char *sessionType;
        bool x11;
    };
    const Case cases[] = {
        {":0", nullptr, nullptr, true},
        {":0", nullptr, "x11", true},
        {":0", "wayland-0", nullptr, false}, // Xwayland
        {":0", nullptr, "wayland", false}, // Xwayland, compositor socket not exported
        {":0", nullptr, "Wayland", false},
        {nullptr, "wayland-0", "wayland", false},
        {nullptr, nullptr, nullptr, false},
    };
    const QByteArray saved[] = {qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"), qgetenv("XDG_SESSION_TYPE")};
    const char *names[] = {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE"};
    for (const Case &c : cases) {
        const char *values[] = {c.display, c.waylandDisplay, c.sessionType};
        for (int i = 0; i < 3; ++i) {
            if (values[i])
                qputenv(names[i], values[i]);
            else
                qunsetenv(names[i]);
        }
        EXPECT_EQ(isX11Session(), c.x11) << (c.display ? c.display : "-") << " " << (c.waylandDisplay ? c.waylandDisplay : "-")
                                        << " " << (c.sessionType ? c.sessionType : "-");
    }
    for (int i = 0; i < 3; ++i) {
        if (saved[i].isNull())
            qunsetenv(names[i]);
        else
            qputenv(names[i], saved[i]);
    }
}

} // namespace

namespace {

TEST(SessionType, OurWindowsGoThroughXwaylandInAWaylandSessionThatHasIt)
{
    struct Case {
        const char *display;
        const char *waylandDisplay;
        const char *qpa;
        const char *expected;
    };
    const Case cases[] = {
        {":0", nullptr, nullptr, ""},                 // X11: Qt's own choice
        {":0", "wayland-0", nullptr, "xcb"},          // Wayland with Xwayland
        {nullptr, "wayland-0", nullptr, ""},          // no Xwayland: native windows
        {":0", "wayland-0", "wayland", "xcb"},        // a Wayland platform the user set is set aside
        {":0", "wayland-0", "wayland;xcb", "xcb"},
        {":0", "wayland-0", "wayland-egl", "xcb"},
        {nullptr, "wayland-0", "wayland", ""},        // no Xwayland to go through
        {":0", "wayland-0", "offscreen", ""},         // any other choice stands
        {":0", "wayland-0", "xcb", ""},
        {":0", nullptr, "wayland", ""},               // X11 session: left to Qt
    };
    const char *names[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "XDG_SESSION_TYPE"};
    QByteArray saved[4];
    for (int i = 0; i < 4; ++i)
        saved[i] = qgetenv(names[i]);
    qunsetenv("XDG_SESSION_TYPE");
    for (const Case &c : cases) {
        const char *values[] = {c.display, c.waylandDisplay, c.qpa};
        for (int i = 0; i < 3; ++i)
            values[i] ? qputenv(names[i], values[i]) : qunsetenv(names[i]);
        EXPECT_EQ(qtPlatformForSession(), QByteArray(c.expected))
            << (c.display ? c.display : "-") << " " << (c.waylandDisplay ? c.waylandDisplay : "-") << " "
            << (c.qpa ? c.qpa : "-");
    }
    for (int i = 0; i < 4; ++i)
        saved[i].isNull() ? qunsetenv(names[i]) : qputenv(names[i], saved[i]);
    EXPECT_EQ(qtPlatformSetAsideLine("wayland"),
              QStringLiteral("[TalvioApp] QT_QPA_PLATFORM=wayland set aside: Wispel's windows go through Xwayland, "
                             "where its panels never take the keyboard focus and the clipboard can be set from the "
                             "background"));
}

} // namespace
