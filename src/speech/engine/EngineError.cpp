#include "EngineError.h"

namespace engine {

EngineError::EngineError(Kind kind_, std::string file_, std::string message_)
    : kind(kind_), file(std::move(file_)), message(std::move(message_))
{
    m_what = file.empty() ? message : file + ": " + message;
}

const char *EngineError::what() const noexcept { return m_what.c_str(); }

const char *EngineError::kindName(Kind kind)
{
    switch (kind) {
    case Kind::missingFile: return "missingFile";
    case Kind::unreadableFile: return "unreadableFile";
    case Kind::badFormat: return "badFormat";
    case Kind::unsupportedModel: return "unsupportedModel";
    case Kind::invalidAudio: return "invalidAudio";
    case Kind::cancelled: return "cancelled";
    case Kind::invalidOptions: return "invalidOptions";
    case Kind::captureFailed: return "captureFailed";
    case Kind::contextExceeded: return "contextExceeded";
    }
    return "unknown";
}

} // namespace engine
