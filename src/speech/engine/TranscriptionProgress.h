#pragma once

#include "TranscriptionResult.h"

#include <cstddef>
#include <optional>

namespace engine {

// Where a transcription fed window by window stands: the windows decoded so
// far and where the next one starts.
struct TranscriptionProgress {
    int seekFrame = 0;                // 10 ms frames: where the next window starts
    std::optional<int> languageToken; // decided by the first window when no language is given
    TranscriptionResult result;       // segments of the windows decoded so far

    // The first sample the next window reads: what a caller must keep.
    std::size_t firstNeededSample() const;
};

// Samples an input must hold before the 30 s window starting at `seekFrame`
// can be decoded while the input still grows: later audio cannot change it.
std::size_t samplesForFullWindow(int seekFrame);

} // namespace engine
