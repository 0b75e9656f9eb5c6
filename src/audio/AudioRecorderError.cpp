#include "AudioRecorderError.h"

namespace AudioRecorderError {

AppError recordingFailed(const QString &underlying)
{
    return AppError(QLatin1String(domain), QStringLiteral("recordingFailed"), underlying,
                    QStringLiteral("Recording failed: ") + underlying);
}

AppError microphonePermissionDenied()
{
    return AppError(QLatin1String(domain), QStringLiteral("microphonePermissionDenied"), std::nullopt,
                    QStringLiteral("Microphone access denied. Please make sure a sound server (PulseAudio or "
                                   "PipeWire) is running and an input device is enabled in your Sound settings."));
}

AppError soundServerUnavailable()
{
    return AppError(QLatin1String(domain), QStringLiteral("soundServerUnavailable"), std::nullopt,
                    QStringLiteral("No sound server is running. Start PulseAudio or PipeWire (or log in again) "
                                   "and try again."));
}

} // namespace AudioRecorderError
