#pragma once

#include "EngineError.h"

#include <atomic>

namespace engine {

// Throws EngineError{cancelled} once `cancel` (may be null) is set.
inline void checkCancel(const std::atomic<bool> *cancel)
{
    if (cancel && cancel->load(std::memory_order_relaxed))
        throw EngineError(EngineError::Kind::cancelled, {}, "transcription cancelled");
}

} // namespace engine
