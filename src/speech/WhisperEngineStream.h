#pragma once

#include "ISpeechStream.h"
#include "StreamTranscriber.h"

#include <memory>
#include <optional>

// Our engine's live stream behind the service's stream interface: engine
// states become reports, engine errors AppError.
class WhisperEngineStream : public ISpeechStream {
public:
    WhisperEngineStream(std::shared_ptr<const engine::WhisperEngine> engine,
                        std::unique_ptr<engine::StreamAudioSource> source, const std::optional<QString> &language,
                        bool translate, ReportCallback onReport,
                        std::shared_ptr<engine::DecodePriority> priority = nullptr);

    void run() override;
    void stop() override;

    // The stream's fixed values: the live-stream decoding options, 2 segments
    // left unconfirmed, silence threshold 0.3, compression check window 60,
    // voice detection on.
    static engine::StreamOptions streamOptions(const std::optional<QString> &language, bool translate,
                                               std::shared_ptr<engine::DecodePriority> priority = nullptr);
    static SpeechStreamReport toReport(const engine::StreamState &state);

private:
    engine::StreamTranscriber m_transcriber;
};
