#include "TranscriptionProgress.h"

#include "LogMel.h"

#include <algorithm>

namespace engine {

std::size_t samplesForFullWindow(int seekFrame)
{
    // The last frame of the window reads up to half an FFT past its centre,
    // which stays short of the next hop.
    return std::size_t(std::max(0, seekFrame) + LogMel::kWindowFrames) * LogMel::kHop;
}

std::size_t TranscriptionProgress::firstNeededSample() const
{
    // The first frame of the next window reads half an FFT before its centre.
    const std::size_t centre = std::size_t(std::max(0, seekFrame)) * LogMel::kHop;
    return centre > LogMel::kFft / 2 ? centre - LogMel::kFft / 2 : 0;
}

} // namespace engine
