#pragma once

#include "WhisperModel.h"

#include <QList>
#include <QString>

// Where a model lives on the model-hosting service: one repository per model
// (CTranslate2 conversions of the Whisper checkpoints) and the files that make
// up its folder.
class ModelRepository {
public:
    struct File {
        QString name;
        // A required file must exist on the server; an optional one is skipped
        // when the server does not have it (repositories differ in which
        // vocabulary and preprocessor files they carry).
        bool required;
        // More than this is never accepted for the file, whatever the server
        // announces or sends: the weights of the largest model are about
        // 3 GB, the largest vocabulary about 3 MB.
        qint64 maxBytes;
    };

    // owner/name of the repository holding the model, e.g. "Systran/faster-whisper-tiny.en".
    static QString identifier(WhisperModel model);
    // The files fetched for a model, in download order (the weights first).
    static QList<File> files(WhisperModel model);
    // True when `folder` holds what the engine needs to load the model.
    static bool isComplete(const QString &folder);
};
