// Test main for tests that need a real X display: starts a private Xvfb and
// points the Qt application at it (xcb) before the application exists.
#include "X11TestSession.h"

#include <QApplication>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>

XvfbServer *X11TestSession::s_server = nullptr;

int main(int argc, char **argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strncmp(argv[i], "--gtest_list_tests", 18) == 0;

    XvfbServer server;
    if (listing) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        if (!server.start()) {
            std::fprintf(stderr, "could not start Xvfb\n");
            return 1;
        }
        X11TestSession::s_server = &server;
        qputenv("DISPLAY", server.display());
        qputenv("QT_QPA_PLATFORM", "xcb");
        qunsetenv("WAYLAND_DISPLAY");
        qunsetenv("XDG_SESSION_TYPE");
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    X11TestSession::s_server = nullptr;
    return result;
}
