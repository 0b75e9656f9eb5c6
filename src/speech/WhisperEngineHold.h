#pragma once

#include "HoldTranscriber.h"
#include "ISpeechHold.h"

#include <QString>
#include <memory>
#include <optional>

class LiveAudio;

// Our engine's final transcription of a recording in progress, fed by the
// recording's live audio, with the file transcription's decoding options.
class WhisperEngineHold : public ISpeechHold {
public:
    WhisperEngineHold(std::shared_ptr<const engine::WhisperEngine> engine, std::shared_ptr<LiveAudio> audio,
                      const std::optional<QString> &language, bool translate,
                      std::shared_ptr<engine::DecodePriority> priority);
    ~WhisperEngineHold() override;

    std::optional<QStringList> results() override;
    void cancel() override;

    engine::HoldTranscriber::Stats stats() const { return m_transcriber.stats(); }

private:
    engine::HoldTranscriber m_transcriber;
    std::shared_ptr<LiveAudio> m_audio;
    int m_listener = 0;
    bool m_heardAll = false;
};
