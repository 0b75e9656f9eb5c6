// The engine's live stream on a real model (tiny.en), fed from memory instead
// of a microphone: speech settles into the file transcription's words, passes
// stay bounded on long audio, silence runs no pass, a stop cancels the pass in
// flight, and a microphone that cannot start fails the stream.

#include "EngineTestData.h"
#include "StreamTranscriber.h"

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace enginetest;
using engine::EngineError;
using engine::StreamState;
using engine::StreamTranscriber;

namespace {

constexpr std::size_t kBlock = 1600; // 100 ms at 16 kHz

// A microphone fed from memory: the samples in 100 ms blocks at `speed` times
// real time, then silence in real time until stopped.
class FeedSource : public engine::StreamAudioSource {
public:
    FeedSource(std::vector<float> samples, double speed, bool canStart = true)
        : m_samples(std::move(samples)), m_speed(speed), m_canStart(canStart)
    {
    }
    ~FeedSource() override { stop(); }

    bool start(Sink sink) override
    {
        if (!m_canStart)
            return false;
        m_thread = std::thread([this, sink = std::move(sink)] {
            const std::vector<float> silence(kBlock, 0.0f);
            auto next = std::chrono::steady_clock::now();
            for (std::size_t at = 0; !m_stop; at += kBlock) {
                const bool speaking = at < m_samples.size();
                if (speaking)
                    sink(m_samples.data() + at, std::min(kBlock, m_samples.size() - at));
                else
                    sink(silence.data(), kBlock);
                next += std::chrono::microseconds(speaking ? std::int64_t(100000 / m_speed) : 100000);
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

private:
    std::vector<float> m_samples;
    double m_speed;
    bool m_canStart;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// Every state the stream reports, and a way to wait for one.
struct StateLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<StreamState> states;

    StreamTranscriber::StateCallback callback()
    {
        return [this](const StreamState &, const StreamState &current) {
            std::lock_guard lock(mutex);
            states.push_back(current);
            changed.notify_all();
        };
    }

    bool waitFor(const std::function<bool(const StreamState &)> &done, int seconds)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(seconds),
                                [&] { return !states.empty() && done(states.back()); });
    }
};

// A microphone fed from memory in lockstep with the stream: each chunk of
// `chunkSeconds` arrives in one piece once everything before it has been
// decoded, so the passes, and what they settle, do not depend on how fast
// this machine decodes. The samples are padded with silence to whole chunks.
class LockstepSource : public engine::StreamAudioSource {
public:
    LockstepSource(std::vector<float> samples, double chunkSeconds, StateLog &log)
        : m_samples(std::move(samples)), m_chunk(std::size_t(chunkSeconds * 16000)), m_log(log)
    {
        m_samples.resize((m_samples.size() + m_chunk - 1) / m_chunk * m_chunk, 0.0f);
    }
    ~LockstepSource() override { stop(); }

    bool start(Sink sink) override
    {
        m_thread = std::thread([this, sink = std::move(sink)] {
            for (std::size_t at = 0; at < m_samples.size(); at += m_chunk) {
                sink(m_samples.data() + at, m_chunk);
                const double delivered = double(at + m_chunk) / 16000;
                std::unique_lock lock(m_log.mutex);
                m_log.changed.wait(lock, [&] {
                    return m_stop || (!m_log.states.empty() && m_log.states.back().decodedSeconds >= delivered);
                });
                if (m_stop)
                    return;
            }
        });
        return true;
    }

    void stop() override
    {
        {
            std::lock_guard lock(m_log.mutex);
            m_stop = true;
            m_log.changed.notify_all();
        }
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::vector<float> m_samples;
    std::size_t m_chunk;
    StateLog &m_log;
    bool m_stop = false; // guarded by the log's mutex
    std::thread m_thread;
};

// Runs a stream on its own thread, as the service does.
struct Runner {
    explicit Runner(StreamTranscriber &s) : stream(s) {}
    StreamTranscriber &stream;
    std::optional<EngineError> error;
    bool returned = false;
    std::thread thread{[this] {
        try {
            stream.run();
        } catch (const EngineError &e) {
            error = e;
        }
        returned = true;
    }};
    // Stops the stream and waits for run() to return.
    void finish()
    {
        stream.stop();
        if (thread.joinable())
            thread.join();
    }
    ~Runner() { finish(); }
};

std::shared_ptr<const engine::WhisperEngine> tinyEn()
{
    static std::shared_ptr<const engine::WhisperEngine> loaded = engine::WhisperEngine::load(modelFolder("tiny.en"));
    return loaded;
}

engine::StreamOptions streamOptions()
{
    engine::StreamOptions options;
    options.decoding.language = "en";
    return options;
}

std::string joined(const std::vector<engine::Segment> &segments)
{
    std::string out;
    for (const auto &s : segments)
        out += s.text + " ";
    return out;
}

} // namespace

TEST(StreamTranscriber, SpeechSettlesIntoTheFileTranscriptionWithBoundedPasses)
{
    // Over 30 s of speech in five sentences, 1.5 s arriving during each pass
    // as on a machine that decodes slower than speech comes in, so the tail
    // grows faster than passes settle it.
    const auto samples = engine::readWav(clipsFolder() / "long.wav");
    const double seconds = double(samples.size()) / 16000;
    const auto file = tinyEn()->transcribe(samples, streamOptions().decoding);
    engine::StreamOptions options = streamOptions();
    options.threads = 2;

    StateLog log;
    StreamTranscriber stream(tinyEn(), std::make_unique<LockstepSource>(samples, 1.5, log), options, log.callback());
    {
        Runner runner(stream);
        ASSERT_TRUE(log.waitFor([&](const StreamState &s) { return s.decodedSeconds >= seconds; }, 600));
        runner.finish();
        EXPECT_TRUE(runner.returned);
        EXPECT_FALSE(runner.error) << runner.error->what();
    }

    const StreamState last = log.states.back();
    ASSERT_FALSE(last.confirmedSegments.empty());
    EXPECT_LE(last.unconfirmedSegments.size(), 2u);
    EXPECT_EQ(last.currentText, "");
    // The settled words are the file transcription's first words, and what
    // is still open continues them to the end.
    const auto fileWords = words(file.text());
    const auto confirmedWords = words(joined(last.confirmedSegments));
    ASSERT_LE(confirmedWords.size(), fileWords.size());
    const std::vector<std::string> prefix(fileWords.begin(), fileWords.begin() + std::ptrdiff_t(confirmedWords.size()));
    EXPECT_LE(wordErrors(prefix, confirmedWords), prefix.size() / 10) << joined(last.confirmedSegments) << "\nvs\n"
                                                                       << file.text();
    const auto allWords = words(joined(last.confirmedSegments) + joined(last.unconfirmedSegments));
    EXPECT_LE(wordErrors(fileWords, allWords), fileWords.size() / 8) << joined(last.confirmedSegments)
                                                                     << joined(last.unconfirmedSegments) << "\nvs\n"
                                                                     << file.text();

    double confirmedEnd = 0;
    for (const StreamState &s : log.states) {
        // No pass ever decodes more than one window, and settled segments
        // only grow, in order.
        EXPECT_LE(s.lastPassSeconds, 29.5);
        for (const auto &c : s.confirmedSegments)
            EXPECT_EQ(c.text.find("<|"), std::string::npos);
        if (!s.confirmedSegments.empty()) {
            EXPECT_GE(s.confirmedSegments.back().end, confirmedEnd);
            confirmedEnd = s.confirmedSegments.back().end;
        }
    }
    EXPECT_GT(confirmedEnd, seconds - 29.5);
}

// Whether `text` holds a run of words said three times over, as a decoder
// stuck in a loop writes them ("friend friend friend", "the law. The law.
// The law."); letter case and punctuation do not count.
static bool loops(const std::string &text)
{
    std::vector<std::string> w;
    for (std::string word : words(text)) {
        std::string plain;
        for (char c : word)
            if (std::isalnum(static_cast<unsigned char>(c)))
                plain += char(std::tolower(static_cast<unsigned char>(c)));
        if (!plain.empty())
            w.push_back(plain);
    }
    for (std::size_t n = 1; n <= 8; ++n)
        for (std::size_t i = 0; i + 3 * n <= w.size(); ++i)
            if (std::equal(w.begin() + std::ptrdiff_t(i), w.begin() + std::ptrdiff_t(i + n), w.begin() + std::ptrdiff_t(i + n)) &&
                std::equal(w.begin() + std::ptrdiff_t(i), w.begin() + std::ptrdiff_t(i + n), w.begin() + std::ptrdiff_t(i + 2 * n)))
                return true;
    return false;
}

// The first fractions of a second of a hold are where the model loops: on
// "Front center" it writes "friend friend friend ..." and "front, front,
// front, ..." for the first passes. No report may show such a loop, nor more
// words than its audio can hold, and the speech still comes through.
TEST(StreamTranscriber, LiveTextNeverShowsALoop)
{
    for (const char *clip : {"Front_Center", "fox"}) {
        SCOPED_TRACE(clip);
        const auto samples = engine::readWav(clipsFolder() / (std::string(clip) + ".wav"));
        const double seconds = double(samples.size()) / 16000;
        StateLog log;
        StreamTranscriber stream(tinyEn(), std::make_unique<LockstepSource>(samples, 0.3, log), streamOptions(),
                                 log.callback());
        {
            Runner runner(stream);
            ASSERT_TRUE(log.waitFor([&](const StreamState &s) { return s.decodedSeconds >= seconds; }, 600));
            runner.finish();
            EXPECT_FALSE(runner.error) << runner.error->what();
        }
        for (const StreamState &s : log.states) {
            const std::string shown = joined(s.confirmedSegments) + joined(s.unconfirmedSegments) + s.currentText;
            EXPECT_FALSE(loops(shown)) << shown;
            EXPECT_LE(words(shown).size(), std::size_t(4 + 4 * s.bufferSeconds)) << shown;
        }
        const StreamState &last = log.states.back();
        const auto heard = words(joined(last.confirmedSegments) + joined(last.unconfirmedSegments));
        EXPECT_GE(heard.size(), 2u);
    }
}

TEST(StreamTranscriber, SilenceWaitsForSpeechWithoutDecoding)
{
    StateLog log;
    StreamTranscriber stream(tinyEn(), std::make_unique<FeedSource>(std::vector<float>(32000, 0.0f), 4.0),
                             streamOptions(), log.callback());
    Runner runner(stream);
    ASSERT_TRUE(log.waitFor([](const StreamState &s) { return s.decodedSeconds >= 2.0; }, 60));
    runner.finish();
    std::lock_guard lock(log.mutex);
    for (const StreamState &s : log.states) {
        EXPECT_TRUE(s.isRecording);
        EXPECT_EQ(s.currentText, StreamTranscriber::kWaitingText);
        EXPECT_TRUE(s.confirmedSegments.empty());
        EXPECT_TRUE(s.unconfirmedSegments.empty());
        EXPECT_EQ(s.passes, 0);
        EXPECT_EQ(s.lastEnergy, 0.0f);
    }
}

TEST(StreamTranscriber, StopCancelsThePassInFlight)
{
    const auto samples = engine::readWav(clipsFolder() / "meeting.wav");
    std::mutex mutex;
    std::condition_variable changed;
    bool decoding = false, stopping = false, stopReturned = false;
    int passes = 0, afterStop = 0;
    // The first text of a pass that has not finished yet holds the pass
    // until the test has begun to stop the stream.
    auto onState = [&](const StreamState &, const StreamState &s) {
        std::unique_lock lock(mutex);
        passes = s.passes;
        afterStop += stopReturned ? 1 : 0;
        if (!decoding && s.passes == 0 && !s.currentText.empty() && s.currentText != StreamTranscriber::kWaitingText) {
            decoding = true;
            changed.notify_all();
            changed.wait(lock, [&] { return stopping; });
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // stop() raises the cancel flag meanwhile
        }
    };
    StreamTranscriber stream(tinyEn(), std::make_unique<FeedSource>(samples, 10.0), streamOptions(), onState);
    Runner runner(stream);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(120), [&] { return decoding; }));
        stopping = true;
        changed.notify_all();
    }
    stream.stop();
    {
        std::lock_guard lock(mutex);
        stopReturned = true;
    }
    runner.finish();
    EXPECT_TRUE(runner.returned);
    EXPECT_FALSE(runner.error) << runner.error->what(); // a stop is no failure
    std::lock_guard lock(mutex);
    EXPECT_EQ(afterStop, 0);
    EXPECT_EQ(passes, 0); // the pass never finished
    EXPECT_EQ(stream.state().passes, 0);
}

TEST(StreamTranscriber, MicrophoneThatCannotStartFailsTheStream)
{
    StateLog log;
    StreamTranscriber stream(tinyEn(), std::make_unique<FeedSource>(std::vector<float>{}, 1.0, false),
                             streamOptions(), log.callback());
    try {
        stream.run();
        ADD_FAILURE() << "run() returned";
    } catch (const EngineError &error) {
        EXPECT_EQ(error.kind, EngineError::Kind::captureFailed);
    }
    stream.stop();
}

TEST(StreamTranscriber, RelativeEnergyPlacesTheLevelBetweenFloorAndFullScale)
{
    struct Case {
        float amplitude; // of a square wave: its RMS equals the amplitude
        float floorDb;
        float expected;
    } cases[] = {
        {0.0f, -60.0f, 0.0f},        // digital silence
        {1.0f, -60.0f, 1.0f},        // full scale
        {0.0316228f, -60.0f, 0.5f},  // -30 dB, halfway
        {0.001f, -60.0f, 0.0f},      // at the floor
        {0.0001f, -60.0f, 0.0f},     // below it
        {0.01f, -100.0f, 0.6f},      // -40 dB over a deeper floor
    };
    for (const Case &c : cases) {
        std::vector<float> block(1600);
        for (std::size_t i = 0; i < block.size(); ++i)
            block[i] = i % 2 ? c.amplitude : -c.amplitude;
        EXPECT_NEAR(StreamTranscriber::relativeEnergy(block.data(), block.size(), c.floorDb), c.expected, 0.01)
            << c.amplitude << " over " << c.floorDb;
    }
}
