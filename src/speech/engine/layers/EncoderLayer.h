#pragma once

#include "FeedForward.h"
#include "PreNormResidual.h"
#include "SelfAttention.h"

#include <atomic>
#include <string>

namespace engine {

// One encoder layer: self-attention over every frame, then the feed-forward.
class EncoderLayer {
public:
    EncoderLayer(WeightReader &weights, const std::string &scope, int d, int heads);

    // x[rows][d] in place.
    void forward(float *x, int rows, Scratch &scratch, const std::atomic<bool> *cancel) const;

private:
    PreNormResidual<SelfAttention> m_attention;
    PreNormResidual<FeedForward> m_feedForward;
};

} // namespace engine
