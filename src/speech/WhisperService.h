#pragma once

#include "ISpeechEngine.h"
#include "ISpeechEngineLoader.h"
#include "ISpeechStream.h"
#include "ITranscriptionService.h"

#include <QPointer>
#include <QThreadPool>
#include <memory>
#include <optional>
#include <utility>

class ModelDownloader;

// The application's gateway to the speech engine: fetches and loads the
// selected model, publishes the load's progress for the views, transcribes
// finished recordings, and finds and deletes model folders on disk.
//
// Every field is written on the thread that owns the service (the main
// thread); downloads are event driven there, while hashing, engine creation
// and transcription run on worker threads and are awaited.
class WhisperService : public ITranscriptionService {
    Q_OBJECT

public:
    explicit WhisperService(std::shared_ptr<ISpeechEngineLoader> loader, QObject *parent = nullptr);
    ~WhisperService() override;

    QCoro::Task<void> loadModel(WhisperModel model) override;
    QCoro::Task<QString> transcribe(QUrl audioFile, TranscriptionLanguage language, bool translate) override;
    QCoro::Task<void> startStreaming(TranscriptionLanguage language, bool translate, StreamUpdate onUpdate) override;
    bool isStreaming() const override { return m_isStreaming; }
    QCoro::Task<void> stopStreaming() override;

    // True when the model's folder exists in any search folder.
    static bool isModelCached(WhisperModel model);
    // Removes the model's folder from every search folder; throws AppError
    // (domain "FileSystemError") at the first folder that cannot be removed.
    static void deleteModel(WhisperModel model);

    // The class-level operations for the views, by raw value. deleteModelNamed
    // answers the failure's description, or an empty text on success.
    // The two texts of a live-stream report, confirmed first: every segment
    // text and the current text cleaned of special tokens ("<|...|>"), joined
    // with single spaces and trimmed; the placeholder "Waiting for speech..."
    // counts as no current text.
    static std::pair<QString, QString> streamTexts(const SpeechStreamReport &report);
    // Texts of consecutive results as one text: each trimmed, the non-empty
    // ones joined with exactly one space.
    static QString joinedResults(const QStringList &texts);

    Q_INVOKABLE bool isModelCachedNamed(const QString &rawValue) const;
    Q_INVOKABLE QString deleteModelNamed(const QString &rawValue);

    bool isLoading() const override { return m_isLoading; }
    QString loadingModel() const override { return m_loadingModel.value_or(QString()); }
    double loadingProgress() const override { return m_loadingProgress; }
    QString loadingStatus() const override { return m_loadingStatus; }
    bool isModelLoaded() const override { return m_speechEngine != nullptr; }
    std::optional<QString> currentModel() const { return m_currentModel; }
    QString currentModelName() const override { return m_currentModel.value_or(QString()); }
    QString loadError() const override { return m_loadError; }
    QString failedModel() const override { return m_failedModel; }

    // The downloader used by loadModel (tests shorten its timeouts).
    ModelDownloader *downloader() const { return m_downloader; }

private:
    void setIsLoading(bool value);
    void setLoadingModel(const std::optional<QString> &value);
    void setLoadingProgress(double value);
    void setLoadingStatus(const QString &value);
    void setSpeechEngine(std::shared_ptr<ISpeechEngine> engine);
    void setIsStreaming(bool value);
    void setCurrentModel(const std::optional<QString> &value);
    void setLoadError(const QString &description, const QString &model);

    std::shared_ptr<ISpeechEngineLoader> m_loader;
    ModelDownloader *m_downloader;

    std::shared_ptr<ISpeechEngine> m_speechEngine;
    std::optional<QString> m_currentModel;
    bool m_isLoading = false;
    std::optional<QString> m_loadingModel;
    double m_loadingProgress = 0.0;
    QString m_loadingStatus;
    QString m_loadError;
    QString m_failedModel;
    bool m_isStreaming = false;
    std::shared_ptr<ISpeechStream> m_streamTranscriber;
    // Tells the reports of one stream from those of the next.
    quint64 m_streamGeneration = 0;
    // Runs the streams and their stops, never waiting behind the shared pool.
    QThreadPool m_streamPool;
};
