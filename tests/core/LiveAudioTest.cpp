// The recording's live audio: what a listener hears, from when, and the end.

#include "LiveAudio.h"

#include <gtest/gtest.h>

namespace {

struct Heard {
    std::vector<float> samples;
    int ends = 0;
    LiveAudio::SampleListener onSamples()
    {
        return [this](const float *s, std::size_t n) { samples.insert(samples.end(), s, s + n); };
    }
    LiveAudio::EndListener onEnd()
    {
        return [this] { ++ends; };
    }
};

} // namespace

TEST(LiveAudio, ListenersHearEverySampleFromTheStartThenTheEnd)
{
    LiveAudio audio(QUrl::fromLocalFile(QStringLiteral("/tmp/a.wav")));
    const std::int16_t first[] = {0, 16384, -32768};
    audio.append(first, 3);

    Heard early, late;
    std::size_t from = 99;
    const int id = audio.listen(early.onSamples(), early.onEnd(), &from);
    EXPECT_EQ(from, 0u);
    const std::int16_t second[] = {8192};
    audio.append(second, 1);
    audio.listen(late.onSamples(), late.onEnd(), &from);
    EXPECT_EQ(from, 0u);

    const std::vector<float> expected{0.0f, 0.5f, -1.0f, 0.25f};
    EXPECT_EQ(early.samples, expected);
    EXPECT_EQ(late.samples, expected);

    audio.stopListening(id);
    audio.append(second, 1);
    EXPECT_EQ(early.samples.size(), 4u); // no longer listening
    EXPECT_EQ(late.samples.size(), 5u);

    audio.finish();
    audio.append(second, 1); // nothing after the end
    EXPECT_EQ(late.samples.size(), 5u);
    EXPECT_EQ(early.ends, 0);
    EXPECT_EQ(late.ends, 1);
    EXPECT_EQ(audio.sampleCount(), 5u);

    // Coming after the end: the kept samples and the end at once.
    Heard after;
    audio.listen(after.onSamples(), after.onEnd());
    EXPECT_EQ(after.samples.size(), 5u);
    EXPECT_EQ(after.ends, 1);
}

TEST(LiveAudio, AListenerComingAfterTheKeptStartLearnsWhereItsSamplesBegin)
{
    LiveAudio audio(QUrl::fromLocalFile(QStringLiteral("/tmp/b.wav")));
    const std::vector<std::int16_t> second(LiveAudio::kSampleRate, 100);
    std::size_t appended = 0;
    while (appended <= LiveAudio::kHistorySamples) {
        audio.append(second.data(), second.size());
        appended += second.size();
    }
    // Keeping stops for good, not only until the next fragment.
    audio.append(second.data(), second.size());
    appended += second.size();

    Heard late;
    std::size_t from = 0;
    audio.listen(late.onSamples(), late.onEnd(), &from);
    EXPECT_EQ(from, appended);
    EXPECT_TRUE(late.samples.empty());
    audio.append(second.data(), 10);
    EXPECT_EQ(late.samples.size(), 10u);
}
