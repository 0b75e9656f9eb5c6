// Fuzz target: arbitrary bytes as model.bin must load or throw EngineError.

#include "FuzzInput.h"
#include "ModelFile.h"
#include "WhisperEngine.h"

#include <fstream>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const auto path = fuzz::scratch("model.bin");
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(data), std::streamsize(size));
    try {
        engine::ModelFile::read(path);
    } catch (const engine::EngineError &) {
    }
    return 0;
}
