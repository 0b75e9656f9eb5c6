#pragma once

#include "DecodePriority.h"
#include "ISpeechEngine.h"
#include "WhisperEngine.h"

#include <memory>

// A loaded Whisper engine as the transcription service sees it: WAV files in,
// result texts out, engine errors as SpeechEngineError.
class WhisperEngineAdapter : public ISpeechEngine {
public:
    explicit WhisperEngineAdapter(std::unique_ptr<engine::WhisperEngine> engine);

    QStringList transcribe(const QString &wavPath, const std::optional<QString> &language, bool translate) override;
    // A live stream on the recording's live audio.
    std::shared_ptr<ISpeechStream> createStream(const std::optional<QString> &language, bool translate,
                                                std::shared_ptr<LiveAudio> audio,
                                                ISpeechStream::ReportCallback onReport) override;
    // The final transcription of the recording, decoded while it is made;
    // it goes before the live stream's passes.
    std::shared_ptr<ISpeechHold> createHold(const std::optional<QString> &language, bool translate,
                                            std::shared_ptr<LiveAudio> audio) override;

    // Each segment's text, trimmed at both ends, in order.
    static QStringList resultTexts(const engine::TranscriptionResult &result);
    // The decoding options of a file transcription.
    static engine::DecodingOptions fileDecodingOptions(const std::optional<QString> &language, bool translate);
    const engine::WhisperEngine &engine() const { return *m_engine; }

private:
    // Shared with running streams, which may outlive a model replacement.
    std::shared_ptr<engine::WhisperEngine> m_engine;
    // Final transcriptions before live passes, on this instance.
    std::shared_ptr<engine::DecodePriority> m_priority = std::make_shared<engine::DecodePriority>();
};
