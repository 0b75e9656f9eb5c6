#pragma once

#include <QStringList>
#include <optional>

// The final transcription of a recording, worked on while it is being made
// (see engine::HoldTranscriber): once the recording has ended, the results
// transcribing its file would give.
class ISpeechHold {
public:
    virtual ~ISpeechHold() = default;

    // Waits until the recording has ended and its last part is decoded, then
    // yields the text of each result, in order, each trimmed; none when the
    // hold did not hear the whole recording (the file has it). Blocks: call
    // it on a worker thread. Throws AppError.
    virtual std::optional<QStringList> results() = 0;
    // Gives up; results() then fails. Any thread.
    virtual void cancel() = 0;
};
