#pragma once

#include "AppError.h"
#include "WhisperEngine.h"

// A failure of the speech engine as the service sees it: an AppError of
// domain "EngineError" (the kind's identifier as case, the engine's message
// as payload and description) that keeps the kind itself, so the service
// decides by kind rather than by the case's text.
class SpeechEngineError : public AppError {
public:
    using Kind = engine::EngineError::Kind;

    SpeechEngineError(Kind kind, const QString &message);
    explicit SpeechEngineError(const engine::EngineError &error);

    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};
