#include "HoldTranscriber.h"

#include "StreamTranscriber.h"

#include <algorithm>

namespace engine {

namespace {

constexpr int kSampleRate = 16000;
constexpr std::size_t kBlock = kSampleRate / 10; // 100 ms, as the live stream measures
// Below this a block counts as silence whatever the microphone's own floor.
constexpr float kFloorCeilingDb = -60.0f;

} // namespace

HoldTranscriber::HoldTranscriber(std::shared_ptr<const WhisperEngine> engine, HoldOptions options,
                                 std::shared_ptr<DecodePriority> priority)
    : m_engine(std::move(engine))
    , m_options(std::move(options))
    , m_priority(std::move(priority))
{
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
    measure(m_total); // the last, partial block too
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
    stats.voiceEnd = m_voiceEnd;
    return stats;
}

void HoldTranscriber::measure(std::size_t to)
{
    // Relative energy per 100 ms block, as the live stream's voice detection:
    // the block's level between the quietest block heard (at most -60 dB)
    // and full scale.
    while (m_measured < to) {
        const std::size_t count = std::min(kBlock, to - m_measured);
        const float *block = m_audio.data() + (m_measured - m_first);
        m_quietestDb = std::min(m_quietestDb, StreamTranscriber::levelDb(block, count));
        const float energy =
            StreamTranscriber::relativeEnergy(block, count, std::min(m_quietestDb, kFloorCeilingDb));
        m_measured += count;
        if (energy > m_options.silenceThreshold) {
            m_voiceEnd = m_measured;
            // Voice after the pause being decoded: that decode is of no use.
            if (m_pauseEnd > 0 && m_voiceEnd > m_pauseEnd)
                m_pauseCancel.store(true);
        }
    }
}

bool HoldTranscriber::fullWindowReady() const
{
    return m_total >= samplesForFullWindow(m_seekFrame);
}

bool HoldTranscriber::pauseReady() const
{
    const std::size_t pause = std::size_t(m_options.pauseSeconds * kSampleRate);
    return m_voiceEnd > m_pauseEnd && m_voiceEnd > std::size_t(m_seekFrame) * (kSampleRate / 100)
        && m_measured >= m_voiceEnd + pause;
}

void HoldTranscriber::dropBefore(std::size_t sample)
{
    sample = std::min(sample, m_measured);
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
            if (step == Step::end && pause && pause->seekFrame == committed.seekFrame && m_voiceEnd <= pause->end) {
                // Nothing voiced after the pause: the audio differs from
                // what was decoded there only by trailing quiet.
                m_result = std::move(pause->progress.result);
                m_stats.pauseResultUsed = true;
                m_done = true;
                m_wake.notify_all();
                return;
            }
            audio = m_audio;
            first = m_first;
            if (step == Step::pause) {
                m_pauseEnd = m_total;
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
                    m_pauseEnd = 0;
                    pause.reset();
                }
                dropBefore(committed.firstNeededSample());
            } else if (step == Step::pause) {
                Pause decoded{committed, committed.seekFrame, first + audio.size()};
                m_engine->transcribeWindows(audio, first, true, options, decoded.progress, &m_pauseCancel);
                const std::size_t end = decoded.end;
                pause = std::move(decoded);
                std::lock_guard lock(m_mutex);
                ++m_stats.pauseDecodes;
                m_stats.pauseEnd = end;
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
