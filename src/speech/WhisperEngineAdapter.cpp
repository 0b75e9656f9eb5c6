#include "WhisperEngineAdapter.h"

#include "LiveAudioStreamSource.h"
#include "SpeechEngineError.h"
#include "WhisperEngineHold.h"
#include "WhisperEngineStream.h"

WhisperEngineAdapter::WhisperEngineAdapter(std::unique_ptr<engine::WhisperEngine> engine)
    : m_engine(std::move(engine))
{
}

engine::DecodingOptions WhisperEngineAdapter::fileDecodingOptions(const std::optional<QString> &language, bool translate)
{
    // The engine's defaults are the application's; only what the user chose
    // and what the application does differently are set here.
    engine::DecodingOptions options;
    if (language)
        options.language = language->toStdString();
    options.translate = translate;
    // Quiet after the voice is left out (0.2 s kept), so that the text
    // decoded during a pause before the release is the recording's text.
    options.keepAfterVoice = 0.2;
    return options;
}

QStringList WhisperEngineAdapter::resultTexts(const engine::TranscriptionResult &result)
{
    QStringList texts;
    for (const engine::Segment &segment : result.segments)
        texts << QString::fromStdString(segment.text).trimmed();
    return texts;
}

QStringList WhisperEngineAdapter::transcribe(const QString &wavPath, const std::optional<QString> &language,
                                             bool translate)
{
    try {
        const std::vector<float> samples = engine::readWav(wavPath.toStdString());
        return resultTexts(m_engine->transcribe(samples, fileDecodingOptions(language, translate)));
    } catch (const engine::EngineError &error) {
        throw SpeechEngineError(error);
    }
}

std::shared_ptr<ISpeechStream> WhisperEngineAdapter::createStream(const std::optional<QString> &language,
                                                                  bool translate, std::shared_ptr<LiveAudio> audio,
                                                                  ISpeechStream::ReportCallback onReport)
{
    return std::make_shared<WhisperEngineStream>(m_engine, std::make_unique<LiveAudioStreamSource>(std::move(audio)),
                                                 language, translate, std::move(onReport), m_priority);
}

std::shared_ptr<ISpeechHold> WhisperEngineAdapter::createHold(const std::optional<QString> &language, bool translate,
                                                              std::shared_ptr<LiveAudio> audio)
{
    if (!audio)
        return nullptr;
    return std::make_shared<WhisperEngineHold>(m_engine, std::move(audio), language, translate, m_priority);
}
