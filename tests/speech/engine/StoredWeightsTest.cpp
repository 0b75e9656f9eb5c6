// Weights are used in the type the model file stores them in: a model whose
// weights are float16, or int8 with scales, computes what the same values
// stored as float32 compute, in the encoder's batched products, the prompt
// prefill and the per-token decoder steps.

#include <gtest/gtest.h>

#include "Kernels.h"
#include "cpu/ParallelFor.h"
#include "Model.h"
#include "SyntheticModel.h"
#include "WhisperEngine.h"

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstring>

using enginetest::ModelBin;
using enginetest::SyntheticModel;
using enginetest::Variable;
namespace fs = std::filesystem;

namespace {

std::vector<float> valuesOf(const Variable &v)
{
    std::vector<float> out;
    if (v.dtype == 4) {
        std::vector<std::uint16_t> half(v.bytes.size() / 2);
        std::memcpy(half.data(), v.bytes.data(), v.bytes.size());
        out.resize(half.size());
        engine::kernels::halfToFloat(half.data(), out.data(), half.size());
    } else if (v.dtype == 0) {
        out.resize(v.bytes.size() / 4);
        std::memcpy(out.data(), v.bytes.data(), v.bytes.size());
    }
    return out;
}

void storeFloat32(Variable &v, const std::vector<float> &values)
{
    v.dtype = 0;
    v.bytes.resize(values.size() * 4);
    std::memcpy(v.bytes.data(), values.data(), v.bytes.size());
}

bool isMatrixWeight(const Variable &v)
{
    return v.dims.size() >= 2 && v.name.size() > 7 && v.name.ends_with("/weight");
}

// Every float16 variable as float32, same values.
void allFloat32(ModelBin &m)
{
    for (Variable &v : m.variables)
        if (v.dtype == 4)
            storeFloat32(v, valuesOf(v));
}

// Every float16 matrix weight quantized to int8 with a scale per row
// (`asFloat32`: the dequantized values stored as float32 instead).
void quantized(ModelBin &m, bool asFloat32)
{
    std::vector<Variable> scales;
    for (Variable &v : m.variables) {
        if (v.dtype != 4 || !isMatrixWeight(v))
            continue;
        const auto values = valuesOf(v);
        const std::size_t rows = v.dims[0], cols = values.size() / rows;
        std::vector<std::int8_t> q(values.size());
        std::vector<float> scale(rows), dequantized(values.size());
        for (std::size_t r = 0; r < rows; ++r) {
            float top = 1e-6f;
            for (std::size_t c = 0; c < cols; ++c)
                top = std::max(top, std::abs(values[r * cols + c]));
            scale[r] = 127.0f / top;
            const float inverse = 1.0f / scale[r];
            for (std::size_t c = 0; c < cols; ++c) {
                q[r * cols + c] = std::int8_t(std::lround(values[r * cols + c] * scale[r]));
                dequantized[r * cols + c] = float(q[r * cols + c]) * inverse;
            }
        }
        if (asFloat32) {
            storeFloat32(v, dequantized);
            continue;
        }
        v.dtype = 1;
        v.bytes.assign(reinterpret_cast<const std::uint8_t *>(q.data()),
                       reinterpret_cast<const std::uint8_t *>(q.data()) + q.size());
        Variable s{v.name + "_scale", {std::uint32_t(rows)}, 0, {}};
        storeFloat32(s, scale);
        scales.push_back(std::move(s));
    }
    // A scale the file already had stays; the rest are added.
    for (Variable &s : scales)
        if (!m.find(s.name))
            m.variables.push_back(std::move(s));
}

struct Outputs {
    std::vector<float> encoded, prefillLogits, stepLogits;
};

// Encoder output, the logits after a 12-token prompt (a batch) and after one
// more token (a per-token step).
Outputs run(const fs::path &folder)
{
    const auto model = engine::Model::load(folder);
    std::vector<float> mel(std::size_t(model->mels) * 3000);
    for (std::size_t i = 0; i < mel.size(); ++i)
        mel[i] = float(std::sin(double(i) * 0.37)) * 0.8f;
    Outputs out;
    out.encoded = model->encode(mel.data(), nullptr);
    engine::DecoderState state;
    model->beginWindow(out.encoded, state);
    std::vector<int> prompt;
    for (int i = 0; i < 12; ++i)
        prompt.push_back(3 + 7 * i);
    const auto hidden = model->decode(prompt, state, nullptr);
    out.prefillLogits.resize(std::size_t(model->vocab));
    model->logits(hidden.data() + hidden.size() - std::size_t(model->dModel), out.prefillLogits.data());
    const int next = 42;
    const auto step = model->decode(std::span<const int>(&next, 1), state, nullptr);
    out.stepLogits.resize(std::size_t(model->vocab));
    model->logits(step.data(), out.stepLogits.data());
    return out;
}

void expectClose(const std::vector<float> &got, const std::vector<float> &want, const char *what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    float scale = 1e-6f, worst = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
        scale = std::max(scale, std::abs(want[i]));
        worst = std::max(worst, std::abs(got[i] - want[i]));
    }
    EXPECT_LE(worst, 1e-4f * scale) << what << ": largest difference " << worst << " of values up to " << scale;
}

} // namespace

TEST(StoredWeights, Float16AndInt8ComputeWhatTheirFloat32ValuesCompute)
{
    engine::cpu::setThreads(2);
    QTemporaryDir dir;
    const fs::path root(dir.path().toStdString());
    SyntheticModel::write(root / "f16");
    SyntheticModel::write(root / "f32", allFloat32);
    SyntheticModel::write(root / "i8", [](ModelBin &m) { quantized(m, false); });
    SyntheticModel::write(root / "i8-as-f32", [](ModelBin &m) {
        quantized(m, true);
        allFloat32(m);
    });

    const Outputs f16 = run(root / "f16"), f32 = run(root / "f32");
    expectClose(f16.encoded, f32.encoded, "float16 encoder");
    expectClose(f16.prefillLogits, f32.prefillLogits, "float16 prompt");
    expectClose(f16.stepLogits, f32.stepLogits, "float16 step");

    const Outputs i8 = run(root / "i8"), i8f = run(root / "i8-as-f32");
    expectClose(i8.encoded, i8f.encoded, "int8 encoder");
    expectClose(i8.prefillLogits, i8f.prefillLogits, "int8 prompt");
    expectClose(i8.stepLogits, i8f.stepLogits, "int8 step");
    engine::cpu::setThreads(1);
}

TEST(StoredWeights, DecoderRefusesTokensBeyondItsContext)
{
    QTemporaryDir dir;
    const fs::path folder(dir.path().toStdString());
    SyntheticModel::write(folder);
    const auto model = engine::Model::load(folder);
    const std::vector<float> mel(std::size_t(model->mels) * 3000, 0.0f);
    engine::DecoderState state;
    model->beginWindow(model->encode(mel.data(), nullptr), state);

    const std::vector<int> tooMany(std::size_t(engine::Model::kMaxContext) + 1, 3);
    for (const std::vector<int> &tokens : {tooMany, std::vector<int>{}}) {
        SCOPED_TRACE(tokens.size());
        try {
            const std::vector<float> hidden = model->decode(tokens, state, nullptr);
            ADD_FAILURE() << "decoded " << hidden.size() << " values";
        } catch (const engine::EngineError &e) {
            EXPECT_EQ(e.kind, engine::EngineError::Kind::contextExceeded);
            EXPECT_STREQ(e.what(), "decoder context exceeded");
        }
    }
}
