#pragma once

#include <functional>

struct pa_context;
struct pa_threaded_mainloop;

// A connection to the sound server on a libpulse threaded main loop of its own.
// Every libpulse call on the context must be made with the loop locked
// (Lock) or from a libpulse callback, which already runs locked.
class PulseConnection {
public:
    enum class Outcome {
        ready,    // connected
        refused,  // the server answered and refused us (access, authentication)
        noServer, // nothing to talk to, or it did not answer in time
    };

    PulseConnection();
    ~PulseConnection();
    PulseConnection(const PulseConnection &) = delete;
    PulseConnection &operator=(const PulseConnection &) = delete;

    // Connects without ever spawning a server. Blocks up to timeoutMs.
    Outcome connect(int timeoutMs);

    pa_context *context() const { return m_context; }
    pa_threaded_mainloop *mainloop() const { return m_mainloop; }

    // Waits on the loop (which must be locked) until done() holds or timeoutMs
    // pass; returns done(). Callbacks that change what done() reads must call
    // signal().
    bool waitUntil(const std::function<bool()> &done, int timeoutMs);
    void signal();

    // What the server records from by default. Without a microphone the
    // server falls back to the monitor of an output (what the speakers
    // play), which is no microphone. Call with the loop locked; blocks up to
    // timeoutMs.
    enum class DefaultSource { none, microphone, monitor };
    DefaultSource defaultSource(int timeoutMs);

    // Holds the loop lock for its lifetime.
    class Lock {
    public:
        explicit Lock(const PulseConnection &connection);
        ~Lock();
        Lock(const Lock &) = delete;
        Lock &operator=(const Lock &) = delete;

    private:
        pa_threaded_mainloop *m_mainloop;
    };

private:
    pa_threaded_mainloop *m_mainloop = nullptr;
    pa_context *m_context = nullptr;
    bool m_started = false;
};
