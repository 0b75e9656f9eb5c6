#pragma once

#include <QString>

// The private per-user folder that recordings are written to:
// $XDG_RUNTIME_DIR/wispel, or /tmp/wispel-<uid> without a runtime folder.
// Only its owner may enter it (0700): speech must not be readable by others.
class RecordingFolder {
public:
    // The folder's path for this process's environment.
    static QString path();
    // Creates the folder when missing and makes sure it is a real directory
    // of ours closed to others. On failure returns false with the reason.
    static bool ensure(const QString &path, QString *error);
    // Removes the recordings ("talvio_recording_*.wav") that a process which
    // ended mid-dictation left in the folder, and answers how many went.
    // Only for the one running instance: another one's recording in
    // progress would go too. Links are removed, never followed.
    static int removeLeftovers(const QString &path);
    // The diagnostic line telling that `count` recordings were removed.
    static QString leftoversLine(int count);
};
