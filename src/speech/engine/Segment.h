#pragma once

#include <string>
#include <vector>

namespace engine {

// One stretch of decoded text with its times.
struct Segment {
    double start = 0;  // seconds from the start of the audio
    double end = 0;
    std::string text;  // UTF-8, ordinary tokens only (no special tokens)
    std::vector<int> tokens; // every sampled token of the segment, timestamps included
    float avgLogProb = 0;
    float noSpeechProb = 0;
    float compressionRatio = 0;
    float temperature = 0;
};

} // namespace engine
