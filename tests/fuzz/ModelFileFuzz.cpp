// Fuzz target: arbitrary bytes as model.bin must be read, and every tensor
// taken from it, or throw EngineError.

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
        auto file = engine::ModelFile::read(path);
        for (const auto &name : file.names())
            file.take(name).expand();
    } catch (const engine::EngineError &) {
    }
    return 0;
}
