#include "PulseConnection.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/mainloop-api.h>
#include <pulse/rtclock.h>
#include <pulse/thread-mainloop.h>
#include <pulse/timeval.h>

namespace {

struct Timeout {
    PulseConnection *connection;
    bool expired = false;
};

void onTimeout(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *userdata)
{
    auto *timeout = static_cast<Timeout *>(userdata);
    timeout->expired = true;
    timeout->connection->signal();
}

} // namespace

PulseConnection::PulseConnection()
{
    m_mainloop = pa_threaded_mainloop_new();
    if (!m_mainloop)
        return;
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_mainloop), "Wispel");
    if (!m_context)
        return;
    pa_context_set_state_callback(
        m_context, [](pa_context *, void *userdata) { static_cast<PulseConnection *>(userdata)->signal(); },
        this);
    m_started = pa_threaded_mainloop_start(m_mainloop) >= 0;
}

PulseConnection::~PulseConnection()
{
    if (m_context) {
        if (m_started)
            pa_threaded_mainloop_lock(m_mainloop);
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        pa_context_disconnect(m_context);
        pa_context_unref(m_context);
        if (m_started)
            pa_threaded_mainloop_unlock(m_mainloop);
    }
    if (m_mainloop) {
        if (m_started)
            pa_threaded_mainloop_stop(m_mainloop);
        pa_threaded_mainloop_free(m_mainloop);
    }
}

PulseConnection::Outcome PulseConnection::connect(int timeoutMs)
{
    if (!m_started)
        return Outcome::noServer;
    Lock lock(*this);
    // Never start a server on the user's behalf: a missing server is an answer.
    if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
        return Outcome::noServer;
    auto settled = [this] {
        const pa_context_state_t state = pa_context_get_state(m_context);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
    };
    if (!waitUntil(settled, timeoutMs))
        return Outcome::noServer;
    if (pa_context_get_state(m_context) == PA_CONTEXT_READY)
        return Outcome::ready;
    switch (pa_context_errno(m_context)) {
    case PA_ERR_ACCESS:
    case PA_ERR_AUTHKEY:
    case PA_ERR_NOTSUPPORTED:
    case PA_ERR_VERSION:
        return Outcome::refused;
    default:
        return Outcome::noServer;
    }
}

bool PulseConnection::waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    Timeout timeout{this};
    pa_mainloop_api *api = pa_threaded_mainloop_get_api(m_mainloop);
    pa_time_event *event =
        pa_context_rttime_new(m_context, pa_rtclock_now() + pa_usec_t(timeoutMs) * PA_USEC_PER_MSEC, onTimeout, &timeout);
    while (!done() && !timeout.expired)
        pa_threaded_mainloop_wait(m_mainloop);
    api->time_free(event);
    return done();
}

void PulseConnection::signal()
{
    pa_threaded_mainloop_signal(m_mainloop, 0);
}

PulseConnection::Lock::Lock(const PulseConnection &connection)
    : m_mainloop(connection.m_mainloop)
{
    pa_threaded_mainloop_lock(m_mainloop);
}

PulseConnection::Lock::~Lock()
{
    pa_threaded_mainloop_unlock(m_mainloop);
}

PulseConnection::DefaultSource PulseConnection::defaultSource(int timeoutMs)
{
    struct Query {
        PulseConnection *connection;
        bool done = false;
        DefaultSource source = DefaultSource::none;
    } query{this};
    // "@DEFAULT_SOURCE@" names whatever source the server records from by default.
    pa_operation *operation = pa_context_get_source_info_by_name(
        m_context, "@DEFAULT_SOURCE@",
        [](pa_context *, const pa_source_info *info, int eol, void *userdata) {
            auto *q = static_cast<Query *>(userdata);
            if (info)
                q->source = info->monitor_of_sink == PA_INVALID_INDEX ? DefaultSource::microphone : DefaultSource::monitor;
            if (eol != 0) {
                q->done = true;
                q->connection->signal();
            }
        },
        &query);
    if (!operation)
        return DefaultSource::none;
    if (!waitUntil([&query] { return query.done; }, timeoutMs)) {
        // Answers after this point must not reach the query on this stack.
        pa_operation_cancel(operation);
        pa_operation_unref(operation);
        return DefaultSource::none;
    }
    pa_operation_unref(operation);
    return query.source;
}
