#pragma once

// Helpers shared by the fuzz targets: splitting one input into the several
// files a target writes, and a private scratch path per process.

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// The input's parts between lines of "----" (the seeds' layout).
inline std::vector<std::string_view> sections(const std::uint8_t *data, std::size_t size)
{
    static constexpr std::string_view separator = "\n----\n";
    std::vector<std::string_view> out;
    std::string_view rest(reinterpret_cast<const char *>(data), size);
    for (;;) {
        const auto at = rest.find(separator);
        if (at == std::string_view::npos) {
            out.push_back(rest);
            return out;
        }
        out.push_back(rest.substr(0, at));
        rest.remove_prefix(at + separator.size());
    }
}

// A folder under the temporary directory that belongs to this process.
inline std::filesystem::path scratch(const std::string &name)
{
    return std::filesystem::temp_directory_path() / ("wispel-fuzz-" + name + "-" + std::to_string(::getpid()));
}

} // namespace fuzz
