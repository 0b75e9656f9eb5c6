// Fuzz target: arbitrary bytes as a WAV file must decode or throw EngineError.

#include "WhisperEngine.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        engine::decodeWav({data, size}, "fuzz.wav");
    } catch (const engine::EngineError &) {
    }
    return 0;
}
