#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// One capture session on the default input. The samples arrive converted to
// the requested rate and channel count (signed 16-bit, interleaved), whatever
// the device itself delivers.
class IMicrophoneCapture {
public:
    // Receives captured samples on the capture thread; frames = samples per channel.
    using SampleSink = std::function<void(const std::int16_t *samples, std::size_t frames)>;

    virtual ~IMicrophoneCapture() = default;

    // Starts capturing and returns once samples are flowing, so that sound made
    // after the return reaches the sink. Returns false when capture could not
    // start. Blocks: call it off the main thread.
    virtual bool start(int sampleRate, int channels, SampleSink sink) = 0;
    // Stops capturing; once it returns the sink is never called again. Safe to
    // call more than once and after the input has gone away.
    virtual void stop() = 0;
};
