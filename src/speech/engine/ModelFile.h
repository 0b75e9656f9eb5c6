#pragma once

// Reader for CTranslate2's model.bin: named tensors as float32 (float16 and
// int8 ones kept as stored until asked for float32), plus the small integer
// attributes (rank-0 variables).

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

namespace engine {

struct Tensor {
    std::vector<std::uint32_t> dims;
    std::vector<float> data;
    // float16 variables stay as stored until expand(); data is empty then.
    std::vector<std::uint16_t> half;
    // So do int8 ones: value = q8 · rowScale[row] (the file's 1 / scale, one
    // per row of the first dimension).
    std::vector<std::int8_t> q8;
    std::vector<float> rowScale;

    std::size_t size() const { return !half.empty() ? half.size() : !q8.empty() ? q8.size() : data.size(); }
    // Converts float16 or int8 values into data (no-op otherwise).
    void expand();
};

class ModelFile {
public:
    // Throws EngineError (missingFile, unreadableFile, badFormat, unsupportedModel).
    static ModelFile read(const std::filesystem::path &file);

    // Named tensor, aliases followed. Throws badFormat when absent.
    const Tensor &tensor(const std::string &name) const;
    bool has(const std::string &name) const;
    // Moves a tensor out (aliases are resolved). Throws badFormat when absent.
    Tensor take(const std::string &name);
    // The name a variable's data is stored under (itself unless it is an alias).
    std::string target(const std::string &name) const;
    // Integer attribute or `fallback` when absent.
    std::int64_t attribute(const std::string &name, std::int64_t fallback) const;

    std::uint32_t binaryVersion = 0;
    std::uint32_t specRevision = 0;
    std::string path;

private:
    std::string resolve(const std::string &name) const;

    std::unordered_map<std::string, Tensor> m_tensors;
    std::unordered_map<std::string, std::int64_t> m_attributes;
    std::unordered_map<std::string, std::string> m_aliases;
};

} // namespace engine
