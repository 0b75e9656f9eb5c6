#include "XTestKeys.h"
#include "XvfbServer.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

bool reachable(const QByteArray &display)
{
    xcb_connection_t *c = xcb_connect(display.constData(), nullptr);
    const bool ok = !xcb_connection_has_error(c);
    xcb_disconnect(c);
    return ok;
}

} // namespace

TEST(XvfbServer, TwoServersGetTheirOwnDisplaysAndStopCleanly)
{
    XvfbServer a;
    XvfbServer b;
    ASSERT_TRUE(a.start());
    ASSERT_TRUE(b.start());
    EXPECT_TRUE(a.display().startsWith(':'));
    EXPECT_NE(a.display(), b.display());
    EXPECT_TRUE(reachable(a.display()));
    EXPECT_TRUE(reachable(b.display()));

    // Other tests run in parallel and may take over a freed display number
    // at once, so only the stopped server's own state is checked here.
    a.stop();
    EXPECT_FALSE(a.isRunning());
    EXPECT_TRUE(a.display().isEmpty());
    EXPECT_TRUE(reachable(b.display()));
}

TEST(XvfbServer, XTestKeysConnectsOnlyToARunningServer)
{
    XvfbServer x;
    ASSERT_TRUE(x.start());
    XTestKeys keys(x.display());
    EXPECT_TRUE(keys.isConnected());
    keys.tap(134); // returns after the server processed both events

    x.stop();
    // Xvfb hands out the lowest free numbers, so one this high has no server.
    const QByteArray unserved = ":" + QByteArray::number(6000 + getpid() % 1000);
    ASSERT_FALSE(reachable(unserved));
    XTestKeys gone(unserved);
    EXPECT_FALSE(gone.isConnected());
}
