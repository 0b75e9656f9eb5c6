#pragma once

#include "CrossAttention.h"
#include "FeedForward.h"
#include "PreNormResidual.h"
#include "SelfAttention.h"

#include <string>

namespace engine {

// One decoder layer: causal self-attention over the cached tokens and the
// new ones, attention over the encoder output, then the feed-forward.
class DecoderLayer {
public:
    // `batchWeights` keeps the cross-attention's key/value weights (see CrossAttention).
    DecoderLayer(WeightReader &weights, WeightReader &batchWeights, const std::string &scope, int d, int heads);

    // x[rows][d] in place, the rows following `cache.past` cached tokens.
    void forward(float *x, int rows, Scratch &scratch, const SelfAttention::Cache &cache,
                 const CrossKeysValues &keysValues, int frames) const;

    const CrossAttention &crossAttention() const { return m_crossAttention.sublayer(); }

private:
    PreNormResidual<SelfAttention> m_selfAttention;
    PreNormResidual<CrossAttention> m_crossAttention;
    PreNormResidual<FeedForward> m_feedForward;
};

} // namespace engine
