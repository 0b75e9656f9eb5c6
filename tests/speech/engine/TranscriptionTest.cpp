// Real transcriptions with the application's decoding options: the words come
// out, long audio is followed to the end, silence gives nothing, foreign
// speech is detected and translated, and a running call can be cancelled.

#include "EngineTestData.h"
#include "WhisperEngine.h"

#include <thread>

using namespace enginetest;
using engine::EngineError;

namespace {

bool containsWords(const std::string &text, std::initializer_list<const char *> expected)
{
    const auto got = words(text);
    for (const char *w : expected)
        if (std::find(got.begin(), got.end(), w) == got.end())
            return false;
    return true;
}

} // namespace

TEST(EngineTranscription, TinyEnHearsRecordingsAndFollowsLongAudio)
{
    const auto eng = engine::WhisperEngine::load(modelFolder("tiny.en"));
    const auto dir = clipsFolder();
    const engine::DecodingOptions options; // the application's defaults

    // The 48 kHz recording as shipped, resampled by the reader.
    const auto center = eng->transcribe(engine::readWav("/usr/share/sounds/alsa/Front_Center.wav"), options);
    EXPECT_TRUE(containsWords(center.text(), {"front", "center"})) << center.text();
    EXPECT_EQ(center.language, "en");

    const auto fox = eng->transcribe(engine::readWav(dir / "fox.wav"), options);
    EXPECT_TRUE(containsWords(fox.text(), {"quick", "over", "lazy", "dog"})) << fox.text();

    const auto longClip = eng->transcribe(engine::readWav(dir / "long.wav"), options);
    ASSERT_GE(longClip.segments.size(), 3u);
    for (std::size_t i = 1; i < longClip.segments.size(); ++i)
        EXPECT_GE(longClip.segments[i].start, longClip.segments[i - 1].start);
    EXPECT_GT(longClip.segments.back().end, 30.0);
    EXPECT_TRUE(containsWords(longClip.text(), {"first", "window", "garden", "roses"})) << longClip.text();
    for (const auto &s : longClip.segments)
        EXPECT_EQ(s.text.find("<|"), std::string::npos) << s.text;

    EXPECT_EQ(eng->transcribe(engine::readWav(dir / "silence.wav"), options).text(), "");
    EXPECT_NO_THROW(eng->transcribe(engine::readWav(dir / "noise.wav"), options));
}

TEST(EngineTranscription, CancelEndsARunningTranscription)
{
    const auto eng = engine::WhisperEngine::load(modelFolder("tiny.en"));
    const auto samples = engine::readWav(clipsFolder() / "long.wav");
    std::atomic<bool> cancel{false};
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel = true;
    });
    try {
        eng->transcribe(samples, {}, &cancel);
        ADD_FAILURE() << "transcription was not cancelled";
    } catch (const EngineError &e) {
        EXPECT_EQ(e.kind, EngineError::Kind::cancelled);
    }
    canceller.join();
}

TEST(EngineTranscription, BaseDetectsAndTranslatesGerman)
{
    const auto eng = engine::WhisperEngine::load(modelFolder("base"));
    EXPECT_TRUE(eng->isMultilingual());
    const auto dir = clipsFolder();
    const auto german = engine::readWav(dir / "german.wav");
    EXPECT_EQ(eng->detectLanguage(german).first, "de");
    EXPECT_EQ(eng->detectLanguage(engine::readWav(dir / "french.wav")).first, "fr");

    // Greedy only: at raised temperatures the small model's translation of
    // synthetic speech wanders.
    engine::DecodingOptions options;
    options.maxFallbacks = 0;
    options.translate = true;
    const auto translated = eng->transcribe(german, options);
    EXPECT_EQ(translated.language, "de");
    EXPECT_TRUE(containsWords(translated.text(), {"good", "morning"})) << translated.text();

    options.translate = false;
    options.language = "de";
    const auto transcribed = eng->transcribe(german, options);
    EXPECT_TRUE(containsWords(transcribed.text(), {"guten", "morgen"})) << transcribed.text();

    options.language = "xx";
    EXPECT_THROW(eng->transcribe(german, options), EngineError);
}
