#include "StreamTranscriber.h"

#include "cpu/ParallelFor.h"

#include <algorithm>
#include <cmath>

namespace engine {

namespace {

constexpr int kSampleRate = 16000;
constexpr std::size_t kEnergyBlock = kSampleRate / 10; // 100 ms
// Below this a block counts as silence whatever the microphone's own floor.
constexpr float kFloorCeilingDb = -60.0f;
constexpr float kLowestDb = -100.0f;
// A tail shorter than this holds no word worth a pass.
constexpr std::size_t kMinTailSamples = kSampleRate / 10;
// One decoding window, less the frame the log-mel front end drops.
constexpr double kMaxPassSeconds = 29.5;

std::size_t toSample(double seconds) { return seconds <= 0 ? 0 : std::size_t(std::llround(seconds * kSampleRate)); }

float blockLevelDb(const float *samples, std::size_t count)
{
    if (count == 0)
        return kLowestDb;
    double sum = 0;
    for (std::size_t i = 0; i < count; ++i)
        sum += double(samples[i]) * samples[i];
    const double rms = std::sqrt(sum / double(count));
    return std::max(kLowestDb, float(20.0 * std::log10(rms + 1e-12)));
}

std::string trimmed(const std::string &text)
{
    const auto b = text.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    const auto e = text.find_last_not_of(" \t\r\n");
    return text.substr(b, e - b + 1);
}

} // namespace

StreamTranscriber::StreamTranscriber(std::shared_ptr<const WhisperEngine> engine,
                                     std::unique_ptr<StreamAudioSource> source, StreamOptions options,
                                     StateCallback onState)
    : m_engine(std::move(engine))
    , m_source(std::move(source))
    , m_options(std::move(options))
    , m_onState(std::move(onState))
{
}

StreamTranscriber::~StreamTranscriber() { stop(); }

float StreamTranscriber::levelDb(const float *samples, std::size_t count) { return blockLevelDb(samples, count); }

float StreamTranscriber::relativeEnergy(const float *samples, std::size_t count, float floorDb)
{
    const float db = blockLevelDb(samples, count);
    if (floorDb >= 0.0f)
        return db >= 0.0f ? 1.0f : 0.0f;
    return std::clamp((db - floorDb) / (0.0f - floorDb), 0.0f, 1.0f);
}

StreamState StreamTranscriber::state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

void StreamTranscriber::publish(const std::function<void(StreamState &)> &change)
{
    StreamState previous, current;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopping)
            return; // nobody listens after a stop
        previous = m_state;
        change(m_state);
        current = m_state;
    }
    if (m_onState)
        m_onState(previous, current);
}

void StreamTranscriber::append(const float *samples, std::size_t count)
{
    std::lock_guard lock(m_mutex);
    if (m_stopping)
        return;
    m_audio.insert(m_audio.end(), samples, samples + count);
    if (m_audioFirst + m_audio.size() >= m_processed + toSample(m_options.passStepSeconds))
        m_wake.notify_all();
}

void StreamTranscriber::run()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_started)
            throw EngineError(EngineError::Kind::invalidOptions, {}, "the stream has already run");
        m_started = true;
        if (m_stopping)
            return;
        m_running = true;
    }
    // Whatever happens below, stop() must learn that run() has let go.
    struct Finish {
        StreamTranscriber *self;
        ~Finish()
        {
            self->m_source->stop();
            std::lock_guard lock(self->m_mutex);
            self->m_running = false;
            self->m_wake.notify_all();
        }
    } finish{this};

    publish([](StreamState &s) {
        s.isRecording = true;
        s.currentText = kWaitingText;
    });
    if (!m_source->start([this](const float *samples, std::size_t count) { append(samples, count); }))
        throw EngineError(EngineError::Kind::captureFailed, {}, "the microphone could not be opened");
    try {
        loop();
    } catch (const EngineError &error) {
        std::lock_guard lock(m_mutex);
        if (error.kind == EngineError::Kind::cancelled && m_stopping)
            return;
        throw;
    }
}

void StreamTranscriber::stop()
{
    std::unique_lock lock(m_mutex);
    m_stopping = true;
    m_cancel.store(true);
    m_passCancel.store(true);
    m_wake.notify_all();
    if (m_options.priority) {
        lock.unlock();
        m_options.priority->wake(); // a pass waiting for its turn gives up
        lock.lock();
    }
    m_wake.wait(lock, [this] { return !m_running; });
}

bool StreamTranscriber::voiceIn(std::size_t from, std::size_t to)
{
    // Measure the whole 100 ms blocks not measured yet.
    std::vector<float> fresh;
    {
        std::lock_guard lock(m_mutex);
        const std::size_t whole = m_energyMeasured + (to - m_energyMeasured) / kEnergyBlock * kEnergyBlock;
        fresh.assign(m_audio.begin() + std::ptrdiff_t(m_energyMeasured - m_audioFirst),
                     m_audio.begin() + std::ptrdiff_t(whole - m_audioFirst));
        m_energyMeasured = whole;
    }
    for (std::size_t b = 0; b * kEnergyBlock < fresh.size(); ++b)
        m_quietestDb = std::min(m_quietestDb, blockLevelDb(fresh.data() + b * kEnergyBlock, kEnergyBlock));
    const float floorDb = std::min(m_quietestDb, kFloorCeilingDb);
    for (std::size_t b = 0; b * kEnergyBlock < fresh.size(); ++b)
        m_energies.push_back(relativeEnergy(fresh.data() + b * kEnergyBlock, kEnergyBlock, floorDb));

    const std::size_t fromBlock = from / kEnergyBlock;
    bool voice = false;
    for (std::size_t b = fromBlock; b < m_energies.size(); ++b)
        voice = voice || m_energies[b] > m_options.silenceThreshold;
    const float last = m_energies.empty() ? 0.0f : m_energies.back();
    const double seconds = double(to) / kSampleRate;
    publish([last, seconds](StreamState &s) {
        s.lastEnergy = last;
        s.bufferSeconds = seconds;
    });
    return voice;
}

void StreamTranscriber::loop()
{
    const std::size_t step = std::max<std::size_t>(1, toSample(m_options.passStepSeconds));
    // A pass cancelled by urgent work runs again as soon as it may, without
    // waiting for new audio or new voice.
    bool preempted = false;
    for (;;) {
        std::size_t end = 0;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [&] {
                return m_stopping || preempted || m_audioFirst + m_audio.size() >= m_processed + step;
            });
            if (m_stopping)
                return;
            end = m_audioFirst + m_audio.size();
        }
        const bool voice = voiceIn(m_processed, end) || preempted;
        m_processed = end;
        if (m_options.useVoiceActivityDetection && !voice) {
            // Nothing new was said: the previous pass still holds.
            const double seconds = double(end) / kSampleRate;
            publish([seconds](StreamState &s) { s.decodedSeconds = seconds; });
            continue;
        }
        preempted = false;
        if (end >= m_confirmedEnd + kMinTailSamples) {
            preempted = !passWhenFree(end);
        } else {
            const double seconds = double(end) / kSampleRate;
            publish([seconds](StreamState &s) { s.decodedSeconds = seconds; });
        }
        dropBefore(std::min(m_confirmedEnd, m_energyMeasured));
    }
}

bool StreamTranscriber::passWhenFree(std::size_t end)
{
    DecodePriority *priority = m_options.priority.get();
    if (!priority) {
        pass(end);
        return true;
    }
    const auto stopping = [this] {
        std::lock_guard lock(m_mutex);
        return m_stopping;
    };
    if (!priority->enterPass(&m_passCancel, stopping))
        return true; // stopping: the loop ends
    struct Leave {
        DecodePriority *priority;
        std::atomic<bool> *cancel;
        ~Leave() { priority->leavePass(cancel); }
    } leave{priority, &m_passCancel};
    if (stopping())
        return true;
    try {
        pass(end);
    } catch (const EngineError &error) {
        if (error.kind != EngineError::Kind::cancelled || stopping())
            throw;
        return false;
    }
    return true;
}

void StreamTranscriber::dropBefore(std::size_t sample)
{
    std::lock_guard lock(m_mutex);
    if (sample <= m_audioFirst)
        return;
    const std::size_t count = std::min(sample - m_audioFirst, m_audio.size());
    m_audio.erase(m_audio.begin(), m_audio.begin() + std::ptrdiff_t(count));
    m_audioFirst += count;
}

void StreamTranscriber::pass(std::size_t end)
{
    std::vector<float> tail;
    std::string previousTail;
    // Audio that arrived during a slow pass may push the tail past the bound:
    // never decode more than one window.
    const std::size_t window = toSample(kMaxPassSeconds);
    if (end - m_confirmedEnd > window)
        m_confirmedEnd = end - window;
    std::vector<Segment> previousSegments;
    {
        std::lock_guard lock(m_mutex);
        tail.assign(m_audio.begin() + std::ptrdiff_t(m_confirmedEnd - m_audioFirst),
                    m_audio.begin() + std::ptrdiff_t(end - m_audioFirst));
        previousSegments = m_state.unconfirmedSegments;
        for (const Segment &s : previousSegments)
            previousTail += s.text;
    }
    const std::size_t shownLength = trimmed(previousTail).size();

    DecodingOptions options = m_options.decoding;
    options.compressionCheckWindow = m_options.compressionCheckWindow;
    options.fitWindowToAudio = m_options.fitWindowToAudio;
    // A tail is no whole recording: its quiet is the pass's business.
    options.keepAfterVoice.reset();
    // A pass that loops stops at the loop, and never samples more tokens
    // than its audio can hold.
    options.stopAtRepetition = true;
    options.sampleLength = std::min(options.sampleLength, passTokenLimit(double(tail.size()) / kSampleRate));
    // The text of the window in progress replaces the previous pass's tail
    // once it has grown as long, so the visible text never shrinks mid-pass.
    options.progress = [this, shownLength](const std::string &text) {
        std::string now = trimmed(text);
        if (now.empty() || now.size() < shownLength)
            return;
        publish([&now](StreamState &s) {
            s.unconfirmedSegments.clear();
            s.currentText = now;
        });
    };

    TranscriptionResult result;
    {
        cpu::ThreadLimit limit(m_options.threads);
        result = m_engine->transcribe(tail, options, &m_passCancel);
    }

    const double decoded = double(end) / kSampleRate, passSeconds = double(tail.size()) / kSampleRate;
    const std::optional<float> threshold = options.compressionRatioThreshold;
    if (threshold && std::any_of(result.segments.begin(), result.segments.end(),
                                 [&](const Segment &s) { return s.compressionRatio > *threshold; })) {
        keepPreviousText(end, std::move(previousSegments), decoded, passSeconds);
        return;
    }

    const double offset = double(m_confirmedEnd) / kSampleRate;
    std::vector<Segment> segments = std::move(result.segments);
    for (Segment &s : segments) {
        s.start += offset;
        s.end += offset;
    }
    const std::size_t keep = std::size_t(std::max(0, m_options.requiredSegmentsForConfirmation));
    std::size_t split = segments.size() > keep ? segments.size() - keep : 0;
    // Bound the next pass: past maxTailSeconds, settle all but the last segment.
    const std::size_t maxTail = toSample(m_options.maxTailSeconds);
    auto tailAfter = [&](std::size_t n) {
        return n == 0 ? end - m_confirmedEnd : end - std::clamp(toSample(segments[n - 1].end), m_confirmedEnd, end);
    };
    while (split + 1 < segments.size() && tailAfter(split) > maxTail)
        ++split;
    std::vector<Segment> confirmed(std::make_move_iterator(segments.begin()),
                                   std::make_move_iterator(segments.begin() + std::ptrdiff_t(split)));
    segments.erase(segments.begin(), segments.begin() + std::ptrdiff_t(split));
    if (!confirmed.empty())
        m_confirmedEnd = std::clamp(toSample(confirmed.back().end), m_confirmedEnd, end);
    if (end - m_confirmedEnd > maxTail) {
        // Still too long: the audio before the remaining segment holds no
        // words (or none at all were found), so the next pass starts later.
        const std::size_t start = segments.empty() ? end - maxTail / 2 : toSample(segments.front().start);
        m_confirmedEnd = std::clamp(start, m_confirmedEnd, end);
        if (end - m_confirmedEnd > maxTail)
            m_confirmedEnd = end - maxTail; // one segment longer than the bound: cut it
    }

    publish([&](StreamState &s) {
        s.decodedSeconds = decoded;
        s.lastPassSeconds = passSeconds;
        ++s.passes;
        for (Segment &c : confirmed)
            s.confirmedSegments.push_back(std::move(c));
        s.unconfirmedSegments = std::move(segments);
        s.currentText = s.confirmedSegments.empty() && s.unconfirmedSegments.empty() ? kWaitingText : "";
    });
}

void StreamTranscriber::keepPreviousText(std::size_t end, std::vector<Segment> previous, double decoded,
                                         double passSeconds)
{
    // Even after every fallback the pass's text repeats itself: it shows
    // nothing, and the previous pass's text stays as it was. A tail grown
    // past its bound settles that text, so the next pass starts after it.
    std::vector<Segment> settled;
    if (end - m_confirmedEnd > toSample(m_options.maxTailSeconds)) {
        if (previous.empty()) {
            m_confirmedEnd = end - toSample(m_options.maxTailSeconds) / 2;
        } else {
            m_confirmedEnd = std::clamp(toSample(previous.back().end), m_confirmedEnd, end);
            settled = std::move(previous);
            previous.clear();
        }
    }
    publish([&](StreamState &s) {
        s.decodedSeconds = decoded;
        s.lastPassSeconds = passSeconds;
        ++s.passes;
        for (Segment &c : settled)
            s.confirmedSegments.push_back(std::move(c));
        s.unconfirmedSegments = std::move(previous);
        s.currentText = s.confirmedSegments.empty() && s.unconfirmedSegments.empty() ? kWaitingText : "";
    });
}

int StreamTranscriber::passTokenLimit(double seconds)
{
    // Speech runs at two to four tokens a second, timestamps included.
    constexpr double kTokensPerSecond = 6.0;
    constexpr int kTokensPerPass = 12;
    return kTokensPerPass + int(std::ceil(std::max(0.0, seconds) * kTokensPerSecond));
}

} // namespace engine
