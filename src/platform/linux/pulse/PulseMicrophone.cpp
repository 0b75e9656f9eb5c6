#include "PulseMicrophone.h"

#include "PulseCapture.h"
#include "PulseConnection.h"

#include <QThreadPool>

namespace {

constexpr int kConnectTimeoutMs = 2000;
constexpr int kQueryTimeoutMs = 2000;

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
    // Only a real input counts: the monitor the server falls back to without
    // one would record what the speakers play.
    return connection.defaultSource(kQueryTimeoutMs) == PulseConnection::DefaultSource::microphone
        ? MicrophoneAuthorization::authorized
        : MicrophoneAuthorization::restricted;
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

bool PulseMicrophone::isSoundServerReachable()
{
    PulseConnection connection;
    return connection.connect(kConnectTimeoutMs) != PulseConnection::Outcome::noServer;
}

std::unique_ptr<IMicrophoneCapture> PulseMicrophone::openCapture()
{
    return std::make_unique<PulseCapture>();
}
