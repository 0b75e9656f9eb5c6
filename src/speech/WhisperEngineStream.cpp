#include "WhisperEngineStream.h"

#include "SpeechEngineError.h"
#include "WhisperEngineAdapter.h"

WhisperEngineStream::WhisperEngineStream(std::shared_ptr<const engine::WhisperEngine> engine,
                                         std::unique_ptr<engine::StreamAudioSource> source,
                                         const std::optional<QString> &language, bool translate,
                                         ReportCallback onReport, std::shared_ptr<engine::DecodePriority> priority)
    : m_transcriber(std::move(engine), std::move(source), streamOptions(language, translate, std::move(priority)),
                    [onReport = std::move(onReport)](const engine::StreamState &, const engine::StreamState &current) {
                        if (onReport)
                            onReport(toReport(current));
                    })
{
}

engine::StreamOptions WhisperEngineStream::streamOptions(const std::optional<QString> &language, bool translate,
                                                        std::shared_ptr<engine::DecodePriority> priority)
{
    engine::StreamOptions options;
    options.priority = std::move(priority);
    // The same options as a file transcription; the engine's segment texts
    // never carry special tokens, so skipping them needs no option here.
    options.decoding = WhisperEngineAdapter::fileDecodingOptions(language, translate);
    options.requiredSegmentsForConfirmation = 2;
    options.silenceThreshold = 0.3f;
    options.compressionCheckWindow = 60;
    options.useVoiceActivityDetection = true;
    return options;
}

SpeechStreamReport WhisperEngineStream::toReport(const engine::StreamState &state)
{
    SpeechStreamReport report;
    for (const engine::Segment &segment : state.confirmedSegments)
        report.confirmedSegments << QString::fromStdString(segment.text);
    for (const engine::Segment &segment : state.unconfirmedSegments)
        report.unconfirmedSegments << QString::fromStdString(segment.text);
    report.currentText = QString::fromStdString(state.currentText);
    return report;
}

void WhisperEngineStream::run()
{
    try {
        m_transcriber.run();
    } catch (const engine::EngineError &error) {
        throw SpeechEngineError(error);
    }
}

void WhisperEngineStream::stop() { m_transcriber.stop(); }
