#include "PulseMicrophone.h"

#include "PulseCapture.h"
#include "PulseConnection.h"

#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/operation.h>

#include <QThreadPool>

namespace {

constexpr int kConnectTimeoutMs = 2000;
constexpr int kQueryTimeoutMs = 2000;

struct SourceQuery {
    PulseConnection *connection;
    bool done = false;
    bool found = false;
};

// Runs the operation to completion (or the timeout) with the loop locked.
bool finish(PulseConnection &connection, pa_operation *operation, const bool &done)
{
    if (!operation)
        return false;
    const bool finished = connection.waitUntil([&done] { return done; }, kQueryTimeoutMs);
    if (!finished)
        pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return finished;
}

} // namespace

MicrophoneAuthorization PulseMicrophone::authorizationStatus()
{
    PulseConnection connection;
    switch (connection.connect(kConnectTimeoutMs)) {
    case PulseConnection::Outcome::refused:
        return MicrophoneAuthorization::denied;
    case PulseConnection::Outcome::noServer:
        return MicrophoneAuthorization::restricted;
    case PulseConnection::Outcome::ready:
        break;
    }

    PulseConnection::Lock lock(connection);
    // "@DEFAULT_SOURCE@" names whatever source the server records from by default.
    SourceQuery query{&connection};
    pa_operation *operation = pa_context_get_source_info_by_name(
        connection.context(), "@DEFAULT_SOURCE@",
        [](pa_context *, const pa_source_info *info, int eol, void *userdata) {
            auto *q = static_cast<SourceQuery *>(userdata);
            if (info)
                q->found = true;
            if (eol != 0) {
                q->done = true;
                q->connection->signal();
            }
        },
        &query);
    finish(connection, operation, query.done);
    return query.found ? MicrophoneAuthorization::authorized : MicrophoneAuthorization::restricted;
}

void PulseMicrophone::requestAccess(std::function<void(bool granted)> completion)
{
    // The answer takes round trips to the server; a thread of our own gives
    // it, so that neither the caller nor a busy shared pool holds it up.
    static QThreadPool pool;
    pool.start([completion = std::move(completion)] {
        const bool granted = PulseCapture::probe();
        if (completion)
            completion(granted);
    });
}

std::unique_ptr<IMicrophoneCapture> PulseMicrophone::openCapture()
{
    return std::make_unique<PulseCapture>();
}
