#include "HoldTranscriber.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

constexpr int kSampleRate = 16000;
constexpr std::size_t kBlock = VoiceActivity::kBlock;

std::size_t samplesOf(double seconds) { return std::size_t(std::llround(std::max(0.0, seconds) * kSampleRate)); }

} // namespace

HoldTranscriber::HoldTranscriber(std::shared_ptr<const WhisperEngine> engine, HoldOptions options,
                                 std::shared_ptr<DecodePriority> priority)
    : m_engine(std::move(engine))
    , m_options(std::move(options))
    , m_priority(std::move(priority))
    , m_voice(m_options.decoding.voiceThreshold)
{
    // A pause decode must hear all the quiet a file transcription keeps.
    if (m_options.decoding.keepAfterVoice)
        m_options.pauseSeconds = std::max(m_options.pauseSeconds, *m_options.decoding.keepAfterVoice);
    m_worker = std::thread([this] { work(); });
}

HoldTranscriber::~HoldTranscriber()
{
    cancel();
    if (m_worker.joinable())
        m_worker.join();
}

void HoldTranscriber::append(const float *samples, std::size_t count)
{
    std::lock_guard lock(m_mutex);
    if (m_finished || m_done || count == 0)
        return;
    m_audio.insert(m_audio.end(), samples, samples + count);
    m_total += count;
    m_stats.peakKeptSeconds = std::max(m_stats.peakKeptSeconds, double(m_audio.size()) / kSampleRate);
    measure(m_total / kBlock * kBlock);
    if (fullWindowReady() || pauseReady())
        m_wake.notify_all();
}

void HoldTranscriber::finish()
{
    std::lock_guard lock(m_mutex);
    if (m_finished)
        return;
    m_finished = true;
    measure(m_total); // the last, partial block too, as a finished input is measured
    m_wake.notify_all();
}

void HoldTranscriber::cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancel.store(true);
    m_pauseCancel.store(true);
    m_wake.notify_all();
}

TranscriptionResult HoldTranscriber::result()
{
    std::unique_lock lock(m_mutex);
    m_wake.wait(lock, [this] { return m_done; });
    if (m_error)
        std::rethrow_exception(m_error);
    return m_result;
}

HoldTranscriber::Stats HoldTranscriber::stats() const
{
    std::lock_guard lock(m_mutex);
    Stats stats = m_stats;
    stats.keptSeconds = double(m_audio.size()) / kSampleRate;
    stats.voiceEnd = m_voice.voiceEnd();
    return stats;
}

void HoldTranscriber::measure(std::size_t to)
{
    m_voice.measure(m_audio, m_first, to);
    // Voice after the pause being decoded: that decode is of no use.
    if (m_pausing && m_voice.voiceEnd() != m_pauseVoiceEnd)
        m_pauseCancel.store(true);
}

std::size_t HoldTranscriber::cut() const
{
    if (!m_options.decoding.keepAfterVoice)
        return m_total;
    return VoiceActivity::cutAfterVoice(m_voice.voiceEnd(), m_total, *m_options.decoding.keepAfterVoice);
}

bool HoldTranscriber::fullWindowReady() const
{
    // With voice after the window, the recording's end, wherever it falls,
    // cannot cut into it.
    const std::size_t needed = samplesForFullWindow(m_seekFrame);
    return m_total >= needed
        && (!m_options.decoding.keepAfterVoice
            || m_voice.voiceEnd() + samplesOf(*m_options.decoding.keepAfterVoice) >= needed);
}

bool HoldTranscriber::pauseReady() const
{
    const std::size_t voiceEnd = m_voice.voiceEnd();
    const bool newVoice = !m_pausing || voiceEnd != m_pauseVoiceEnd;
    return newVoice && voiceEnd > std::size_t(m_seekFrame) * (kSampleRate / 100)
        && m_voice.measured() >= voiceEnd + samplesOf(m_options.pauseSeconds);
}

void HoldTranscriber::dropBefore(std::size_t sample)
{
    sample = std::min(sample, m_voice.measured());
    if (sample <= m_first)
        return;
    m_audio.erase(m_audio.begin(), m_audio.begin() + std::ptrdiff_t(sample - m_first));
    m_first = sample;
}

void HoldTranscriber::work()
{
    enum class Step { window, pause, end };
    TranscriptionProgress committed;
    std::optional<Pause> pause;
    for (;;) {
        Step step;
        std::vector<float> audio;
        std::size_t first = 0;
        std::size_t voiceEnd = 0;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_cancel || m_finished || fullWindowReady() || pauseReady(); });
            if (m_cancel) {
                m_error = std::make_exception_ptr(EngineError(EngineError::Kind::cancelled, {}, "cancelled"));
                m_done = true;
                m_wake.notify_all();
                return;
            }
            step = m_finished ? Step::end : fullWindowReady() ? Step::window : Step::pause;
            if (step == Step::end && pause && pause->seekFrame == committed.seekFrame
                && pause->voiceEnd == m_voice.voiceEnd() && pause->end == cut()) {
                // Nothing voiced after the pause: the recording, less the
                // quiet left out after its voice, is what was decoded there.
                m_result = std::move(pause->progress.result);
                m_stats.pauseResultUsed = true;
                m_done = true;
                m_wake.notify_all();
                return;
            }
            // What a file transcription of the recording would read, were it
            // to end now (a whole window needs no more than that either).
            audio.assign(m_audio.begin(), m_audio.begin() + std::ptrdiff_t(std::max(cut(), m_first) - m_first));
            first = m_first;
            voiceEnd = m_voice.voiceEnd();
            if (step == Step::pause) {
                m_pausing = true;
                m_pauseVoiceEnd = voiceEnd;
                m_pauseCancel.store(m_cancel.load());
            }
        }

        try {
            DecodePriority::Urgent urgent(m_priority.get());
            const DecodingOptions &options = m_options.decoding;
            if (step == Step::window) {
                const int before = committed.seekFrame;
                m_engine->transcribeWindows(audio, first, false, options, committed, &m_cancel);
                std::lock_guard lock(m_mutex);
                if (committed.seekFrame != before) {
                    ++m_stats.committedWindows;
                    m_seekFrame = committed.seekFrame;
                    m_pausing = false;
                    pause.reset();
                }
                dropBefore(committed.firstNeededSample());
            } else if (step == Step::pause) {
                Pause decoded{committed, committed.seekFrame, voiceEnd, first + audio.size()};
                m_engine->transcribeWindows(audio, first, true, options, decoded.progress, &m_pauseCancel);
                pause = std::move(decoded);
                std::lock_guard lock(m_mutex);
                ++m_stats.pauseDecodes;
                m_stats.pauseVoiceEnd = voiceEnd;
            } else {
                m_engine->transcribeWindows(audio, first, true, options, committed, &m_cancel);
                std::lock_guard lock(m_mutex);
                m_result = std::move(committed.result);
                m_done = true;
                m_wake.notify_all();
                return;
            }
        } catch (const EngineError &error) {
            if (step == Step::pause && error.kind == EngineError::Kind::cancelled && !m_cancel.load())
                continue; // voice came back during the pause decode
            std::lock_guard lock(m_mutex);
            m_error = std::current_exception();
            m_done = true;
            m_wake.notify_all();
            return;
        } catch (...) {
            std::lock_guard lock(m_mutex);
            m_error = std::current_exception();
            m_done = true;
            m_wake.notify_all();
            return;
        }
    }
}

} // namespace engine
