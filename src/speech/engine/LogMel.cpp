#include "LogMel.h"

#include "Kernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

namespace engine {

namespace {

constexpr int kBins = LogMel::kFft / 2 + 1;

// Slaney-style mel scale: linear below 1 kHz, logarithmic above.
double hzToMel(double hz)
{
    constexpr double fsp = 200.0 / 3.0, minLogHz = 1000.0, minLogMel = minLogHz / fsp;
    const double logStep = std::log(6.4) / 27.0;
    return hz >= minLogHz ? minLogMel + std::log(hz / minLogHz) / logStep : hz / fsp;
}

double melToHz(double mel)
{
    constexpr double fsp = 200.0 / 3.0, minLogHz = 1000.0, minLogMel = minLogHz / fsp;
    const double logStep = std::log(6.4) / 27.0;
    return mel >= minLogMel ? minLogHz * std::exp(logStep * (mel - minLogMel)) : fsp * mel;
}

} // namespace

LogMel::LogMel(int melBins) : m_mels(melBins)
{
    // Triangular filters between mel-spaced edges over 0..8 kHz, area-normalised.
    std::vector<double> edges(m_mels + 2);
    const double lo = hzToMel(0.0), hi = hzToMel(kSampleRate / 2.0);
    for (int i = 0; i < m_mels + 2; ++i)
        edges[i] = melToHz(lo + (hi - lo) * i / (m_mels + 1));
    m_filters.assign(std::size_t(m_mels) * kBins, 0.0f);
    for (int m = 0; m < m_mels; ++m) {
        const double norm = 2.0 / (edges[m + 2] - edges[m]);
        for (int k = 0; k < kBins; ++k) {
            const double f = double(k) * kSampleRate / kFft;
            const double lower = (f - edges[m]) / (edges[m + 1] - edges[m]);
            const double upper = (edges[m + 2] - f) / (edges[m + 2] - edges[m + 1]);
            m_filters[std::size_t(m) * kBins + k] = float(std::max(0.0, std::min(lower, upper)) * norm);
        }
    }
    // A 400-point DFT as a matrix, with the periodic Hann window folded in.
    m_basis.assign(std::size_t(kFft) * 2 * kBins, 0.0f);
    for (int n = 0; n < kFft; ++n) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * n / kFft);
        for (int k = 0; k < kBins; ++k) {
            const double a = 2.0 * M_PI * double((std::int64_t(k) * n) % kFft) / kFft;
            m_basis[std::size_t(n) * 2 * kBins + k] = float(w * std::cos(a));
            m_basis[std::size_t(n) * 2 * kBins + kBins + k] = float(-w * std::sin(a));
        }
    }
}

std::vector<float> LogMel::logPower(int count, const std::function<void(int frame, float *out)> &frame) const
{
    // Frames in chunks: their spectra as one matrix product with the windowed
    // Fourier basis, power, then the mel filters as a second product.
    std::vector<float> mel(std::size_t(m_mels) * std::size_t(count));
    constexpr int kChunk = 512;
    std::vector<float> framesBuf(std::size_t(kChunk) * kFft), spectrum(std::size_t(kChunk) * 2 * kBins),
        power(std::size_t(kChunk) * kBins), melChunk(std::size_t(kChunk) * m_mels);
    for (int f0 = 0; f0 < count; f0 += kChunk) {
        const int chunk = std::min(kChunk, count - f0);
        for (int f = 0; f < chunk; ++f)
            frame(f0 + f, framesBuf.data() + std::size_t(f) * kFft);
        kernels::gemmNN(chunk, 2 * kBins, kFft, framesBuf.data(), kFft, m_basis.data(), 2 * kBins, spectrum.data(),
                        2 * kBins);
        for (int f = 0; f < chunk; ++f)
            for (int k = 0; k < kBins; ++k) {
                const float re = spectrum[std::size_t(f) * 2 * kBins + k];
                const float im = spectrum[std::size_t(f) * 2 * kBins + kBins + k];
                power[std::size_t(f) * kBins + k] = re * re + im * im;
            }
        // melChunk[chunk][mels] = power[chunk][bins] · filters[mels][bins]ᵀ
        kernels::gemmNT(chunk, m_mels, kBins, 1.0f, power.data(), kBins, m_filters.data(), kBins, 0.0f,
                        melChunk.data(), m_mels);
        for (int f = 0; f < chunk; ++f)
            for (int m = 0; m < m_mels; ++m)
                mel[std::size_t(m) * std::size_t(count) + std::size_t(f0 + f)] =
                    std::log10(std::max(melChunk[std::size_t(f) * m_mels + m], 1e-10f));
    }
    return mel;
}

std::vector<float> LogMel::compute(std::span<const float> samples, int &frames) const
{
    // Pad one hop of silence at the end, then reflect-pad kFft/2 on both sides
    // (a centred STFT); the last STFT frame is dropped.
    const std::size_t n = samples.size() + kHop;
    frames = int(n / kHop);
    std::vector<float> padded(n + kFft, 0.0f);
    std::copy(samples.begin(), samples.end(), padded.begin() + kFft / 2);
    auto at = [&](std::ptrdiff_t i) -> float { // the padded signal before reflection
        return i < std::ptrdiff_t(samples.size()) ? samples[i] : 0.0f;
    };
    for (int i = 1; i <= kFft / 2; ++i) {
        padded[kFft / 2 - i] = n > std::size_t(i) ? at(i) : 0.0f;
        const std::ptrdiff_t src = std::ptrdiff_t(n) - 1 - i;
        padded[kFft / 2 + n - 1 + i] = src >= 0 ? at(src) : 0.0f;
    }

    std::vector<float> mel = logPower(frames, [&](int f, float *out) {
        std::copy_n(padded.begin() + std::size_t(f) * kHop, kFft, out);
    });
    float mx = -1e30f;
    for (float v : mel)
        mx = std::max(mx, v);
    for (float &v : mel)
        v = (std::max(v, mx - 8.0f) + 4.0f) / 4.0f;
    return mel;
}

std::vector<float> LogMel::window(std::span<const float> samples, std::size_t first, std::size_t total,
                                  int firstFrame, int count, int width) const
{
    // The padded signal of `compute`, read in place: kFft/2 reflected at the
    // start, the input, one hop of silence, kFft/2 reflected at the end.
    const std::int64_t n = std::int64_t(total) + kHop;
    const std::int64_t inputEnd = std::int64_t(total);
    auto at = [&](std::int64_t i) -> float {
        return i < inputEnd ? samples[std::size_t(i - std::int64_t(first))] : 0.0f;
    };
    auto padded = [&](std::int64_t p) -> float {
        const std::int64_t q = p - kFft / 2;
        if (q < 0)
            return n > -q ? at(-q) : 0.0f;
        if (q < n)
            return at(q);
        const std::int64_t src = n - 1 - (q - (n - 1));
        return src >= 0 ? at(src) : 0.0f;
    };

    count = std::max(0, count);
    const std::vector<float> mel = logPower(count, [&](int f, float *out) {
        const std::int64_t p0 = std::int64_t(firstFrame + f) * kHop;
        const std::int64_t q0 = p0 - kFft / 2;
        if (q0 >= std::int64_t(first) && q0 + kFft <= inputEnd) {
            std::copy_n(samples.begin() + std::ptrdiff_t(q0 - std::int64_t(first)), kFft, out);
        } else {
            for (int k = 0; k < kFft; ++k)
                out[k] = padded(p0 + k);
        }
    });
    float mx = -1e30f;
    for (float v : mel)
        mx = std::max(mx, v);
    std::vector<float> out(std::size_t(m_mels) * std::size_t(width), 0.0f);
    const int kept = std::min(count, width);
    for (int m = 0; m < m_mels; ++m)
        for (int f = 0; f < kept; ++f)
            out[std::size_t(m) * std::size_t(width) + std::size_t(f)] =
                (std::max(mel[std::size_t(m) * std::size_t(count) + std::size_t(f)], mx - 8.0f) + 4.0f) / 4.0f;
    return out;
}

} // namespace engine
