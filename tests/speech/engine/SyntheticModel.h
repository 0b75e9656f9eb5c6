#pragma once

// Writes small, valid CTranslate2 Whisper folders with random weights, and
// lets a test break them on purpose before they are written.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace enginetest {

struct Variable {
    std::string name;
    std::vector<std::uint32_t> dims;
    std::uint8_t dtype = 4; // 0 f32, 1 i8, 2 i16, 4 f16
    std::vector<std::uint8_t> bytes;
};

struct ModelBin {
    std::uint32_t version = 6;
    std::string spec = "WhisperSpec";
    std::uint32_t revision = 3;
    std::vector<Variable> variables;
    std::vector<std::pair<std::string, std::string>> aliases;
    std::optional<std::uint32_t> countOverride; // written instead of variables.size()

    Variable *find(const std::string &name)
    {
        for (auto &v : variables)
            if (v.name == name)
                return &v;
        return nullptr;
    }

    std::vector<std::uint8_t> serialize() const
    {
        std::vector<std::uint8_t> out;
        auto u8 = [&](std::uint8_t v) { out.push_back(v); };
        auto u16 = [&](std::uint16_t v) { u8(v & 0xff); u8(v >> 8); };
        auto u32 = [&](std::uint32_t v) { u16(v & 0xffff); u16(v >> 16); };
        auto str = [&](const std::string &s) {
            u16(std::uint16_t(s.size() + 1));
            out.insert(out.end(), s.begin(), s.end());
            u8(0);
        };
        u32(version);
        str(spec);
        u32(revision);
        u32(countOverride ? *countOverride : std::uint32_t(variables.size()));
        for (const auto &v : variables) {
            str(v.name);
            u8(std::uint8_t(v.dims.size()));
            for (auto d : v.dims)
                u32(d);
            u8(v.dtype);
            u32(std::uint32_t(v.bytes.size()));
            out.insert(out.end(), v.bytes.begin(), v.bytes.end());
        }
        u32(std::uint32_t(aliases.size()));
        for (const auto &[a, t] : aliases) {
            str(a);
            str(t);
        }
        return out;
    }
};

inline std::uint16_t toHalf(float f)
{
    std::uint32_t x;
    std::memcpy(&x, &f, 4);
    const std::uint32_t sign = (x >> 16) & 0x8000;
    const int exp = int((x >> 23) & 0xff) - 127 + 15;
    if (exp <= 0)
        return std::uint16_t(sign);
    if (exp >= 31)
        return std::uint16_t(sign | 0x7c00);
    return std::uint16_t(sign | (exp << 10) | ((x >> 13) & 0x3ff));
}

struct SyntheticModel {
    static constexpr int kD = 64;
    static constexpr int kMels = 80;
    static constexpr int kTextTokens = 100;

    // Token strings: 100 ordinary tokens, the special tokens, two languages.
    // Timestamps are left to the loader to append.
    static std::vector<std::string> vocabulary()
    {
        std::vector<std::string> v;
        for (int i = 0; i < kTextTokens; ++i)
            v.push_back("t" + std::to_string(i));
        for (const char *s : {"<|endoftext|>", "<|startoftranscript|>", "<|en|>", "<|de|>", "<|translate|>",
                              "<|transcribe|>", "<|startoflm|>", "<|startofprev|>", "<|nospeech|>",
                              "<|notimestamps|>"})
            v.push_back(s);
        return v;
    }
    static int vocabSize() { return int(vocabulary().size()) + 1501; }

    std::uint32_t seed = 1;
    float next()
    {
        seed = seed * 1664525u + 1013904223u;
        return (float((seed >> 8) & 0xffff) / 65535.0f - 0.5f) * 0.2f;
    }
    Variable f16(const std::string &name, std::vector<std::uint32_t> dims, float constant = 0, bool random = true)
    {
        Variable v{name, dims, 4, {}};
        std::size_t n = 1;
        for (auto d : dims)
            n *= d;
        for (std::size_t i = 0; i < n; ++i) {
            const auto h = toHalf(random ? next() : constant);
            v.bytes.push_back(h & 0xff);
            v.bytes.push_back(h >> 8);
        }
        return v;
    }
    Variable attr16(const std::string &name, std::int16_t value)
    {
        return Variable{name, {}, 2, {std::uint8_t(value & 0xff), std::uint8_t((value >> 8) & 0xff)}};
    }
    // A rank-0 attribute of any 32-bit type (3 int32, 0 float32), as stored bytes.
    template <typename T> static Variable attr32(const std::string &name, T value, std::uint8_t dtype)
    {
        static_assert(sizeof(T) == 4);
        Variable v{name, {}, dtype, std::vector<std::uint8_t>(4)};
        std::memcpy(v.bytes.data(), &value, 4);
        return v;
    }
    void linear(ModelBin &m, const std::string &scope, std::uint32_t out, std::uint32_t in)
    {
        m.variables.push_back(f16(scope + "/weight", {out, in}));
        m.variables.push_back(f16(scope + "/bias", {out}));
    }
    void norm(ModelBin &m, const std::string &scope)
    {
        m.variables.push_back(f16(scope + "/gamma", {kD}, 1.0f, false));
        m.variables.push_back(f16(scope + "/beta", {kD}, 0.0f, false));
    }

    ModelBin build()
    {
        ModelBin m;
        const std::uint32_t d = kD, V = std::uint32_t(vocabSize());
        m.variables.push_back(attr16("encoder/num_heads", 1));
        m.variables.push_back(attr16("decoder/num_heads", 1));
        m.variables.push_back(f16("encoder/conv1/weight", {d, kMels, 3}));
        m.variables.push_back(f16("encoder/conv1/bias", {d}));
        m.variables.push_back(f16("encoder/conv2/weight", {d, d, 3}));
        m.variables.push_back(f16("encoder/conv2/bias", {d}));
        m.variables.push_back(f16("encoder/position_encodings/encodings", {1500, d}));
        norm(m, "encoder/layer_0/self_attention/layer_norm");
        linear(m, "encoder/layer_0/self_attention/linear_0", 3 * d, d);
        linear(m, "encoder/layer_0/self_attention/linear_1", d, d);
        norm(m, "encoder/layer_0/ffn/layer_norm");
        linear(m, "encoder/layer_0/ffn/linear_0", 4 * d, d);
        linear(m, "encoder/layer_0/ffn/linear_1", d, 4 * d);
        norm(m, "encoder/layer_norm");
        m.variables.push_back(f16("decoder/embeddings/weight", {V, d}));
        m.variables.push_back(f16("decoder/position_encodings/encodings", {448, d}));
        const std::string p = "decoder/layer_0";
        norm(m, p + "/self_attention/layer_norm");
        linear(m, p + "/self_attention/linear_0", 3 * d, d);
        linear(m, p + "/self_attention/linear_1", d, d);
        norm(m, p + "/attention/layer_norm");
        linear(m, p + "/attention/linear_0", d, d);
        // The fused cross-attention keys/values as int8 with per-row scales.
        {
            Variable w{p + "/attention/linear_1/weight", {2 * d, d}, 1, {}};
            for (std::uint32_t i = 0; i < 2 * d * d; ++i)
                w.bytes.push_back(std::uint8_t(std::int8_t(next() * 500)));
            m.variables.push_back(w);
            Variable s{p + "/attention/linear_1/weight_scale", {2 * d}, 0, {}};
            for (std::uint32_t i = 0; i < 2 * d; ++i) {
                const float scale = 100.0f;
                const auto *b = reinterpret_cast<const std::uint8_t *>(&scale);
                s.bytes.insert(s.bytes.end(), b, b + 4);
            }
            m.variables.push_back(s);
            m.variables.push_back(f16(p + "/attention/linear_1/bias", {2 * d}));
        }
        linear(m, p + "/attention/linear_2", d, d);
        norm(m, p + "/ffn/layer_norm");
        linear(m, p + "/ffn/linear_0", 4 * d, d);
        linear(m, p + "/ffn/linear_1", d, 4 * d);
        norm(m, "decoder/layer_norm");
        m.aliases.push_back({"decoder/projection/weight", "decoder/embeddings/weight"});
        return m;
    }

    // Writes model.bin (after `mutate`), config.json and vocabulary.txt.
    static void write(const std::filesystem::path &folder, const std::function<void(ModelBin &)> &mutate = {})
    {
        std::filesystem::create_directories(folder);
        SyntheticModel s;
        ModelBin m = s.build();
        if (mutate)
            mutate(m);
        const auto bytes = m.serialize();
        std::ofstream(folder / "model.bin", std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
        std::ofstream(folder / "config.json") << R"({"suppress_ids": [1, 2], "suppress_ids_begin": [3, 100], "lang_ids": [102, 103]})";
        std::ofstream vocab(folder / "vocabulary.txt");
        for (const auto &t : vocabulary())
            vocab << t << "\n";
    }
};

} // namespace enginetest
