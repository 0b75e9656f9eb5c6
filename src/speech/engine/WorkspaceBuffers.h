#pragma once

// What a Workspace holds.

#include "Model.h"

#include <vector>

namespace engine {

struct WorkspaceBuffers {
    Scratch encoder;            // the encoder's working buffers
    std::vector<float> encoded; // encoder output of the current window
    DecoderState decoder;       // caches and buffers of the decoder
};

} // namespace engine
