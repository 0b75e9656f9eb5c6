#pragma once

#include "IMicrophone.h"

// The microphone as the sound server sees it. Authorized when a connection
// and a capture source exist, denied when the server refuses us, restricted
// when there is no server (or it has no source). The access request opens a
// capture stream once and answers whether that worked.
class PulseMicrophone : public IMicrophone {
public:
    MicrophoneAuthorization authorizationStatus() override;
    void requestAccess(std::function<void(bool granted)> completion) override;
    std::unique_ptr<IMicrophoneCapture> openCapture() override;
    bool isSoundServerReachable() override;
};
