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
};
