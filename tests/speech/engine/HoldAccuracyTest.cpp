// The final text of a hold, decoded while the audio arrives, against the
// file transcription of the same audio: equal on every clip, whether the
// result comes from the pause before the end, from decoding again after
// more speech, or from 30 s windows decoded before the end.

#include "EngineTestData.h"
#include "HoldTranscriber.h"
#include "WhisperEngine.h"

#include <chrono>
#include <cmath>
#include <thread>

using namespace enginetest;

namespace {

constexpr std::size_t kRate = 16000;
constexpr std::size_t kFragment = kRate / 50; // 20 ms, as the capture delivers

std::vector<float> silence(double seconds) { return std::vector<float>(std::size_t(seconds * kRate), 0.0f); }

std::vector<float> joined(std::initializer_list<std::vector<float>> parts)
{
    std::vector<float> out;
    for (const auto &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The clip cut 50 ms after its last loud sample: released as the phrase
// ends, with no quiet to count as a pause.
std::vector<float> endingInSpeech(std::vector<float> samples)
{
    std::size_t last = samples.size();
    while (last > 0 && std::fabs(samples[last - 1]) < 0.02f)
        --last;
    samples.resize(std::min(samples.size(), last + kRate / 20));
    return samples;
}

void feed(engine::HoldTranscriber &hold, const std::vector<float> &samples)
{
    for (std::size_t i = 0; i < samples.size(); i += kFragment)
        hold.append(samples.data() + i, std::min(kFragment, samples.size() - i));
}

// Waits for a condition of the transcriber's own making; generous, and
// only a safety net.
template <typename Done>
bool waitFor(Done done)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

struct Case {
    std::string name;
    // Fed one after another; after each but the last, the decode of what was
    // fed so far (the speech has paused) is awaited.
    std::vector<std::vector<float>> parts;
    bool pauseResultExpected;
};

class HoldAccuracy : public ::testing::TestWithParam<std::string> {
protected:
    void check(const engine::WhisperEngine &eng, const std::shared_ptr<const engine::WhisperEngine> &shared,
               const Case &c)
    {
        SCOPED_TRACE(c.name);
        std::vector<float> all;
        for (const auto &p : c.parts)
            all.insert(all.end(), p.begin(), p.end());
        // The application's file transcription, which leaves out the quiet
        // after the voice but 0.2 s.
        engine::DecodingOptions options;
        options.keepAfterVoice = 0.2;
        const std::string file = eng.transcribe(all, options).text();

        engine::HoldOptions holdOptions;
        holdOptions.decoding = options;
        engine::HoldTranscriber hold(shared, holdOptions);
        for (std::size_t i = 0; i < c.parts.size(); ++i) {
            feed(hold, c.parts[i]);
            // Each part but the last ends in a pause: let the decode of what
            // was fed so far finish first, as when the user pauses before
            // going on or letting go.
            if (i + 1 < c.parts.size()) {
                ASSERT_TRUE(waitFor([&] {
                    const auto stats = hold.stats();
                    return stats.pauseDecodes > 0 && stats.pauseVoiceEnd == stats.voiceEnd;
                }));
            }
        }
        hold.finish();
        const std::string final = hold.result().text();
        EXPECT_EQ(final, file);
        EXPECT_EQ(hold.stats().pauseResultUsed, c.pauseResultExpected);
        EXPECT_FALSE(file.empty());
        std::printf("%s: \"%s\"%s\n", c.name.c_str(), final.c_str(),
                    hold.stats().pauseResultUsed ? " (from the pause)" : "");
    }
};

} // namespace

TEST_P(HoldAccuracy, FinalTextEqualsTheFileTranscription)
{
    const std::string model = GetParam();
    const auto dir = clipsFolder();
    std::shared_ptr<const engine::WhisperEngine> shared = engine::WhisperEngine::load(modelFolder(model), 2);
    const engine::WhisperEngine &eng = *shared;
    auto clip = [&](const std::string &name) { return engine::readWav(dir / (name + ".wav")); };

    std::vector<Case> cases;
    // Lead-in silence as push-to-talk records it, and a pause before the
    // release: the result decoded 0.3 s into the pause is the final text,
    // though the file holds 0.5 s more of quiet.
    // (base is slower: fewer clips.)
    const bool tiny = model == "tiny.en";
    const std::vector<std::string> phrases =
        tiny ? std::vector<std::string>{"meeting", "numbers", "Front_Center"} : std::vector<std::string>{"question"};
    const std::vector<double> leads = tiny ? std::vector<double>{0.0, 1.0, 3.0} : std::vector<double>{0.0, 3.0};
    for (const std::string &name : phrases)
        for (double lead : leads)
            cases.push_back({name + " after " + std::to_string(int(lead)) + " s, pause",
                             {joined({silence(lead), clip(name), silence(0.3)}), silence(0.5)}, true});
    // Released as the phrase ends: the last window is decoded at the end.
    if (tiny)
        cases.push_back({"groceries after 1 s, no pause", {joined({silence(1.0), endingInSpeech(clip("groceries"))})}, false});
    // Speech after a pause: decoded again from the last window's start.
    cases.push_back({"weather, pause, fox",
                     {joined({silence(1.0), clip("weather"), silence(0.8)}), endingInSpeech(clip("fox"))}, false});
    if (tiny) {
        // Longer than a window: the first 30 s are decoded before the end.
        cases.push_back({"long, pause", {joined({silence(1.0), clip("long"), silence(0.3)}), silence(0.5)}, true});
    }
    for (const Case &c : cases)
        check(eng, shared, c);
}

INSTANTIATE_TEST_SUITE_P(Models, HoldAccuracy, ::testing::Values("tiny.en", "base"),
                         [](const auto &info) { return info.param == "tiny.en" ? std::string("tinyEn") : info.param; });

// A window decoded early must be the window the finished input gives: the
// same frames, normalised over the window alone.
TEST(HoldWindows, WholeWindowsDecodedWhileTheInputGrowsMatchTheFinishedInput)
{
    const auto dir = clipsFolder();
    const auto eng = engine::WhisperEngine::load(modelFolder("tiny.en"), 2);
    const auto samples = engine::readWav(dir / "long.wav");
    ASSERT_GT(samples.size(), engine::samplesForFullWindow(0) + kRate);

    const engine::DecodingOptions options;
    engine::TranscriptionProgress early;
    // Only the first window's audio and a little more: one window, no end.
    const std::size_t part = engine::samplesForFullWindow(0) + kRate / 2;
    eng->transcribeWindows(std::span(samples).first(part), 0, false, options, early);
    ASSERT_GT(early.seekFrame, 0);
    ASSERT_FALSE(early.result.segments.empty());
    // Then the rest, from the first sample the next window reads.
    const std::size_t first = early.firstNeededSample();
    eng->transcribeWindows(std::span(samples).subspan(first), first, true, options, early);
    EXPECT_EQ(early.result.text(), eng->transcribe(samples, options).text());
}
