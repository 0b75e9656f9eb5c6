#pragma once

// Reader for CTranslate2's model.bin: named tensors as float32 (float16 and
// int8 ones kept as stored until asked for float32), plus the small integer
// attributes (rank-0 variables).
//
// read() indexes the file (names, shapes, data types, where each tensor's
// bytes are, aliases, attributes, int8 row scales) and checks every size
// there; a tensor's bytes are read only when it is taken or asked for, so a
// model being built holds at most one tensor of the file beside its weights.
// The file stays open until the ModelFile is gone. One thread at a time:
// tensor() reads into the object although it is const.

#include "ReadOnlyFile.h"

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
    // Bytes of values held (whatever their type).
    std::size_t bytes() const;
    // Converts float16 or int8 values into data (no-op otherwise).
    void expand();
};

class ModelFile {
public:
    // Throws EngineError (missingFile, unreadableFile, badFormat, unsupportedModel).
    static ModelFile read(const std::filesystem::path &file);

    ModelFile(ModelFile &&other) noexcept;
    ModelFile &operator=(ModelFile &&other) noexcept;
    ModelFile(const ModelFile &) = delete;
    ModelFile &operator=(const ModelFile &) = delete;
    ~ModelFile();

    // Shape of a named tensor, aliases followed, without reading its data.
    // Throws badFormat when absent.
    const std::vector<std::uint32_t> &dims(const std::string &name) const;
    // Named tensor, aliases followed; its data is read now and kept until it
    // is taken. Throws badFormat when absent or when the file changed since
    // read(), unreadableFile on a read error.
    const Tensor &tensor(const std::string &name) const;
    bool has(const std::string &name) const;
    // Moves a tensor out (aliases are resolved), reading its data unless
    // tensor() already did. Throws like tensor().
    Tensor take(const std::string &name);
    // The name a variable's data is stored under (itself unless it is an alias).
    std::string target(const std::string &name) const;
    // The stored tensors' names (not the aliases, not the attributes), sorted.
    std::vector<std::string> names() const;
    // Integer attribute or `fallback` when absent.
    std::int64_t attribute(const std::string &name, std::int64_t fallback) const;

    // Bytes of tensor data that ModelFile objects of this process hold (int8
    // row scales, tensors asked for and not yet taken), now and at most since
    // resetPeakHeldBytes(): what loading a model keeps beyond the weights
    // built so far. For tests and the bench.
    static std::size_t heldBytes();
    static std::size_t peakHeldBytes();
    static void resetPeakHeldBytes();

    std::uint32_t binaryVersion = 0;
    std::uint32_t specRevision = 0;
    std::string path;

private:
    // Where a tensor's data is and what it is stored as.
    struct Entry {
        std::vector<std::uint32_t> dims;
        std::uint8_t type = 0;
        std::uint64_t offset = 0;
        std::uint64_t elements = 0;
        std::vector<float> rowScale; // int8 only: 1 / the file's scale, per row
    };

    explicit ModelFile(ReadOnlyFile file) : m_file(std::move(file)) {}
    std::string resolve(const std::string &name) const;
    const Entry &entry(const std::string &name, std::string &resolved) const;
    Tensor load(const std::string &name, const Entry &e) const;

    ReadOnlyFile m_file;
    std::unordered_map<std::string, Entry> m_entries;
    // Tensors whose data is in memory: the int8 scales and those asked for.
    mutable std::unordered_map<std::string, Tensor> m_held;
    mutable std::size_t m_heldBytes = 0;
    std::unordered_map<std::string, std::int64_t> m_attributes;
    std::unordered_map<std::string, std::string> m_aliases;
};

} // namespace engine
