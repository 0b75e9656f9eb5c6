#pragma once

#include "IMicrophoneCapture.h"

#include <memory>
#include <vector>

class PulseConnection;
struct pa_stream;

// A record stream on the server's default source. The server converts the
// source's own rate and channel layout to the requested ones; samples go to
// the sink from the connection's loop thread in small fragments.
class PulseCapture : public IMicrophoneCapture {
public:
    PulseCapture();
    ~PulseCapture() override;

    bool start(int sampleRate, int channels, SampleSink sink) override;
    void stop() override;

    // Opens a stream on the default source and closes it again: whether
    // capture is possible at all (the access request).
    static bool probe();

private:
    bool openStream(int sampleRate, int channels, SampleSink sink);
    void readAvailable();
    void release();

    std::unique_ptr<PulseConnection> m_connection;
    pa_stream *m_stream = nullptr;
    SampleSink m_sink;
    int m_channels = 1;
    std::size_t m_framesSeen = 0;
    std::vector<std::int16_t> m_silence;
};
