#include "WhisperEngineHold.h"

#include "LiveAudio.h"
#include "SpeechEngineError.h"
#include "WhisperEngineAdapter.h"

namespace {

engine::HoldOptions holdOptions(const std::optional<QString> &language, bool translate)
{
    engine::HoldOptions options;
    // The file transcription's options, its cut after the voice included.
    options.decoding = WhisperEngineAdapter::fileDecodingOptions(language, translate);
    return options;
}

} // namespace

WhisperEngineHold::WhisperEngineHold(std::shared_ptr<const engine::WhisperEngine> engine,
                                     std::shared_ptr<LiveAudio> audio, const std::optional<QString> &language,
                                     bool translate, std::shared_ptr<engine::DecodePriority> priority)
    : m_transcriber(std::move(engine), holdOptions(language, translate), std::move(priority))
    , m_audio(std::move(audio))
{
    std::size_t first = 0;
    engine::HoldTranscriber *transcriber = &m_transcriber;
    m_listener = m_audio->listen(
        [transcriber](const float *samples, std::size_t count) { transcriber->append(samples, count); },
        [transcriber] { transcriber->finish(); }, &first);
    m_heardAll = first == 0;
}

WhisperEngineHold::~WhisperEngineHold()
{
    m_audio->stopListening(m_listener);
    m_transcriber.cancel();
}

std::optional<QStringList> WhisperEngineHold::results()
{
    if (!m_heardAll)
        return std::nullopt;
    try {
        return WhisperEngineAdapter::resultTexts(m_transcriber.result());
    } catch (const engine::EngineError &error) {
        throw SpeechEngineError(error);
    }
}

void WhisperEngineHold::cancel() { m_transcriber.cancel(); }
