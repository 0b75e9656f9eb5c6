#include "TranscriptionResult.h"

namespace engine {

std::string TranscriptionResult::text() const
{
    std::string out;
    for (const auto &s : segments) {
        if (!out.empty())
            out += ' ';
        out += s.text;
    }
    const auto b = out.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    const auto e = out.find_last_not_of(" \t\r\n");
    return out.substr(b, e - b + 1);
}

} // namespace engine
