#pragma once

#include "StreamTranscriber.h"

#include <memory>

class LiveAudio;

// The live stream's samples: those of the recording in progress, from the
// recorder's own capture. Without a recording the stream hears nothing.
class LiveAudioStreamSource : public engine::StreamAudioSource {
public:
    explicit LiveAudioStreamSource(std::shared_ptr<LiveAudio> audio);
    ~LiveAudioStreamSource() override;

    bool start(Sink sink) override;
    void stop() override;

private:
    std::shared_ptr<LiveAudio> m_audio;
    int m_listener = 0;
};
