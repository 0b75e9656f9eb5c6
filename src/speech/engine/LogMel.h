#pragma once

// Whisper's front end: 16 kHz samples to normalised log-mel frames.

#include <cstddef>
#include <functional>
#include <span>
#include <vector>

namespace engine {

class LogMel {
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kFft = 400;
    static constexpr int kHop = 160;
    static constexpr int kWindowFrames = 3000; // 30 s

    explicit LogMel(int melBins);

    // Frames of the whole input, [melBins][frames] row-major, log10, clamped
    // at (max - 8) over the whole input and mapped by (x + 4) / 4. The input
    // is padded with one hop of silence, so frames = (samples + 160) / 160.
    std::vector<float> compute(std::span<const float> samples, int &frames) const;

    // One decoding window: frames [firstFrame, firstFrame + count) of an input
    // of `total` samples, as `compute` frames them, clamped at (max - 8) over
    // these frames alone and mapped by (x + 4) / 4, then zero-padded to
    // `width` frames; [melBins][width] row-major. `samples` holds the input
    // from sample `first` on; it must reach every sample the frames read. The
    // frames depend only on the samples around them (and on `total` only
    // where they reach the end), so a window decoded while the input still
    // grows equals the same window of the finished input.
    std::vector<float> window(std::span<const float> samples, std::size_t first, std::size_t total, int firstFrame,
                              int count, int width) const;

    int melBins() const { return m_mels; }

private:
    // log10 of the mel power of `count` frames, [melBins][count] row-major;
    // frame(f, out) writes the kFft samples of frame f.
    std::vector<float> logPower(int count, const std::function<void(int frame, float *out)> &frame) const;

    int m_mels;
    std::vector<float> m_filters; // [mels][kFft / 2 + 1]
    std::vector<float> m_basis;   // [kFft][2 · (kFft / 2 + 1)]: windowed cos and sin
};

} // namespace engine
