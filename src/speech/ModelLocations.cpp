#include "ModelLocations.h"

#include "ModelRepository.h"

#include <QDir>
#include <QStandardPaths>

QString ModelLocations::downloadBase()
{
    const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir(data).filePath(QStringLiteral("Wispel/HuggingFace"));
}

QString ModelLocations::folderName(WhisperModel model)
{
    return QStringLiteral("openai_whisper-") + model.rawValue();
}

QString ModelLocations::downloadFolder(const QString &downloadBase, WhisperModel model)
{
    return QDir(downloadBase).filePath(QStringLiteral("models/") + ModelRepository::identifier(model) + QLatin1Char('/')
                                       + folderName(model));
}

QStringList ModelLocations::searchFolders(WhisperModel model)
{
    const QString repository = ModelRepository::identifier(model);
    const QString first = QDir::cleanPath(QDir(downloadBase()).filePath(QStringLiteral("models/") + repository));
    QStringList folders{first};
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty()) {
        const QString second =
            QDir::cleanPath(QDir(documents).filePath(QStringLiteral("huggingface/models/") + repository));
        if (second != first)
            folders << second;
    }
    return folders;
}
