#include "Model.h"

#include "EngineError.h"
#include "Kernels.h"
#include "ModelFile.h"
#include "WeightReader.h"
#include "cpu/ComputeChoice.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

namespace engine {

namespace {

constexpr int kHeadWidth = kernels::kHeadWidth;
constexpr int kMaxLayers = 128;
constexpr int kMaxDModel = 4096;
constexpr int kMaxVocab = 1 << 20;

std::vector<int> intList(const nlohmann::json &j, const char *key)
{
    std::vector<int> out;
    if (j.contains(key) && j[key].is_array())
        for (auto &v : j[key])
            if (v.is_number_integer())
                out.push_back(v.get<int>());
    return out;
}

nlohmann::json readJson(const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    if (!in)
        throw EngineError(EngineError::Kind::unreadableFile, p.string(), "cannot open file");
    std::ostringstream s;
    s << in.rdbuf();
    try {
        auto j = nlohmann::json::parse(s.str());
        if (!j.is_object())
            throw EngineError(EngineError::Kind::badFormat, p.string(), "not a JSON object");
        return j;
    } catch (const nlohmann::json::exception &e) {
        throw EngineError(EngineError::Kind::badFormat, p.string(), std::string("bad JSON: ") + e.what());
    }
}

} // namespace

std::unique_ptr<Model> Model::load(const std::filesystem::path &folder, ComputeType compute)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        throw EngineError(EngineError::Kind::missingFile, folder.string(), "model folder not found");
    const auto configPath = folder / "config.json";
    if (!std::filesystem::exists(configPath, ec))
        throw EngineError(EngineError::Kind::missingFile, configPath.string(), "file not found");
    const auto config = readJson(configPath);

    ModelFile file = ModelFile::read(folder / "model.bin");
    auto m = std::make_unique<Model>();
    const auto bad = [&](const std::string &what) {
        return EngineError(EngineError::Kind::badFormat, file.path, what);
    };

    // Shapes only: each tensor's data is read when its layer takes it.
    const auto &c1 = file.dims("encoder/conv1/weight");
    if (c1.size() != 3 || c1[2] != 3)
        throw bad("encoder/conv1/weight has shape " + WeightReader::shapeText(c1) + ", expected [d, mels, 3]");
    m->dModel = int(c1[0]);
    m->mels = int(c1[1]);
    if (m->dModel <= 0 || m->dModel > kMaxDModel || m->dModel % kHeadWidth != 0)
        throw EngineError(EngineError::Kind::unsupportedModel, file.path,
                          "unsupported model width " + std::to_string(m->dModel));
    if (m->mels != 80 && m->mels != 128)
        throw EngineError(EngineError::Kind::unsupportedModel, file.path,
                          "unsupported mel bin count " + std::to_string(m->mels));
    if (const auto pre = folder / "preprocessor_config.json"; std::filesystem::exists(pre, ec)) {
        const auto j = readJson(pre);
        if (j.contains("feature_size") && j["feature_size"].is_number_integer() &&
            j["feature_size"].get<int>() != m->mels)
            throw EngineError(EngineError::Kind::badFormat, pre.string(),
                              "feature_size " + std::to_string(j["feature_size"].get<int>()) +
                                  " does not match the model's " + std::to_string(m->mels) + " mel bins");
    }
    const int d = m->dModel;
    // Compared without multiplying: a head count from the file times the
    // head width could wrap around to the width and pass.
    const std::int64_t heads = file.attribute("encoder/num_heads", d / kHeadWidth);
    if (heads != d / kHeadWidth)
        throw EngineError(EngineError::Kind::unsupportedModel, file.path,
                          std::to_string(heads) + " heads do not fit width " + std::to_string(d));
    m->heads = int(heads);
    if (file.attribute("decoder/num_heads", heads) != heads)
        throw EngineError(EngineError::Kind::unsupportedModel, file.path, "encoder and decoder head counts differ");

    const auto &emb = file.dims("decoder/embeddings/weight");
    if (emb.size() != 2 || int(emb[1]) != d || emb[0] == 0 || emb[0] > kMaxVocab)
        throw bad("decoder/embeddings/weight has shape " + WeightReader::shapeText(emb));
    m->vocab = int(emb[0]);

    auto countLayers = [&](const std::string &prefix) {
        int n = 0;
        while (n < kMaxLayers && file.has(prefix + std::to_string(n) + "/ffn/linear_0/weight"))
            ++n;
        return n;
    };
    const int encoderLayers = countLayers("encoder/layer_");
    const int decoderLayers = countLayers("decoder/layer_");
    if (encoderLayers == 0 || decoderLayers == 0)
        throw bad("model has no encoder or decoder layers");

    WeightReader w{file, compute};
    // int8_decoder's encoder is all batches: kept as stored where they run at
    // float32's rate whatever the weights are, as bfloat16 where the CPU
    // multiplies that faster. The cross-attention's keys and values are a
    // batch over the encoder's output too and go with it in bfloat16 (a
    // prompt, also a batch, does not: the same tokens decoded one at a time
    // must give the same text).
    const ComputeType encoderCompute = cpu::encoderComputeType(compute);
    WeightReader encoderWeights{file, encoderCompute};
    WeightReader &keysValuesWeights = encoderCompute == ComputeType::bfloat16 ? encoderWeights : w;
    m->halfKeysValues = compute == ComputeType::int8Decoder && kernels::halfWeights();
    const auto ud = std::uint32_t(d);
    const int h = m->heads;
    m->conv1 = Conv1d(encoderWeights, "encoder/conv1", d, m->mels, 1);
    m->conv2 = Conv1d(encoderWeights, "encoder/conv2", d, d, 2);
    m->encoderPositions = w.values("encoder/position_encodings/encodings", {kEncoderFrames, ud});
    m->encoderLayers.reserve(std::size_t(encoderLayers));
    for (int i = 0; i < encoderLayers; ++i)
        m->encoderLayers.emplace_back(encoderWeights, "encoder/layer_" + std::to_string(i), d, h);
    m->encoderNorm = LayerNorm(encoderWeights, "encoder/layer_norm", d);

    const bool tied = !file.has("decoder/projection/weight") ||
                      file.target("decoder/projection/weight") == file.target("decoder/embeddings/weight");
    m->embeddings = Linear(w, "decoder/embeddings", m->vocab, d, false);
    if (!tied)
        m->projection = Linear(w, "decoder/projection", m->vocab, d, false);
    m->decoderPositions = w.values("decoder/position_encodings/encodings", {kMaxContext, ud});
    m->decoderLayers.reserve(std::size_t(decoderLayers));
    for (int i = 0; i < decoderLayers; ++i)
        m->decoderLayers.emplace_back(w, keysValuesWeights, "decoder/layer_" + std::to_string(i), d, h);
    m->decoderNorm = LayerNorm(w, "decoder/layer_norm", d);

    m->tokenizer = Tokenizer::load(folder, m->vocab);
    m->config.suppressIds = intList(config, "suppress_ids");
    m->config.suppressIdsBegin = intList(config, "suppress_ids_begin");
    m->config.langIds = intList(config, "lang_ids");
    m->logMel = LogMel(m->mels);
    return m;
}


std::vector<float> Model::encode(const float *mel, const std::atomic<bool> *cancel, int frames) const
{
    std::vector<float> out;
    Scratch scratch;
    encode(mel, frames, out, scratch, cancel);
    return out;
}

void Model::encode(const float *mel, int frames, std::vector<float> &out, Scratch &scratch,
                   const std::atomic<bool> *cancel) const
{
    const int d = dModel;
    frames = std::clamp(frames / 2 * 2, 2, LogMel::kWindowFrames);
    const int n = conv2.positions(frames); // frames / 2, after the stride-2 convolution
    // The convolutions unfold their input into the feed-forward's buffer and
    // the first one's output waits in the projections' one, both free until
    // the layers run.
    float *y1 = Scratch::take(scratch.projected, std::size_t(frames) * d);
    conv1.forward(mel, frames, std::size_t(frames), 1, y1, scratch.hidden, cancel);
    kernels::gelu(y1, std::size_t(frames) * d);
    checkCancel(cancel);
    float *x = Scratch::take(scratch.residual, std::size_t(n) * d);
    conv2.forward(y1, frames, 1, std::size_t(d), x, scratch.hidden, cancel);
    kernels::gelu(x, std::size_t(n) * d);
    kernels::add(x, encoderPositions.data(), std::size_t(n) * d);

    for (const auto &layer : encoderLayers) {
        checkCancel(cancel);
        layer.forward(x, n, scratch, cancel);
    }
    out.resize(std::size_t(n) * d);
    encoderNorm.forward(x, n, out.data());
}

void Model::beginWindow(const std::vector<float> &encoderOut, DecoderState &state,
                        const std::atomic<bool> *cancel) const
{
    const int d = dModel;
    const auto layers = decoderLayers.size();
    state.frames = int(encoderOut.size() / std::size_t(d));
    state.crossKv.resize(layers);
    state.selfK.resize(layers);
    state.selfV.resize(layers);
    for (std::size_t i = 0; i < layers; ++i) {
        checkCancel(cancel);
        CrossKeysValues &kv = state.crossKv[i];
        if (kv.half != halfKeysValues) // a state last used by another model
            kv = CrossKeysValues{halfKeysValues, {}, {}};
        decoderLayers[i].crossAttention().keysValues(encoderOut.data(), state.frames, kv, state.scratch, cancel);
        state.selfK[i].assign(std::size_t(kMaxContext) * d, 0.0f);
        state.selfV[i].assign(std::size_t(kMaxContext) * d, 0.0f);
    }
    state.length = 0;
}

std::vector<float> Model::decode(std::span<const int> tokens, DecoderState &state,
                                 const std::atomic<bool> *cancel) const
{
    const int d = dModel;
    const int t = int(tokens.size());
    const int p = state.length;
    if (t == 0 || p + t > kMaxContext)
        throw EngineError(EngineError::Kind::contextExceeded, {}, "decoder context exceeded");
    Scratch &scratch = state.scratch;
    float *x = Scratch::take(scratch.residual, std::size_t(t) * d);
    for (int i = 0; i < t; ++i) {
        const int tok = tokens[std::size_t(i)];
        if (tok < 0 || tok >= vocab)
            throw EngineError(EngineError::Kind::badFormat, {}, "token id out of range");
        float *xi = x + std::size_t(i) * d;
        embeddings.weight().row(tok, xi);
        kernels::add(xi, decoderPositions.data() + std::size_t(p + i) * d, std::size_t(d));
    }
    for (std::size_t li = 0; li < decoderLayers.size(); ++li) {
        checkCancel(cancel);
        const SelfAttention::Cache cache{state.selfK[li].data(), state.selfV[li].data(), p};
        decoderLayers[li].forward(x, t, scratch, cache, state.crossKv[li], state.frames);
    }
    state.length = p + t;
    std::vector<float> h(std::size_t(t) * d);
    decoderNorm.forward(x, t, h.data());
    return h;
}

void Model::logits(const float *hidden, float *out) const
{
    (projection.empty() ? embeddings : projection).forward(hidden, 1, out);
}

} // namespace engine
