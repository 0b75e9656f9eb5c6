#pragma once

#include "AppError.h"
#include "AudioRecorder.h"

#include <QCoroTask>
#include <QFileInfo>
#include <QTemporaryDir>

#include <optional>

// Runs startRecording to its end in a nested event loop; the failure, if any.
inline QCoro::Task<std::optional<AppError>> startCatching(AudioRecorder &recorder)
{
    try {
        QCoro::Task<void> start = recorder.startRecording();
        co_await start;
    } catch (...) {
        co_return AppError::fromCurrentException();
    }
    co_return std::nullopt;
}

inline std::optional<AppError> startAndWait(AudioRecorder &recorder)
{
    QCoro::Task<std::optional<AppError>> task = startCatching(recorder);
    return QCoro::waitFor(task);
}

inline int modeOf(const QString &path)
{
    QFileInfo info(path);
    const auto p = info.permissions();
    int mode = 0;
    if (p & QFileDevice::ReadOwner) mode |= 0400;
    if (p & QFileDevice::WriteOwner) mode |= 0200;
    if (p & QFileDevice::ExeOwner) mode |= 0100;
    if (p & QFileDevice::ReadGroup) mode |= 040;
    if (p & QFileDevice::WriteGroup) mode |= 020;
    if (p & QFileDevice::ExeGroup) mode |= 010;
    if (p & QFileDevice::ReadOther) mode |= 04;
    if (p & QFileDevice::WriteOther) mode |= 02;
    if (p & QFileDevice::ExeOther) mode |= 01;
    return mode;
}
