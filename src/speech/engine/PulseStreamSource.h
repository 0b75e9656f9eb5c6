#pragma once

#include "StreamTranscriber.h"

#include <memory>
#include <vector>

class PulseCapture;

namespace engine {

// The live stream's own microphone capture: a libpulse record stream on the
// default source at 16 kHz mono, separate from the file recorder's.
class PulseStreamSource : public StreamAudioSource {
public:
    PulseStreamSource();
    ~PulseStreamSource() override;

    bool start(Sink sink) override;
    void stop() override;

private:
    std::unique_ptr<PulseCapture> m_capture;
    std::vector<float> m_converted;
};

} // namespace engine
