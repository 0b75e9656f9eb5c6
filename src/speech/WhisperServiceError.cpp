#include "WhisperServiceError.h"

QString WhisperServiceError::domain()
{
    return QStringLiteral("WhisperServiceError");
}

AppError WhisperServiceError::transcriptionFailed(const AppError &engineError)
{
    return AppError(domain(), QStringLiteral("transcriptionFailed"), engineError.text(),
                    QStringLiteral("Transcription failed: ") + engineError.description());
}

AppError WhisperServiceError::modelNotLoaded()
{
    return AppError(domain(), QStringLiteral("modelNotLoaded"), std::nullopt,
                    QStringLiteral("Whisper model not loaded. Please wait for initialization."));
}

AppError WhisperServiceError::audioFileNotFound()
{
    return AppError(domain(), QStringLiteral("audioFileNotFound"), std::nullopt,
                    QStringLiteral("Audio file not found."));
}
