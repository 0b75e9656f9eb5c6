// Usage: wispel-stream-bench --model DIR --name NAME [--trials N] [--hold S] CLIP.wav
// The live stream as a dictation uses it, on one model, with the clip fed in
// real time as a microphone would deliver it (20 ms fragments):
//   first_text_s  time from speech onset (first sample above -34 dBFS) to the
//                 first report with visible text (median of the trials);
//   stop_ms       longest stop() while a pass is decoding;
//   slowdown      file transcription of the clip right after the stop, over
//                 the same transcription with no stream before it (medians).
// Prints one line: model=NAME first_text_s=X stop_ms=Y slowdown=Z; details go
// to standard error. Then the live text next to the final transcription of
// the same hold (see runFinalWhileLive), one line:
//   model=NAME live_pass_s=A live_pass_with_final_s=B live_slowdown_while_final=B/A
//   live_longest_wait_s=C preemptions=N final_after_end_s=D
// With --hold, a hold of S seconds follows (see runHold).

#include "HoldTranscriber.h"
#include "StreamTranscriber.h"
#include "WavReader.h"
#include "WhisperEngineAdapter.h"
#include "WhisperEngineStream.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kFragment = 320; // 20 ms

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Delivers the clip in real time, then silence, and notes when the onset
// sample went out.
class RealTimeSource : public engine::StreamAudioSource {
public:
    RealTimeSource(const std::vector<float> &clip, std::size_t onset) : m_clip(clip), m_onset(onset) {}
    ~RealTimeSource() override { stop(); }

    bool start(Sink sink) override
    {
        m_thread = std::thread([this, sink = std::move(sink)] {
            const std::vector<float> silence(kFragment, 0.0f);
            auto next = Clock::now();
            for (std::size_t at = 0; !m_stop; at += kFragment) {
                if (at < m_clip.size())
                    sink(m_clip.data() + at, std::min(kFragment, m_clip.size() - at));
                else
                    sink(silence.data(), kFragment);
                if (at <= m_onset && m_onset < at + kFragment) {
                    std::lock_guard lock(mutex);
                    onsetAt = Clock::now();
                }
                next += std::chrono::milliseconds(20);
                std::this_thread::sleep_until(next);
            }
        });
        return true;
    }
    void stop() override
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }

    std::mutex mutex;
    std::optional<Clock::time_point> onsetAt;

private:
    const std::vector<float> &m_clip;
    std::size_t m_onset;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Runs the stream on a thread of its own, as the service does; a failure is
// reported on standard error.
std::thread runOnThread(engine::StreamTranscriber &stream)
{
    return std::thread([&stream] {
        try {
            stream.run();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "stream failed: %s\n", e.what());
        }
    });
}

struct Trial {
    double firstText = -1;
    double stopMs = 0;
};

Trial runTrial(const std::shared_ptr<const engine::WhisperEngine> &engine, const std::vector<float> &clip,
               std::size_t onset)
{
    auto sourceOwned = std::make_unique<RealTimeSource>(clip, onset);
    RealTimeSource *source = sourceOwned.get();
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<Clock::time_point> firstText;
    int passes = 0;
    auto onState = [&](const engine::StreamState &, const engine::StreamState &s) {
        const bool visible = !s.confirmedSegments.empty() || !s.unconfirmedSegments.empty() ||
                             (!s.currentText.empty() && s.currentText != engine::StreamTranscriber::kWaitingText);
        std::lock_guard lock(mutex);
        if (visible && !firstText)
            firstText = Clock::now();
        passes = s.passes;
        changed.notify_all();
    };
    engine::StreamTranscriber stream(engine, std::move(sourceOwned),
                                     WhisperEngineStream::streamOptions(QStringLiteral("en"), false), onState);
    std::thread runner = runOnThread(stream);

    // Wait for the first text, then for a pass to end while the clip still
    // plays: the next pass starts at once, so 150 ms later it is decoding.
    Trial trial;
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return firstText.has_value(); });
        const int seen = passes;
        changed.wait_for(lock, std::chrono::seconds(60), [&] { return passes > seen; });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    const auto stopStart = Clock::now();
    stream.stop();
    trial.stopMs = seconds(Clock::now() - stopStart) * 1000.0;
    runner.join();

    std::lock_guard lock(source->mutex);
    if (firstText && source->onsetAt)
        trial.firstText = seconds(*firstText - *source->onsetAt);
    return trial;
}

// A long hold: the clip looped for `holdSeconds`, in real time. Prints to
// standard error the median pass time and decoded tail in the first and the
// last 30 s, and the longest tail: passes must not grow with the hold.
void runHold(const std::shared_ptr<const engine::WhisperEngine> &engine, const std::vector<float> &clip,
             double holdSeconds, const std::string &name)
{
    std::vector<float> looped;
    while (double(looped.size()) / 16000 < holdSeconds)
        looped.insert(looped.end(), clip.begin(), clip.end());
    struct Pass {
        double at, seconds, tail;
    };
    std::mutex mutex;
    std::vector<Pass> passes;
    std::optional<Clock::time_point> checked;
    int seen = 0;
    const auto start = Clock::now();
    auto onState = [&](const engine::StreamState &previous, const engine::StreamState &s) {
        std::lock_guard lock(mutex);
        const auto now = Clock::now();
        if (s.passes != seen) {
            seen = s.passes;
            if (checked)
                passes.push_back({seconds(now - start), seconds(now - *checked), s.lastPassSeconds});
        } else if (s.bufferSeconds != previous.bufferSeconds) {
            checked = now; // the voice check right before a pass
        }
    };
    engine::StreamTranscriber stream(engine, std::make_unique<RealTimeSource>(looped, 0),
                                     WhisperEngineStream::streamOptions(QStringLiteral("en"), false), onState);
    std::thread runner = runOnThread(stream);
    std::this_thread::sleep_for(std::chrono::duration<double>(holdSeconds));
    stream.stop();
    runner.join();

    std::lock_guard lock(mutex);
    auto summary = [&](double from, double to) {
        std::vector<double> time, tail;
        for (const Pass &p : passes)
            if (p.at >= from && p.at < to) {
                time.push_back(p.seconds);
                tail.push_back(p.tail);
            }
        return time.empty() ? std::make_pair(-1.0, -1.0) : std::make_pair(median(time), median(tail));
    };
    const auto first = summary(0, 30), last = summary(holdSeconds - 30, holdSeconds);
    double longest = 0;
    for (const Pass &p : passes)
        longest = std::max(longest, p.tail);
    std::fprintf(stderr,
                 "%s hold %.0f s: %zu passes; median pass %.3f s over %.1f s of tail in the first 30 s, %.3f s over "
                 "%.1f s in the last 30 s; longest tail %.1f s\n",
                 name.c_str(), holdSeconds, passes.size(), first.first, first.second, last.first, last.second, longest);
}

// Feeds the live stream and, for the clip's length only, a final
// transcription: a hold as the application runs it.
class TeeSource : public RealTimeSource {
public:
    TeeSource(const std::vector<float> &clip, engine::HoldTranscriber *hold)
        : RealTimeSource(clip, 0), m_size(clip.size()), m_hold(hold)
    {
    }
    bool start(Sink sink) override
    {
        return RealTimeSource::start([this, sink = std::move(sink)](const float *samples, std::size_t count) {
            sink(samples, count);
            if (m_hold && m_fed < m_size) {
                const std::size_t n = std::min(count, m_size - m_fed);
                m_hold->append(samples, n);
                m_fed += n;
                if (m_fed == m_size) {
                    std::lock_guard lock(mutex);
                    endAt = Clock::now();
                }
            }
        });
    }
    std::optional<Clock::time_point> endAt;

private:
    std::size_t m_size;
    std::size_t m_fed = 0;
    engine::HoldTranscriber *m_hold;
};

// The live stream over `seconds` of the clip looped (a long hold that ends
// in a pause), alone and next to the final transcription of the same audio
// sharing the CPU as the application shares it (the final work first). The
// live text slows while final windows decode: by how much is the ratio of
// the median time between passes, and the longest wait for a pass. The final
// text's time after the audio's end is what a release after the pause waits.
void runFinalWhileLive(const std::shared_ptr<const engine::WhisperEngine> &engine, const std::vector<float> &clip,
                       double seconds_, const std::string &name)
{
    std::vector<float> looped;
    while (double(looped.size()) / 16000 < seconds_)
        looped.insert(looped.end(), clip.begin(), clip.end());
    struct Outcome {
        double medianPass = -1, longestWait = 0, finalAfterEnd = -1;
        int preemptions = 0, committed = 0;
    };
    auto run = [&](bool withFinal) {
        auto priority = std::make_shared<engine::DecodePriority>();
        engine::HoldOptions holdOptions;
        holdOptions.decoding = WhisperEngineAdapter::fileDecodingOptions(QStringLiteral("en"), false);
        std::unique_ptr<engine::HoldTranscriber> hold;
        if (withFinal)
            hold = std::make_unique<engine::HoldTranscriber>(engine, holdOptions, priority);
        auto sourceOwned = std::make_unique<TeeSource>(looped, hold.get());
        TeeSource *source = sourceOwned.get();
        std::mutex mutex;
        std::vector<Clock::time_point> passes;
        int seen = 0;
        auto onState = [&](const engine::StreamState &, const engine::StreamState &s) {
            std::lock_guard lock(mutex);
            if (s.passes != seen) {
                seen = s.passes;
                passes.push_back(Clock::now());
            }
        };
        engine::StreamTranscriber stream(
            engine, std::move(sourceOwned),
            WhisperEngineStream::streamOptions(QStringLiteral("en"), false, withFinal ? priority : nullptr), onState);
        std::thread runner = runOnThread(stream);
        std::this_thread::sleep_for(std::chrono::duration<double>(double(looped.size()) / 16000 + 0.3));
        Outcome outcome;
        if (hold) {
            hold->finish();
            hold->result();
            std::lock_guard lock(source->mutex);
            if (source->endAt)
                outcome.finalAfterEnd = seconds(Clock::now() - *source->endAt);
            outcome.committed = hold->stats().committedWindows;
        }
        stream.stop();
        runner.join();
        outcome.preemptions = priority->preemptions();
        std::lock_guard lock(mutex);
        std::vector<double> gaps;
        for (std::size_t i = 1; i < passes.size(); ++i)
            gaps.push_back(seconds(passes[i] - passes[i - 1]));
        if (!gaps.empty()) {
            outcome.medianPass = median(gaps);
            outcome.longestWait = *std::max_element(gaps.begin(), gaps.end());
        }
        return outcome;
    };
    const Outcome alone = run(false);
    const Outcome shared = run(true);
    std::fprintf(stderr, "%s final while live: %d windows decoded during the hold\n", name.c_str(), shared.committed);
    std::printf("model=%s live_pass_s=%.3f live_pass_with_final_s=%.3f live_slowdown_while_final=%.2f "
                "live_longest_wait_s=%.2f (alone %.2f) preemptions=%d final_after_end_s=%.3f\n",
                name.c_str(), alone.medianPass, shared.medianPass,
                alone.medianPass > 0 ? shared.medianPass / alone.medianPass : -1.0, shared.longestWait,
                alone.longestWait, shared.preemptions, shared.finalAfterEnd);
    std::fflush(stdout);
}

double transcribeSeconds(const engine::WhisperEngine &engine, const std::vector<float> &clip)
{
    const auto start = Clock::now();
    engine.transcribe(clip, WhisperEngineAdapter::fileDecodingOptions(QStringLiteral("en"), false));
    return seconds(Clock::now() - start);
}

} // namespace

int main(int argc, char **argv)
{
    std::string model, name = "model", clipPath;
    int trials = 3;
    double hold = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--model" && i + 1 < argc)
            model = argv[++i];
        else if (a == "--name" && i + 1 < argc)
            name = argv[++i];
        else if (a == "--hold" && i + 1 < argc)
            hold = std::atof(argv[++i]);
        else if (a == "--trials" && i + 1 < argc)
            trials = std::max(1, std::atoi(argv[++i]));
        else
            clipPath = a;
    }
    if (model.empty() || clipPath.empty()) {
        std::fprintf(stderr, "usage: wispel-stream-bench --model DIR --name NAME [--trials N] [--hold S] CLIP.wav\n");
        return 2;
    }
    try {
        std::shared_ptr<const engine::WhisperEngine> engine = engine::WhisperEngine::load(model);
        const std::vector<float> clip = engine::readWav(clipPath);
        std::size_t onset = 0;
        while (onset < clip.size() && std::fabs(clip[onset]) < 0.02f)
            ++onset;
        transcribeSeconds(*engine, clip); // warm up

        std::vector<double> firstText, stopMs, plain, afterStream;
        for (int t = 0; t < trials; ++t) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            plain.push_back(transcribeSeconds(*engine, clip));
            const Trial trial = runTrial(engine, clip, onset);
            afterStream.push_back(transcribeSeconds(*engine, clip));
            if (trial.firstText >= 0)
                firstText.push_back(trial.firstText);
            stopMs.push_back(trial.stopMs);
            std::fprintf(stderr, "%s trial %d: first text %.3f s, stop %.1f ms, file %.3f s plain / %.3f s after\n",
                         name.c_str(), t + 1, trial.firstText, trial.stopMs, plain.back(), afterStream.back());
        }
        std::printf("model=%s first_text_s=%.2f stop_ms=%.0f slowdown=%.2f\n", name.c_str(),
                    firstText.empty() ? -1.0 : median(firstText), *std::max_element(stopMs.begin(), stopMs.end()),
                    median(afterStream) / median(plain));
        std::fflush(stdout);
        runFinalWhileLive(engine, clip, 45.0, name);
        if (hold > 30)
            runHold(engine, clip, hold, name);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "wispel-stream-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
