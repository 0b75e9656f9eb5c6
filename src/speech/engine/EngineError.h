#pragma once

// The engine's one error type: every failure of loading, reading audio or
// transcribing is thrown as an EngineError.

#include <exception>
#include <string>

namespace engine {

// A typed engine failure. `file` names the file involved (may be empty),
// `message` says what is wrong with it.
struct EngineError : std::exception {
    enum class Kind {
        missingFile,
        unreadableFile,
        badFormat,
        unsupportedModel,
        invalidAudio,
        cancelled,
        invalidOptions,
        captureFailed,   // the microphone could not be opened (live stream)
        contextExceeded, // more tokens than the decoder's context holds
    };

    EngineError(Kind kind, std::string file, std::string message);

    Kind kind;
    std::string file;
    std::string message;

    // "<file>: <message>" (or just the message when no file is involved).
    const char *what() const noexcept override;
    // The kind's identifier, e.g. "badFormat".
    static const char *kindName(Kind kind);

private:
    std::string m_what;
};

} // namespace engine
