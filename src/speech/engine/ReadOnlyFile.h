#pragma once

// A file opened once and read at given offsets, which notices when it is
// changed after it was opened: the model reader indexes model.bin first and
// reads each tensor's bytes only when it is needed, and those bytes must be
// the ones the index describes.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>

namespace engine {

class ReadOnlyFile {
public:
    // Throws EngineError: missingFile when absent, unreadableFile when it
    // cannot be opened or is not a regular file.
    explicit ReadOnlyFile(const std::filesystem::path &path);
    ReadOnlyFile(ReadOnlyFile &&other) noexcept;
    ReadOnlyFile &operator=(ReadOnlyFile &&other) noexcept;
    ReadOnlyFile(const ReadOnlyFile &) = delete;
    ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;
    ~ReadOnlyFile();

    const std::string &name() const { return m_name; }
    // The size when it was opened.
    std::uint64_t size() const { return m_size; }

    // Reads up to `n` bytes at `offset`; returns how many (fewer only at the
    // end of the file). Throws unreadableFile on a read error.
    std::size_t readSome(std::uint64_t offset, void *out, std::size_t n) const;
    // Reads exactly `n` bytes at `offset`, after checking that the file is
    // unchanged. Throws badFormat naming `what` when the file was changed or
    // cut short since it was opened, unreadableFile on a read error.
    void readExactly(std::uint64_t offset, void *out, std::size_t n, const std::string &what) const;

private:
    void close();

    int m_fd = -1;
    std::string m_name;
    std::uint64_t m_size = 0;
    std::timespec m_modified{};
};

} // namespace engine
