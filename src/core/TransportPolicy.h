#pragma once

#include <QUrl>

// Where Wispel may fetch from: HTTPS anywhere, plain HTTP only to this
// machine (the loopback servers of the tests, a local mirror).
class TransportPolicy {
public:
    // Redirects followed from one request to the next, at most.
    static constexpr int maxRedirects = 10;

    static bool isAllowed(const QUrl &url);

    // Whether a redirect from `from` to `to` may be followed: the target must
    // be allowed on its own, and an HTTPS request never continues over plain
    // HTTP, not even to this machine (a remote server must not steer a
    // request into local services, nor strip its encryption). Plain HTTP to
    // another host is refused by the first rule: anyone on the way could
    // read or change it.
    static bool isAllowedRedirect(const QUrl &from, const QUrl &to);
};
