#include "StatusLine.h"

#include <cmath>

StatusLine StatusLine::choose(const Inputs &in)
{
    if (in.isRecording && in.isStreaming)
        return {QStringLiteral("Streaming..."), QStringLiteral("waveform.circle.fill"), QStringLiteral("green"), Effect::variableColor};
    if (in.isRecording)
        return {QStringLiteral("Recording..."), QStringLiteral("record.circle.fill"), QStringLiteral("red"), Effect::pulse};
    if (in.isTranscribing)
        return {QStringLiteral("Transcribing..."), QStringLiteral("waveform"), QStringLiteral("orange"), Effect::variableColor};
    if (in.isLoading)
        return {loadingText(in.loadingStatus, in.loadingProgress), QString(), QString(), Effect::none};
    // A failure is told even while an earlier model still serves: what runs
    // is not what the user chose.
    if (!in.loadError.isEmpty())
        return {QStringLiteral("Model failed to load"), QStringLiteral("xmark.circle.fill"), QStringLiteral("red"), Effect::none};
    if (in.isModelLoaded)
        return {QStringLiteral("Ready"), QStringLiteral("checkmark.circle.fill"), QStringLiteral("green"), Effect::none};
    return {QStringLiteral("Initializing..."), QString(), QString(), Effect::none};
}

QString StatusLine::loadingText(const QString &status, double progress)
{
    // A progress of 0.57 is 56.99999... after the multiplication: the tiny
    // allowance keeps such values on the percentage they stand for while
    // 0.999 still shows 99%.
    const double scaled = std::isfinite(progress) ? progress * 100.0 : 0.0;
    const long long percent = static_cast<long long>(std::trunc(scaled + (scaled >= 0 ? 1e-9 : -1e-9)));
    const QString part = status.isEmpty() ? QStringLiteral("Loading model...") : status;
    return part + QLatin1Char(' ') + QString::number(percent) + QLatin1Char('%');
}

QColor StatusLine::colour(const QString &name)
{
    if (name == QLatin1String("green"))
        return QColor(0x2e, 0xa0, 0x43);
    if (name == QLatin1String("red"))
        return QColor(0xe0, 0x3e, 0x3e);
    if (name == QLatin1String("orange"))
        return QColor(0xf0, 0x8c, 0x00);
    return QColor();
}
