#include "WavReader.h"

#include "EngineError.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace engine {

namespace {

constexpr int kTargetRate = 16000;
constexpr std::uint64_t kMaxFileBytes = 4ull << 30; // far beyond any dictation

std::uint32_t u32(const std::uint8_t *p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24); }
std::uint16_t u16(const std::uint8_t *p) { return std::uint16_t(p[0] | (p[1] << 8)); }

// Band-limited resampling with a Blackman-windowed sinc. The kernel is
// tabulated once per call and read with linear interpolation.
std::vector<float> resample(const std::vector<float> &in, int fromRate)
{
    if (fromRate == kTargetRate || in.empty())
        return in;
    const double ratio = double(kTargetRate) / fromRate;
    const double cutoff = std::min(1.0, ratio) * 0.96;
    const int halfWidth = int(std::ceil(16.0 / cutoff));
    constexpr int kSteps = 512; // table entries per input sample
    std::vector<float> kernel(std::size_t(halfWidth) * kSteps + 2, 0.0f);
    for (std::size_t k = 0; k + 1 < kernel.size(); ++k) {
        const double u = double(k) / kSteps;
        const double x = u / halfWidth;
        if (x >= 1.0)
            break;
        const double w = 0.42 + 0.5 * std::cos(M_PI * x) + 0.08 * std::cos(2 * M_PI * x);
        const double a = M_PI * cutoff * u;
        kernel[k] = float(cutoff * (u == 0.0 ? 1.0 : std::sin(a) / a) * w);
    }
    auto h = [&](double u) {
        const double pos = std::abs(u) * kSteps;
        const auto k = std::size_t(pos);
        if (k + 1 >= kernel.size())
            return 0.0;
        const double f = pos - double(k);
        return kernel[k] * (1.0 - f) + kernel[k + 1] * f;
    };
    const auto outCount = std::size_t(std::floor(double(in.size()) * ratio));
    std::vector<float> out(outCount);
    const auto n = std::ptrdiff_t(in.size());
    for (std::size_t i = 0; i < outCount; ++i) {
        const double t = double(i) / ratio;
        const auto center = std::ptrdiff_t(std::floor(t));
        double acc = 0, norm = 0;
        for (std::ptrdiff_t j = center - halfWidth + 1; j <= center + halfWidth; ++j) {
            const double c = h(t - double(j));
            norm += c;
            if (j >= 0 && j < n)
                acc += c * in[std::size_t(j)];
        }
        out[i] = norm != 0 ? float(acc / norm) : 0.0f;
    }
    return out;
}

} // namespace

std::vector<float> decodeWav(std::span<const std::uint8_t> bytes, const std::string &name)
{
    auto fail = [&](const std::string &what) -> EngineError {
        return EngineError(EngineError::Kind::invalidAudio, name, what);
    };
    const std::uint8_t *b = bytes.data();
    const std::size_t size = bytes.size();
    if (size < 12 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0)
        throw fail("not a RIFF WAVE file");

    bool haveFormat = false;
    std::uint16_t format = 0, channels = 0, blockAlign = 0, bits = 0;
    std::uint32_t rate = 0;
    const std::uint8_t *data = nullptr;
    std::size_t dataBytes = 0;
    std::size_t pos = 12;
    while (pos + 8 <= size) {
        const std::uint8_t *chunk = b + pos;
        const std::uint32_t chunkSize = u32(chunk + 4);
        const std::size_t body = pos + 8;
        if (chunkSize > size - body)
            throw fail(std::memcmp(chunk, "data", 4) == 0 ? "truncated audio data" : "truncated chunk");
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (chunkSize < 16)
                throw fail("format chunk too short");
            const std::uint8_t *f = b + body;
            format = u16(f);
            channels = u16(f + 2);
            rate = u32(f + 4);
            blockAlign = u16(f + 12);
            bits = u16(f + 14);
            if (format == 0xFFFE) { // WAVE_FORMAT_EXTENSIBLE: the sub-format's first two bytes
                if (chunkSize < 40)
                    throw fail("extensible format chunk too short");
                format = u16(f + 24);
            }
            haveFormat = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            data = b + body;
            dataBytes = chunkSize;
            break;
        }
        pos = body + chunkSize + (chunkSize & 1);
    }
    if (!haveFormat)
        throw fail("no format chunk");
    if (!data)
        throw fail("no audio data chunk");
    if (format != 1 && format != 3)
        throw fail("unsupported sample format " + std::to_string(format));
    const bool isFloat = format == 3;
    if ((isFloat && bits != 32 && bits != 64) || (!isFloat && bits != 8 && bits != 16 && bits != 24 && bits != 32))
        throw fail("unsupported sample size of " + std::to_string(bits) + " bits");
    if (channels == 0 || channels > 64)
        throw fail("unsupported channel count " + std::to_string(channels));
    if (rate < 1000 || rate > 768000)
        throw fail("unsupported sample rate " + std::to_string(rate));
    const std::size_t width = bits / 8;
    if (blockAlign != channels * width)
        throw fail("inconsistent block alignment");

    const std::size_t frames = dataBytes / blockAlign;
    std::vector<float> mono(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        double sum = 0;
        for (std::size_t c = 0; c < channels; ++c) {
            const std::uint8_t *p = data + i * blockAlign + c * width;
            double v = 0;
            if (isFloat && bits == 32) {
                float f;
                std::memcpy(&f, p, 4);
                v = f;
            } else if (isFloat) {
                double d;
                std::memcpy(&d, p, 8);
                v = d;
            } else if (bits == 8) {
                v = (int(p[0]) - 128) / 128.0;
            } else if (bits == 16) {
                v = std::int16_t(u16(p)) / 32768.0;
            } else if (bits == 24) {
                std::int32_t s = p[0] | (p[1] << 8) | (p[2] << 16);
                if (s & 0x800000)
                    s -= 0x1000000;
                v = s / 8388608.0;
            } else {
                v = std::int32_t(u32(p)) / 2147483648.0;
            }
            if (!std::isfinite(v))
                v = 0;
            sum += v;
        }
        mono[i] = float(std::clamp(sum / channels, -1.0, 1.0));
    }
    return resample(mono, int(rate));
}

std::vector<float> readWav(const std::filesystem::path &file)
{
    std::error_code ec;
    if (!std::filesystem::exists(file, ec))
        throw EngineError(EngineError::Kind::missingFile, file.string(), "file not found");
    const auto size = std::filesystem::file_size(file, ec);
    if (ec)
        throw EngineError(EngineError::Kind::unreadableFile, file.string(), "cannot read file size");
    if (size > kMaxFileBytes)
        throw EngineError(EngineError::Kind::invalidAudio, file.string(), "file too large");
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw EngineError(EngineError::Kind::unreadableFile, file.string(), "cannot open file");
    std::vector<std::uint8_t> bytes(size);
    in.read(reinterpret_cast<char *>(bytes.data()), std::streamsize(size));
    if (!in)
        throw EngineError(EngineError::Kind::unreadableFile, file.string(), "read error");
    return decodeWav(bytes, file.string());
}

} // namespace engine
