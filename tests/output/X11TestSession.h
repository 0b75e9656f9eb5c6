#pragma once

#include "XvfbServer.h"

// The private X server the test binary runs on (see X11TestMain.cpp).
struct X11TestSession {
    static QByteArray display() { return s_server ? s_server->display() : QByteArray(); }
    static XvfbServer *s_server;
};
