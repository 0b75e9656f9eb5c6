#pragma once

#include "AppError.h"

// The transcription service's own failures (domain "WhisperServiceError").
class WhisperServiceError {
public:
    static QString domain();
    // The engine failed while transcribing; carries the engine's error (its
    // textual form as payload, its description after "Transcription failed: ").
    static AppError transcriptionFailed(const AppError &engineError);
    static AppError modelNotLoaded();
    static AppError audioFileNotFound();
};
