// Loading model folders: a valid synthetic folder loads and runs; every kind
// of damaged, truncated or foreign folder gives a typed error naming the file.

#include <gtest/gtest.h>

#include "SyntheticModel.h"
#include "WhisperEngine.h"

#include <QTemporaryDir>

#include <cmath>
#include <fstream>

using engine::EngineError;
using engine::WhisperEngine;
using enginetest::ModelBin;
using enginetest::SyntheticModel;
namespace fs = std::filesystem;

namespace {

struct LoadFailure {
    EngineError::Kind kind;
    std::string what;
};

std::optional<LoadFailure> tryLoad(const fs::path &folder)
{
    try {
        WhisperEngine::load(folder, 1);
    } catch (const EngineError &e) {
        return LoadFailure{e.kind, e.what()};
    }
    return std::nullopt;
}

class ModelLoader : public ::testing::Test {
protected:
    fs::path folder() const { return fs::path(dir.path().toStdString()) / "model"; }
    QTemporaryDir dir;
};

} // namespace

TEST_F(ModelLoader, SyntheticFolderLoadsAndTranscribesSilence)
{
    SyntheticModel::write(folder());
    const auto eng = WhisperEngine::load(folder(), 2);
    EXPECT_EQ(eng->melBins(), 80);
    EXPECT_FALSE(eng->isMultilingual());
    // Random weights: the text is meaningless, but decoding must end cleanly.
    engine::DecodingOptions options;
    options.maxFallbacks = 1;
    const std::vector<float> samples(16000, 0.0f);
    EXPECT_NO_THROW(eng->transcribe(samples, options));
}

TEST_F(ModelLoader, CancelledTranscriptionThrowsCancelled)
{
    SyntheticModel::write(folder());
    const auto eng = WhisperEngine::load(folder(), 1);
    std::atomic<bool> cancel{true};
    const std::vector<float> samples(16000, 0.0f);
    try {
        eng->transcribe(samples, {}, &cancel);
        FAIL() << "no error";
    } catch (const EngineError &e) {
        EXPECT_EQ(e.kind, EngineError::Kind::cancelled);
    }
}

TEST_F(ModelLoader, DamagedModelBinGivesTypedError)
{
    using K = EngineError::Kind;
    struct Case {
        const char *name;
        std::function<void(ModelBin &)> damage;
        K kind;
        const char *message;
    };
    const std::vector<Case> cases = {
        {"future version", [](ModelBin &m) { m.version = 99; }, K::unsupportedModel, "version 99"},
        {"foreign spec", [](ModelBin &m) { m.spec = "TransformerSpec"; }, K::unsupportedModel, "TransformerSpec"},
        {"newer spec revision", [](ModelBin &m) { m.revision = 7; }, K::unsupportedModel, "revision 7"},
        {"absurd variable count", [](ModelBin &m) { m.countOverride = 0xFFFFFFF0u; }, K::badFormat, "variable count"},
        {"absurd dimensions",
         [](ModelBin &m) { m.find("encoder/conv1/bias")->dims = {65536, 65536, 65536}; }, K::badFormat,
         "too large"},
        {"byte count disagrees with shape", [](ModelBin &m) { m.find("encoder/conv1/bias")->dims = {65}; },
         K::badFormat, "bytes for"},
        {"unknown data type", [](ModelBin &m) { m.find("encoder/conv1/bias")->dtype = 9; }, K::badFormat,
         "data type 9"},
        {"missing variable",
         [](ModelBin &m) {
             std::erase_if(m.variables, [](auto &v) { return v.name == "encoder/layer_norm/gamma"; });
         },
         K::badFormat, "missing variable encoder/layer_norm/gamma"},
        {"wrong shape",
         [](ModelBin &m) {
             auto *v = m.find("decoder/layer_0/ffn/linear_1/bias");
             v->dims = {32};
             v->bytes.resize(64);
         },
         K::badFormat, "expected [64]"},
        {"int8 weight without scale",
         [](ModelBin &m) {
             std::erase_if(m.variables, [](auto &v) { return v.name.ends_with("_scale"); });
         },
         K::badFormat, "_scale"},
        {"unsupported mel count",
         [](ModelBin &m) {
             SyntheticModel s;
             *m.find("encoder/conv1/weight") = s.f16("encoder/conv1/weight", {64, 81, 3});
         },
         K::unsupportedModel, "mel bin count 81"},
        {"width not a multiple of the head size",
         [](ModelBin &m) {
             SyntheticModel s;
             *m.find("encoder/conv1/weight") = s.f16("encoder/conv1/weight", {60, 80, 3});
         },
         K::unsupportedModel, "width 60"},
        // 2^26 + 1 heads of width 64 wrap around a 32-bit product to the width 64.
        {"head count that wraps around to the width",
         [](ModelBin &m) {
             for (const char *name : {"encoder/num_heads", "decoder/num_heads"})
                 *m.find(name) = SyntheticModel::attr32(name, std::int32_t((1 << 26) + 1), 3);
         },
         K::unsupportedModel, "67108865 heads do not fit width 64"},
        {"attribute NaN",
         [](ModelBin &m) {
             *m.find("encoder/num_heads") = SyntheticModel::attr32("encoder/num_heads", std::nanf(""), 0);
         },
         K::badFormat, "attribute encoder/num_heads is not an integer"},
        {"attribute infinite",
         [](ModelBin &m) {
             *m.find("decoder/num_heads") = SyntheticModel::attr32("decoder/num_heads", HUGE_VALF, 0);
         },
         K::badFormat, "attribute decoder/num_heads is not an integer"},
        {"attribute beyond any integer",
         [](ModelBin &m) {
             *m.find("encoder/num_heads") = SyntheticModel::attr32("encoder/num_heads", 1e30f, 0);
         },
         K::badFormat, "attribute encoder/num_heads is not an integer"},
        // 68 bytes that asked for 4294967295 row scales (16 GiB) before.
        {"int8 variable with rows but no values",
         [](ModelBin &m) {
             m.variables.push_back({"extra/weight", {0xFFFFFFFFu, 0}, 1, {}});
             m.variables.push_back(SyntheticModel::attr32("extra/weight_scale", 1.0f, 0));
             m.variables.back().dims = {1};
         },
         K::badFormat, "int8 variable extra/weight has 4294967295 rows for 0 values"},
        {"no layers",
         [](ModelBin &m) {
             std::erase_if(m.variables, [](auto &v) { return v.name.starts_with("decoder/layer_0/"); });
         },
         K::badFormat, "no encoder or decoder layers"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        SyntheticModel::write(folder(), c.damage);
        const auto failure = tryLoad(folder());
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->kind, c.kind) << failure->what;
        EXPECT_NE(failure->what.find("model.bin"), std::string::npos) << failure->what;
        EXPECT_NE(failure->what.find(c.message), std::string::npos) << failure->what;
    }
}

TEST_F(ModelLoader, EmptyVariablesOfEveryStoredTypeAreRead)
{
    // Zero-element variables hold no bytes; unused ones must not stop a load.
    SyntheticModel::write(folder(), [](ModelBin &m) {
        for (std::uint8_t dtype : {0, 2, 4, 5})
            m.variables.push_back({"extra/empty_" + std::to_string(dtype), {0}, dtype, {}});
        m.variables.push_back({"extra/empty_rows", {0, 64}, 4, {}});
    });
    const auto failure = tryLoad(folder());
    EXPECT_FALSE(failure.has_value()) << failure->what;
}

TEST_F(ModelLoader, TruncatedModelBinIsBadFormatAtEveryLength)
{
    SyntheticModel::write(folder());
    const auto path = folder() / "model.bin";
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> full((std::istreambuf_iterator<char>(in)), {});
    for (std::size_t cut : {std::size_t(0), std::size_t(2), std::size_t(4), std::size_t(9), std::size_t(30),
                            full.size() / 3, full.size() / 2, full.size() - 5, full.size() - 1}) {
        SCOPED_TRACE(cut);
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(full.data(), std::streamsize(cut));
        const auto failure = tryLoad(folder());
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->kind, EngineError::Kind::badFormat) << failure->what;
        EXPECT_NE(failure->what.find("model.bin"), std::string::npos) << failure->what;
    }
}

TEST_F(ModelLoader, BrokenFolderGivesTypedErrorNamingTheFile)
{
    using K = EngineError::Kind;
    struct Case {
        const char *name;
        std::function<void(const fs::path &)> damage;
        K kind;
        const char *file;
    };
    const std::vector<Case> cases = {
        {"folder missing", [](const fs::path &f) { fs::remove_all(f); }, K::missingFile, "model"},
        {"model.bin missing", [](const fs::path &f) { fs::remove(f / "model.bin"); }, K::missingFile, "model.bin"},
        {"config.json missing", [](const fs::path &f) { fs::remove(f / "config.json"); }, K::missingFile,
         "config.json"},
        {"config.json not JSON", [](const fs::path &f) { std::ofstream(f / "config.json") << "{oops"; },
         K::badFormat, "config.json"},
        {"vocabulary missing", [](const fs::path &f) { fs::remove(f / "vocabulary.txt"); }, K::missingFile,
         "vocabulary"},
        {"vocabulary without special tokens", [](const fs::path &f) { std::ofstream(f / "vocabulary.txt") << "a\nb\n"; },
         K::badFormat, "vocabulary.txt"},
        {"vocabulary.json not an array",
         [](const fs::path &f) {
             fs::remove(f / "vocabulary.txt");
             std::ofstream(f / "vocabulary.json") << R"({"a": 1})";
         },
         K::badFormat, "vocabulary.json"},
        // Sized like a multilingual vocabulary (timestamps pad it up to the
        // model's 51865 tokens) but without a single language token.
        {"multilingual-sized vocabulary without languages",
         [](const fs::path &f) {
             SyntheticModel::write(f, [](ModelBin &m) {
                 SyntheticModel s;
                 *m.find("decoder/embeddings/weight") = s.f16("decoder/embeddings/weight", {51865, 64});
             });
             std::ofstream vocab(f / "vocabulary.txt", std::ios::trunc);
             for (const auto &t : SyntheticModel::vocabulary())
                 if (t != "<|en|>" && t != "<|de|>")
                     vocab << t << "\n";
         },
         K::badFormat, "vocabulary.txt: vocabulary of 51865 tokens has no language tokens"},
        {"tokenizer.json id with a fraction",
         [](const fs::path &f) {
             fs::remove(f / "vocabulary.txt");
             std::ofstream(f / "tokenizer.json") << R"({"model": {"vocab": {"a": 0, "b": 1.5}}})";
         },
         K::badFormat, "tokenizer.json: token id 1.5 is not an integer"},
        {"tokenizer.json id beyond any integer",
         [](const fs::path &f) {
             fs::remove(f / "vocabulary.txt");
             std::ofstream(f / "tokenizer.json") << R"({"model": {"vocab": {"a": 1e300}}})";
         },
         K::badFormat, "tokenizer.json: token id 1e+300 is not an integer"},
        {"tokenizer.json id beyond 64 bits",
         [](const fs::path &f) {
             fs::remove(f / "vocabulary.txt");
             std::ofstream(f / "tokenizer.json") << R"({"model": {"vocab": {"a": 18446744073709551615}}})";
         },
         K::badFormat, "tokenizer.json: token id 18446744073709551615 out of range"},
        {"preprocessor disagrees on mel bins",
         [](const fs::path &f) { std::ofstream(f / "preprocessor_config.json") << R"({"feature_size": 128})"; },
         K::badFormat, "preprocessor_config.json"},
        {"model.bin is another file type",
         [](const fs::path &f) { std::ofstream(f / "model.bin") << "GGUF\x03\x00\x00\x00 not a model"; },
         K::unsupportedModel, "model.bin"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(folder());
        SyntheticModel::write(folder());
        c.damage(folder());
        const auto failure = tryLoad(folder());
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->kind, c.kind) << failure->what;
        EXPECT_NE(failure->what.find(c.file), std::string::npos) << failure->what;
    }
}

TEST_F(ModelLoader, VocabularyFromTokenizerJson)
{
    SyntheticModel::write(folder());
    fs::remove(folder() / "vocabulary.txt");
    std::ofstream js(folder() / "tokenizer.json");
    js << R"({"model": {"vocab": {)";
    const auto vocab = SyntheticModel::vocabulary();
    for (int i = 0; i < SyntheticModel::kTextTokens; ++i)
        js << (i ? "," : "") << '"' << vocab[std::size_t(i)] << "\": " << i;
    js << R"(}}, "added_tokens": [)";
    for (std::size_t i = SyntheticModel::kTextTokens; i < vocab.size(); ++i)
        js << (i > SyntheticModel::kTextTokens ? "," : "") << R"({"id": )" << i << R"(, "content": ")" << vocab[i]
           << "\"}";
    js << "]}";
    js.close();
    EXPECT_FALSE(tryLoad(folder()).has_value());
}
