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
    constexpr qint64 weights = 8LL * 1024 * 1024 * 1024;
    constexpr qint64 text = 64LL * 1024 * 1024;
    return {
        {QStringLiteral("model.bin"), true, weights},
        {QStringLiteral("config.json"), true, text},
        {QStringLiteral("tokenizer.json"), false, text},
        {QStringLiteral("vocabulary.json"), false, text},
        {QStringLiteral("vocabulary.txt"), false, text},
        {QStringLiteral("preprocessor_config.json"), false, text},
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
