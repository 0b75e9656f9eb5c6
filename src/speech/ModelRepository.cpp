#include "ModelRepository.h"

#include <QDir>
#include <QFileInfo>

QString ModelRepository::identifier(WhisperModel model)
{
    switch (model.value()) {
    case WhisperModel::largev3Turbo:
        return QStringLiteral("mobiuslabsgmbh/faster-whisper-large-v3-turbo");
    default:
        return QStringLiteral("Systran/faster-whisper-") + model.rawValue();
    }
}

QList<ModelRepository::File> ModelRepository::files(WhisperModel)
{
    // The hub's file list would need its API as well as the file endpoint; the
    // set of files a converted Whisper folder can hold is small and fixed, so
    // every candidate is probed and the ones a repository lacks are skipped.
    return {
        {QStringLiteral("model.bin"), true},
        {QStringLiteral("config.json"), true},
        {QStringLiteral("tokenizer.json"), false},
        {QStringLiteral("vocabulary.json"), false},
        {QStringLiteral("vocabulary.txt"), false},
        {QStringLiteral("preprocessor_config.json"), false},
    };
}

bool ModelRepository::isComplete(const QString &folder)
{
    const QDir dir(folder);
    auto present = [&dir](const char *name) {
        const QFileInfo info(dir.filePath(QString::fromLatin1(name)));
        return info.isFile() && info.size() > 0;
    };
    return present("model.bin") && present("config.json")
        && (present("vocabulary.json") || present("vocabulary.txt") || present("tokenizer.json"));
}
