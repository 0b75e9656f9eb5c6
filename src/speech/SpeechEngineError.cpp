#include "SpeechEngineError.h"

SpeechEngineError::SpeechEngineError(Kind kind, const QString &message)
    : AppError(QStringLiteral("EngineError"), QString::fromLatin1(engine::EngineError::kindName(kind)), message,
               message)
    , m_kind(kind)
{
}

SpeechEngineError::SpeechEngineError(const engine::EngineError &error)
    : SpeechEngineError(error.kind, QString::fromStdString(error.what()))
{
}
