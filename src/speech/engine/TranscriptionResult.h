#pragma once

#include "Segment.h"

#include <string>
#include <vector>

namespace engine {

// What a transcription produced: its segments and the language decoded.
struct TranscriptionResult {
    std::vector<Segment> segments;
    std::string language;            // code of the language decoded ("en", "fr", ...)
    float languageProbability = 1.0f;

    // The segments' texts joined with single spaces, trimmed at both ends.
    std::string text() const;
};

} // namespace engine
