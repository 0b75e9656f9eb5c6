#pragma once

#include "IMicrophoneCapture.h"

#include <functional>
#include <memory>

// What the microphone allows and what it currently says to this process.
// Values follow the usual four-state authorization scale.
enum class MicrophoneAuthorization {
    notDetermined = 0,
    restricted = 1,
    denied = 2,
    authorized = 3,
};

// The microphone facility: authorization status, the access request and
// capture sessions. The Linux backend asks the sound server; each call may
// wait briefly for it (bounded by a short timeout), so callers that must not
// block call it from a worker thread.
class IMicrophone {
public:
    virtual ~IMicrophone() = default;

    // Current authorization, without asking the user anything.
    virtual MicrophoneAuthorization authorizationStatus() = 0;
    // Asks for access. The completion runs exactly once, on any thread, with
    // true when access was granted.
    virtual void requestAccess(std::function<void(bool granted)> completion) = 0;
    // A new, idle capture session on the default input.
    virtual std::unique_ptr<IMicrophoneCapture> openCapture() = 0;
    // Whether the sound server itself answers (as opposed to answering
    // without a usable input); tells a server that is gone from a missing
    // or refused microphone. May wait briefly, like authorizationStatus.
    virtual bool isSoundServerReachable() { return true; }
};
