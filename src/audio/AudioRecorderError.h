#pragma once

#include "AppError.h"

// The recorder's failures, as AppError values of domain "AudioRecorderError".
namespace AudioRecorderError {

inline constexpr char domain[] = "AudioRecorderError";

// The file could not be created or the recorder not made; carries the
// system's message.
AppError recordingFailed(const QString &underlying);
// The microphone is not available to us.
AppError microphonePermissionDenied();
// No sound server answers (it was never started, or it went away): nothing
// can be recorded until one runs again.
AppError soundServerUnavailable();

} // namespace AudioRecorderError
