#include "Model.h"

#include "Kernels.h"
#include "ModelFile.h"
#include "WeightConversion.h"
#include "WhisperEngine.h"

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

std::string shapeText(const std::vector<std::uint32_t> &dims)
{
    std::string s = "[";
    for (std::size_t i = 0; i < dims.size(); ++i)
        s += (i ? ", " : "") + std::to_string(dims[i]);
    return s + "]";
}

// Takes tensors out of the file, checking each one's shape.
struct Loader {
    ModelFile &file;

    Tensor takeTensor(const std::string &name, const std::vector<std::uint32_t> &shape)
    {
        Tensor t = file.take(name);
        if (t.dims != shape)
            throw EngineError(EngineError::Kind::badFormat, file.path,
                              "variable " + name + " has shape " + shapeText(t.dims) + ", expected " +
                                  shapeText(shape));
        return t;
    }
    std::vector<float> take(const std::string &name, const std::vector<std::uint32_t> &shape)
    {
        Tensor t = takeTensor(name, shape);
        t.expand();
        return std::move(t.data);
    }
    ComputeType compute = ComputeType::float16;

    // The weights in the compute type's data type: float16 keeps them as
    // stored (WeightMatrix::fromTensor), int8 keeps stored int8 and quantizes
    // the rest per row, bfloat16 rounds, float32 expands. Convolutions
    // (`asStored`) stay as stored in every type but float32.
    // `shape` is the stored one when it is not [out][in] (convolutions).
    Linear linear(const std::string &scope, int out, int in, bool bias = true,
                  std::vector<std::uint32_t> shape = {}, bool asStored = false)
    {
        if (shape.empty())
            shape = {std::uint32_t(out), std::uint32_t(in)};
        Linear l;
        l.weight = WeightMatrix::fromTensor(takeTensor(scope + "/weight", shape), out, in);
        if (compute == ComputeType::float32 || (!asStored && compute != ComputeType::float16)) {
            l.weight = convertWeights(std::move(l.weight), weightTypeFor(compute));
            l.weight.quantizedInput = compute == ComputeType::int8;
        }
        if (bias)
            l.b = take(scope + "/bias", {std::uint32_t(out)});
        return l;
    }
    Norm norm(const std::string &scope, int d)
    {
        return Norm{take(scope + "/gamma", {std::uint32_t(d)}), take(scope + "/beta", {std::uint32_t(d)})};
    }
};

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

    const Tensor &c1 = file.tensor("encoder/conv1/weight");
    if (c1.dims.size() != 3 || c1.dims[2] != 3)
        throw bad("encoder/conv1/weight has shape " + shapeText(c1.dims) + ", expected [d, mels, 3]");
    m->dModel = int(c1.dims[0]);
    m->mels = int(c1.dims[1]);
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

    const Tensor &emb = file.tensor("decoder/embeddings/weight");
    if (emb.dims.size() != 2 || int(emb.dims[1]) != d || emb.dims[0] == 0 || emb.dims[0] > kMaxVocab)
        throw bad("decoder/embeddings/weight has shape " + shapeText(emb.dims));
    m->vocab = int(emb.dims[0]);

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

    Loader l{file, compute};
    const auto ud = std::uint32_t(d);
    m->conv1 = l.linear("encoder/conv1", d, m->mels * 3, true, {ud, std::uint32_t(m->mels), 3}, true);
    m->conv2 = l.linear("encoder/conv2", d, d * 3, true, {ud, ud, 3}, true);
    m->encoderPositions = l.take("encoder/position_encodings/encodings", {kEncoderFrames, ud});
    for (int i = 0; i < encoderLayers; ++i) {
        const auto p = "encoder/layer_" + std::to_string(i);
        EncoderLayer e;
        e.attnNorm = l.norm(p + "/self_attention/layer_norm", d);
        e.qkv = l.linear(p + "/self_attention/linear_0", 3 * d, d);
        e.attnOut = l.linear(p + "/self_attention/linear_1", d, d);
        e.ffnNorm = l.norm(p + "/ffn/layer_norm", d);
        e.ffn1 = l.linear(p + "/ffn/linear_0", 4 * d, d);
        e.ffn2 = l.linear(p + "/ffn/linear_1", d, 4 * d);
        m->encoderLayers.push_back(std::move(e));
    }
    m->encoderNorm = l.norm("encoder/layer_norm", d);

    const bool tied = !file.has("decoder/projection/weight") ||
                      file.target("decoder/projection/weight") == file.target("decoder/embeddings/weight");
    m->embeddings = l.linear("decoder/embeddings", m->vocab, d, false);
    if (!tied)
        m->projection = l.linear("decoder/projection", m->vocab, d, false);
    m->decoderPositions = l.take("decoder/position_encodings/encodings", {kMaxContext, ud});
    for (int i = 0; i < decoderLayers; ++i) {
        const auto p = "decoder/layer_" + std::to_string(i);
        DecoderLayer e;
        e.selfNorm = l.norm(p + "/self_attention/layer_norm", d);
        e.selfQkv = l.linear(p + "/self_attention/linear_0", 3 * d, d);
        e.selfOut = l.linear(p + "/self_attention/linear_1", d, d);
        e.crossNorm = l.norm(p + "/attention/layer_norm", d);
        e.crossQ = l.linear(p + "/attention/linear_0", d, d);
        e.crossKv = l.linear(p + "/attention/linear_1", 2 * d, d);
        e.crossOut = l.linear(p + "/attention/linear_2", d, d);
        e.ffnNorm = l.norm(p + "/ffn/layer_norm", d);
        e.ffn1 = l.linear(p + "/ffn/linear_0", 4 * d, d);
        e.ffn2 = l.linear(p + "/ffn/linear_1", d, 4 * d);
        m->decoderLayers.push_back(std::move(e));
    }
    m->decoderNorm = l.norm("decoder/layer_norm", d);

    m->tokenizer = Tokenizer::load(folder, m->vocab);
    m->config.suppressIds = intList(config, "suppress_ids");
    m->config.suppressIdsBegin = intList(config, "suppress_ids_begin");
    m->config.langIds = intList(config, "lang_ids");
    m->logMel = LogMel(m->mels);
    return m;
}


std::vector<float> Model::encode(const float *mel, const std::atomic<bool> *cancel, int frames) const
{
    const int d = dModel;
    frames = std::clamp(frames / 2 * 2, 2, LogMel::kWindowFrames);
    const int positions = frames / 2; // after the stride-2 convolution
    // conv1: kernel 3, stride 1, padding 1, as a matrix product over unfolded input.
    std::vector<float> cols(std::size_t(frames) * mels * 3, 0.0f);
    for (int t = 0; t < frames; ++t)
        for (int c = 0; c < mels; ++c)
            for (int k = 0; k < 3; ++k) {
                const int src = t + k - 1;
                if (src >= 0 && src < frames)
                    cols[(std::size_t(t) * mels + c) * 3 + k] = mel[std::size_t(c) * frames + src];
            }
    std::vector<float> y1(std::size_t(frames) * d);
    conv1.apply(cols.data(), frames, y1.data(), cancel);
    kernels::gelu(y1.data(), y1.size());
    checkCancel(cancel);
    // conv2: kernel 3, stride 2, padding 1.
    cols.assign(std::size_t(positions) * d * 3, 0.0f);
    for (int t = 0; t < positions; ++t)
        for (int k = 0; k < 3; ++k) {
            const int src = 2 * t + k - 1;
            if (src < 0 || src >= frames)
                continue;
            const float *in = y1.data() + std::size_t(src) * d;
            float *out = cols.data() + std::size_t(t) * d * 3 + k;
            for (int c = 0; c < d; ++c)
                out[std::size_t(c) * 3] = in[c];
        }
    y1 = {};
    std::vector<float> x(std::size_t(positions) * d);
    conv2.apply(cols.data(), positions, x.data(), cancel);
    cols = {};
    kernels::gelu(x.data(), x.size());
    kernels::add(x.data(), encoderPositions.data(), x.size());

    const int n = positions;
    std::vector<float> h(std::size_t(n) * d), qkv(std::size_t(n) * 3 * d), att(std::size_t(n) * d),
        ffn(std::size_t(n) * 4 * d);
    for (const auto &layer : encoderLayers) {
        checkCancel(cancel);
        kernels::layerNorm(x.data(), n, d, layer.attnNorm.gamma.data(), layer.attnNorm.beta.data(), h.data());
        layer.qkv.apply(h.data(), n, qkv.data(), cancel);
        kernels::attention(qkv.data(), 3 * d, qkv.data() + d, qkv.data() + 2 * d, 3 * d, n, n, heads, -1, att.data(), d,
                  cancel);
        layer.attnOut.apply(att.data(), n, h.data(), cancel);
        kernels::add(x.data(), h.data(), x.size());
        kernels::layerNorm(x.data(), n, d, layer.ffnNorm.gamma.data(), layer.ffnNorm.beta.data(), h.data());
        layer.ffn1.apply(h.data(), n, ffn.data(), cancel);
        kernels::gelu(ffn.data(), ffn.size());
        layer.ffn2.apply(ffn.data(), n, h.data(), cancel);
        kernels::add(x.data(), h.data(), x.size());
    }
    kernels::layerNorm(x.data(), n, d, encoderNorm.gamma.data(), encoderNorm.beta.data(), h.data());
    return h;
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
        const auto &cl = decoderLayers[i].crossKv;
        state.crossKv[i].resize(std::size_t(state.frames) * 2 * d);
        cl.apply(encoderOut.data(), state.frames, state.crossKv[i].data(), cancel);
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
    std::vector<float> x(std::size_t(t) * d);
    for (int i = 0; i < t; ++i) {
        const int tok = tokens[std::size_t(i)];
        if (tok < 0 || tok >= vocab)
            throw EngineError(EngineError::Kind::badFormat, {}, "token id out of range");
        float *xi = x.data() + std::size_t(i) * d;
        embeddings.weight.row(tok, xi);
        kernels::add(xi, decoderPositions.data() + std::size_t(p + i) * d, std::size_t(d));
    }
    std::vector<float> h(std::size_t(t) * d), qkv(std::size_t(t) * 3 * d), att(std::size_t(t) * d),
        ffn(std::size_t(t) * 4 * d);
    for (std::size_t li = 0; li < decoderLayers.size(); ++li) {
        checkCancel(cancel);
        const auto &layer = decoderLayers[li];
        // Self-attention over the cache plus the new tokens.
        kernels::layerNorm(x.data(), t, d, layer.selfNorm.gamma.data(), layer.selfNorm.beta.data(), h.data());
        layer.selfQkv.apply(h.data(), t, qkv.data());
        float *K = state.selfK[li].data();
        float *V = state.selfV[li].data();
        for (int i = 0; i < t; ++i) {
            std::copy_n(qkv.data() + std::size_t(i) * 3 * d + d, d, K + std::size_t(p + i) * d);
            std::copy_n(qkv.data() + std::size_t(i) * 3 * d + 2 * d, d, V + std::size_t(p + i) * d);
        }
        kernels::attention(qkv.data(), 3 * d, K, V, d, t, p + t, heads, p, att.data(), d);
        layer.selfOut.apply(att.data(), t, h.data());
        kernels::add(x.data(), h.data(), x.size());
        // Cross-attention over the encoder output.
        kernels::layerNorm(x.data(), t, d, layer.crossNorm.gamma.data(), layer.crossNorm.beta.data(), h.data());
        layer.crossQ.apply(h.data(), t, qkv.data());
        const float *kv = state.crossKv[li].data();
        kernels::attention(qkv.data(), d, kv, kv + d, 2 * d, t, state.frames, heads, -1, att.data(), d);
        layer.crossOut.apply(att.data(), t, h.data());
        kernels::add(x.data(), h.data(), x.size());
        // Feed-forward.
        kernels::layerNorm(x.data(), t, d, layer.ffnNorm.gamma.data(), layer.ffnNorm.beta.data(), h.data());
        layer.ffn1.apply(h.data(), t, ffn.data());
        kernels::gelu(ffn.data(), ffn.size());
        layer.ffn2.apply(ffn.data(), t, h.data());
        kernels::add(x.data(), h.data(), x.size());
    }
    state.length = p + t;
    kernels::layerNorm(x.data(), t, d, decoderNorm.gamma.data(), decoderNorm.beta.data(), h.data());
    return h;
}

void Model::logits(const float *hidden, float *out) const
{
    (projection.weight.empty() ? embeddings : projection).apply(hidden, 1, out);
}

void Linear::apply(const float *x, int rows, float *y, const std::atomic<bool> *cancel) const
{
    const float *bias = b.empty() ? nullptr : b.data();
    checkCancel(cancel);
    kernels::linear(x, rows, weight, bias, y, cancel);
    checkCancel(cancel);
}

} // namespace engine
