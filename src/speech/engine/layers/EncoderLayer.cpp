#include "EncoderLayer.h"

namespace engine {

EncoderLayer::EncoderLayer(WeightReader &weights, const std::string &scope, int d, int heads)
    : m_attention(weights, scope + "/self_attention", d, heads), m_feedForward(weights, scope + "/ffn", d)
{
}

void EncoderLayer::forward(float *x, int rows, Scratch &scratch, const std::atomic<bool> *cancel) const
{
    m_attention.forward(x, rows, scratch, cancel);
    m_feedForward.forward(x, rows, scratch, cancel);
}

} // namespace engine
