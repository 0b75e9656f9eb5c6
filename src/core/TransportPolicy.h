#pragma once

#include <QUrl>

// Where Wispel may fetch from: HTTPS anywhere, plain HTTP only to this
// machine (the loopback servers of the tests).
class TransportPolicy {
public:
    static bool isAllowed(const QUrl &url);
};
