#include "WhisperEngine.h"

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
    }
    return "unknown";
}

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

class Model {};

WhisperEngine::WhisperEngine(std::unique_ptr<Model> model, int threads) : m_model(std::move(model)), m_threads(threads) {}
WhisperEngine::~WhisperEngine() = default;

std::unique_ptr<WhisperEngine> WhisperEngine::load(const std::filesystem::path &modelFolder, int)
{
    throw EngineError(EngineError::Kind::unsupportedModel, modelFolder.string(), "not implemented yet");
}

TranscriptionResult WhisperEngine::transcribe(std::span<const float>, const DecodingOptions &, const std::atomic<bool> *) const
{
    throw EngineError(EngineError::Kind::unsupportedModel, {}, "not implemented yet");
}

std::pair<std::string, float> WhisperEngine::detectLanguage(std::span<const float>, const std::atomic<bool> *) const
{
    throw EngineError(EngineError::Kind::unsupportedModel, {}, "not implemented yet");
}

bool WhisperEngine::isMultilingual() const { return false; }
int WhisperEngine::melBins() const { return 80; }
int WhisperEngine::threads() const { return m_threads; }

std::vector<float> readWav(const std::filesystem::path &file)
{
    throw EngineError(EngineError::Kind::invalidAudio, file.string(), "not implemented yet");
}

std::vector<float> decodeWav(std::span<const std::uint8_t>, const std::string &name)
{
    throw EngineError(EngineError::Kind::invalidAudio, name, "not implemented yet");
}

} // namespace engine
