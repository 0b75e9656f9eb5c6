#pragma once

#include "ISpeechEngine.h"
#include "WhisperEngine.h"

#include <memory>

// A loaded Whisper engine as the transcription service sees it: WAV files in,
// result texts out, engine errors as SpeechEngineError.
class WhisperEngineAdapter : public ISpeechEngine {
public:
    explicit WhisperEngineAdapter(std::unique_ptr<engine::WhisperEngine> engine);

    QStringList transcribe(const QString &wavPath, const std::optional<QString> &language, bool translate) override;
    // A live stream on the microphone (its own libpulse capture).
    std::shared_ptr<ISpeechStream> createStream(const std::optional<QString> &language, bool translate,
                                                ISpeechStream::ReportCallback onReport) override;

    // The decoding options of a file transcription.
    static engine::DecodingOptions fileDecodingOptions(const std::optional<QString> &language, bool translate);
    const engine::WhisperEngine &engine() const { return *m_engine; }

private:
    // Shared with running streams, which may outlive a model replacement.
    std::shared_ptr<engine::WhisperEngine> m_engine;
};
