#pragma once

#include <QString>
#include <functional>

// Diagnostic lines: one line per event on standard output, flushed at once,
// no levels, no timestamps. Safe to call from any thread.
class Diagnostics {
public:
    static void print(const QString &line);

    // Tests capture lines through a sink; with a sink installed nothing is
    // written to standard output. Pass an empty function to restore stdout.
    using Sink = std::function<void(const QString &)>;
    static void setSink(Sink sink);
};
