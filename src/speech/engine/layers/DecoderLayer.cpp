#include "DecoderLayer.h"

namespace engine {

DecoderLayer::DecoderLayer(WeightReader &weights, WeightReader &batchWeights, const std::string &scope, int d,
                           int heads)
    : m_selfAttention(weights, scope + "/self_attention", d, heads)
    , m_crossAttention(weights, scope + "/attention", d, heads, batchWeights)
    , m_feedForward(weights, scope + "/ffn", d)
{
}

void DecoderLayer::forward(float *x, int rows, Scratch &scratch, const SelfAttention::Cache &cache,
                           const CrossKeysValues &keysValues, int frames) const
{
    m_selfAttention.forward(x, rows, scratch, cache);
    m_crossAttention.forward(x, rows, scratch, keysValues, frames);
    m_feedForward.forward(x, rows, scratch);
}

} // namespace engine
