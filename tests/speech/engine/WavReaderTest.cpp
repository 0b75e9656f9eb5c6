// WAV input: common layouts decode to 16 kHz mono; malformed files are
// invalidAudio errors, never crashes.

#include <gtest/gtest.h>

#include "WavReader.h"
#include "WhisperEngine.h"

#include <cmath>
#include <cstring>
#include <functional>

using engine::EngineError;

namespace {

struct Wav {
    std::uint16_t format = 1, channels = 1, bits = 16;
    std::uint32_t rate = 16000;
    std::vector<std::uint8_t> data;

    std::vector<std::uint8_t> bytes(const std::function<void(std::vector<std::uint8_t> &)> &patch = {}) const
    {
        std::vector<std::uint8_t> b;
        auto u16 = [&](std::uint16_t v) { b.push_back(v & 0xff); b.push_back(v >> 8); };
        auto u32 = [&](std::uint32_t v) { u16(v & 0xffff); u16(v >> 16); };
        auto tag = [&](const char *t) { b.insert(b.end(), t, t + 4); };
        tag("RIFF");
        u32(std::uint32_t(36 + data.size()));
        tag("WAVE");
        tag("LIST"); // an unrelated chunk first, odd-sized, so padding is exercised
        u32(3);
        tag("abc"); // three bytes of body and the pad byte
        tag("fmt ");
        u32(16);
        u16(format);
        u16(channels);
        u32(rate);
        u32(rate * channels * bits / 8);
        u16(std::uint16_t(channels * bits / 8));
        u16(bits);
        tag("data");
        u32(std::uint32_t(data.size()));
        b.insert(b.end(), data.begin(), data.end());
        if (patch)
            patch(b);
        return b;
    }

    void pcm16(std::initializer_list<std::int16_t> samples)
    {
        for (auto s : samples) {
            data.push_back(std::uint8_t(s & 0xff));
            data.push_back(std::uint8_t((s >> 8) & 0xff));
        }
    }
};

std::optional<std::string> failure(const std::vector<std::uint8_t> &bytes)
{
    try {
        engine::decodeWav(bytes, "clip.wav");
    } catch (const EngineError &e) {
        EXPECT_EQ(e.kind, EngineError::Kind::invalidAudio);
        EXPECT_EQ(e.file, "clip.wav");
        return e.message;
    }
    return std::nullopt;
}

} // namespace

TEST(WavReader, DecodesCommonLayouts)
{
    Wav mono;
    mono.pcm16({0, 16384, -32768});
    EXPECT_EQ(engine::decodeWav(mono.bytes(), "m"), (std::vector<float>{0.0f, 0.5f, -1.0f}));

    Wav stereo;
    stereo.channels = 2;
    stereo.pcm16({16384, 0, -16384, -16384});
    EXPECT_EQ(engine::decodeWav(stereo.bytes(), "s"), (std::vector<float>{0.25f, -0.5f}));

    Wav floats;
    floats.format = 3;
    floats.bits = 32;
    for (float f : {0.25f, -0.75f}) {
        const auto *p = reinterpret_cast<const std::uint8_t *>(&f);
        floats.data.insert(floats.data.end(), p, p + 4);
    }
    EXPECT_EQ(engine::decodeWav(floats.bytes(), "f"), (std::vector<float>{0.25f, -0.75f}));

    Wav s24;
    s24.bits = 24;
    s24.data = {0x00, 0x00, 0x40, 0x00, 0x00, 0xC0}; // +0.5, -0.5
    EXPECT_EQ(engine::decodeWav(s24.bytes(), "24"), (std::vector<float>{0.5f, -0.5f}));

    EXPECT_TRUE(engine::decodeWav(Wav{}.bytes(), "empty").empty());
}

TEST(WavReader, ResamplesToSixteenKilohertz)
{
    // One second of a 440 Hz tone at 48 kHz comes out as one second at 16 kHz
    // with the same tone (checked against the ideal samples mid-clip).
    Wav w;
    w.rate = 48000;
    for (int i = 0; i < 48000; ++i) {
        const auto s = std::int16_t(std::lround(16000 * std::sin(2 * M_PI * 440 * i / 48000.0)));
        w.pcm16({s});
    }
    const auto out = engine::decodeWav(w.bytes(), "48k");
    ASSERT_EQ(out.size(), 16000u);
    double err = 0;
    for (int i = 1000; i < 15000; ++i)
        err = std::max(err, std::abs(out[std::size_t(i)] - 16000 / 32768.0 * std::sin(2 * M_PI * 440 * i / 16000.0)));
    EXPECT_LT(err, 0.01);
}

TEST(WavReader, MalformedFilesAreInvalidAudio)
{
    Wav ok;
    ok.pcm16({1, 2, 3, 4});
    const auto good = ok.bytes();
    auto with = [](std::uint16_t format, std::uint16_t channels, std::uint16_t bits, std::uint32_t rate) {
        Wav w;
        w.format = format;
        w.channels = channels;
        w.bits = bits;
        w.rate = rate;
        return w.bytes();
    };
    auto patched = [&](std::size_t offset, std::vector<std::uint8_t> bytes) {
        auto b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + std::ptrdiff_t(offset));
        return b;
    };
    constexpr std::size_t fmtBody = 12 + 12 + 8; // RIFF header, LIST chunk, fmt header
    constexpr std::size_t dataHeader = fmtBody + 16;
    struct Case {
        const char *name;
        std::vector<std::uint8_t> bytes;
        const char *message;
    };
    const std::vector<Case> cases = {
        {"empty", {}, "not a RIFF WAVE file"},
        {"not RIFF", patched(0, {'R', 'I', 'F', 'X'}), "not a RIFF WAVE file"},
        {"truncated data", std::vector<std::uint8_t>(good.begin(), good.end() - 3), "truncated audio data"},
        {"chunk larger than file", patched(16, {0xff, 0xff, 0xff, 0x7f}), "truncated chunk"},
        {"no data chunk", std::vector<std::uint8_t>(good.begin(), good.begin() + dataHeader), "no audio data chunk"},
        {"no format chunk", patched(fmtBody - 8, {'j', 'u', 'n', 'k'}), "no format chunk"},
        {"compressed format", with(2, 1, 16, 16000), "unsupported sample format 2"},
        {"12-bit samples", with(1, 1, 12, 16000), "unsupported sample size of 12 bits"},
        {"zero channels", with(1, 0, 16, 16000), "unsupported channel count 0"},
        {"zero rate", with(1, 1, 16, 0), "unsupported sample rate 0"},
        {"block alignment lies", patched(fmtBody + 12, {7, 0}), "inconsistent block alignment"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto message = failure(c.bytes);
        ASSERT_TRUE(message.has_value());
        EXPECT_EQ(*message, c.message);
    }
}

TEST(WavReader, MissingFileIsMissingFile)
{
    try {
        engine::readWav("/nonexistent/clip.wav");
        FAIL() << "no error";
    } catch (const EngineError &e) {
        EXPECT_EQ(e.kind, EngineError::Kind::missingFile);
        EXPECT_NE(std::string(e.what()).find("/nonexistent/clip.wav"), std::string::npos);
    }
}
