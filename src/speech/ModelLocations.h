#pragma once

#include "WhisperModel.h"

#include <QString>
#include <QStringList>

// The model folders on disk. Models are downloaded into
// <download base>/models/<repository>/openai_whisper-<raw value>; a second
// location under the documents folder is searched and cleaned, never written.
class ModelLocations {
public:
    // $XDG_DATA_HOME (default ~/.local/share) + "/Wispel/HuggingFace".
    static QString downloadBase();
    // The folder name of a model: "openai_whisper-" + raw value.
    static QString folderName(WhisperModel model);
    // The folder a download of `model` produces under `downloadBase`.
    static QString downloadFolder(const QString &downloadBase, WhisperModel model);
    // The search folders for `model`, in search order: the download base's
    // repository folder, then the documents folder's when it differs.
    static QStringList searchFolders(WhisperModel model);
};
