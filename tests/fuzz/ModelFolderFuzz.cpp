// Fuzz target: a whole model folder, loaded and then used for a short
// transcription. The input holds, between "----" lines:
//   1. model.bin without the data of its tensors (rank-0 attributes keep
//      theirs); the target fills each tensor with small values of its stored
//      type, so the fuzzer works on names, shapes, types and attributes, not
//      on hundreds of kilobytes of weights;
//   2. config.json;
//   3. preprocessor_config.json (absent when the input has no such part);
//   4. the vocabulary: its first byte picks the form (t vocabulary.txt,
//      j vocabulary.json, k tokenizer.json), the rest is the file;
//   5. decoding choices: flag byte (1 translate, 2 without timestamps,
//      4 suppress blank, 8 temperature fallback), then a language code.
// Loading must succeed or throw EngineError; so must transcription.

#include "FuzzInput.h"
#include "WhisperEngine.h"

#include <cmath>
#include <cstring>
#include <fstream>

namespace {

constexpr std::size_t kMaxGeneratedBytes = 8u << 20;

class Expander {
public:
    explicit Expander(std::string_view in) : m_in(in) {}

    // model.bin with generated tensor data; false when it would grow too large.
    bool run(std::string &out)
    {
        copy(4);                 // version
        copy(u16());             // spec name
        copy(4);                 // spec revision
        const auto count = u32(); // variables
        for (std::uint32_t v = 0; v < count && m_at < m_in.size(); ++v) {
            copy(u16()); // name
            const auto rank = u8();
            copy(std::size_t(rank) * 4);
            const auto type = u8();
            const auto bytes = u32();
            if (rank == 0) {
                copy(bytes);
                continue;
            }
            if (m_generated + bytes > kMaxGeneratedBytes)
                return false;
            m_generated += bytes;
            generate(type, bytes);
        }
        copy(m_in.size() - m_at); // aliases, or whatever follows
        out = std::move(m_out);
        return true;
    }

private:
    std::size_t copy(std::size_t n)
    {
        n = std::min(n, m_in.size() - m_at);
        m_out.append(m_in.substr(m_at, n));
        m_at += n;
        return n;
    }
    std::uint64_t little(std::size_t width)
    {
        const auto start = m_out.size();
        const auto n = copy(width);
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i)
            v |= std::uint64_t(std::uint8_t(m_out[start + i])) << (8 * i);
        return v;
    }
    std::uint8_t u8() { return std::uint8_t(little(1)); }
    std::uint16_t u16() { return std::uint16_t(little(2)); }
    std::uint32_t u32() { return std::uint32_t(little(4)); }

    float next()
    {
        m_seed = m_seed * 1664525u + 1013904223u;
        return (float((m_seed >> 8) & 0xffff) / 65535.0f - 0.5f) * 0.2f;
    }
    void generate(std::uint8_t type, std::uint32_t bytes)
    {
        const auto start = m_out.size();
        m_out.resize(start + bytes);
        char *p = m_out.data() + start;
        switch (type) {
        case 0: // float32
            for (std::uint32_t i = 0; i + 4 <= bytes; i += 4) {
                const float f = next();
                std::memcpy(p + i, &f, 4);
            }
            break;
        case 4:   // float16: sign, exponent 2^-4..2^-1, random mantissa
        case 5: { // bfloat16 likewise
            for (std::uint32_t i = 0; i + 2 <= bytes; i += 2) {
                const float f = next();
                std::uint32_t x;
                std::memcpy(&x, &f, 4);
                std::uint16_t h = type == 5 ? std::uint16_t(x >> 16)
                                            : std::uint16_t(((x >> 16) & 0x8000) | (0x2c00 + ((x >> 13) & 0x7ff)));
                std::memcpy(p + i, &h, 2);
            }
            break;
        }
        default: // integers
            for (std::uint32_t i = 0; i < bytes; ++i)
                p[i] = char(std::int8_t(next() * 600));
            break;
        }
    }

    std::string_view m_in;
    std::size_t m_at = 0;
    std::string m_out;
    std::size_t m_generated = 0;
    std::uint32_t m_seed = 1;
};

void write(const std::filesystem::path &p, std::string_view bytes)
{
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto parts = fuzz::sections(data, size);
    std::string modelBin;
    if (!Expander(parts[0]).run(modelBin))
        return 0;

    static const auto folder = fuzz::scratch("model");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    write(folder / "model.bin", modelBin);
    write(folder / "config.json", parts.size() > 1 ? parts[1] : "{}");
    if (parts.size() > 2)
        write(folder / "preprocessor_config.json", parts[2]);
    if (parts.size() > 3 && !parts[3].empty()) {
        const char *name = parts[3][0] == 'j' ? "vocabulary.json" : parts[3][0] == 'k' ? "tokenizer.json" : "vocabulary.txt";
        write(folder / name, parts[3].substr(1));
    }

    std::unique_ptr<engine::WhisperEngine> eng;
    try {
        eng = engine::WhisperEngine::load(folder, 1);
    } catch (const engine::EngineError &) {
        return 0;
    }

    engine::DecodingOptions options;
    options.sampleLength = 12;
    options.maxFallbacks = 0;
    options.fitWindowToAudio = true;
    if (parts.size() > 4 && !parts[4].empty()) {
        const auto flags = std::uint8_t(parts[4][0]);
        options.translate = flags & 1;
        options.withoutTimestamps = flags & 2;
        options.suppressBlank = flags & 4;
        options.maxFallbacks = flags & 8 ? 1 : 0;
        if (parts[4].size() > 1)
            options.language = std::string(parts[4].substr(1));
    }
    std::vector<float> samples(8000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.3f * std::sin(float(i) * 0.05f) * float(i % 400 < 200);
    try {
        eng->transcribe(samples, options);
    } catch (const engine::EngineError &) {
    }
    return 0;
}
