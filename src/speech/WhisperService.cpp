#include "WhisperService.h"

#include "LiveAudio.h"
#include "ModelDownloader.h"
#include "ModelLocations.h"
#include "SpeechEngineError.h"
#include "WhisperServiceError.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtConcurrent>

#include <exception>
#include <filesystem>
#include <type_traits>

namespace {

// What a worker hands back: exceptions do not cross QFuture unless they are
// QExceptions, so the failure travels beside the value, with its type, and is
// thrown again where the result is taken.
template <typename T>
struct Outcome {
    T value{};
    std::exception_ptr error;

    T take()
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(value);
    }
};

// Runs `work` on `pool` and hands back its result or its failure, an AppError
// (foreign exceptions become case "unexpected").
template <typename Work>
QFuture<Outcome<std::invoke_result_t<Work>>> runCaught(QThreadPool *pool, Work work)
{
    return QtConcurrent::run(pool, [work = std::move(work)] {
        Outcome<std::invoke_result_t<Work>> outcome;
        try {
            outcome.value = work();
        } catch (const AppError &) {
            outcome.error = std::current_exception(); // keeps its type (a SpeechEngineError's kind)
        } catch (...) {
            outcome.error = std::make_exception_ptr(AppError::fromCurrentException());
        }
        return outcome;
    });
}

// `reason` is the system's own message (permission denied, read-only file
// system, ...), so the user knows what to fix.
AppError fileSystemError(const QString &path, const QString &reason)
{
    return AppError(QStringLiteral("FileSystemError"), QStringLiteral("removeFailed"), path,
                    QStringLiteral("The model folder \"%1\" could not be removed: %2.").arg(path, reason));
}

} // namespace

WhisperService::WhisperService(std::shared_ptr<ISpeechEngineLoader> loader, QObject *parent)
    : ITranscriptionService(parent)
    , m_loader(std::move(loader))
    , m_downloader(new ModelDownloader(this))
{
    // One thread runs a stream while another stops it.
    m_streamPool.setMaxThreadCount(4);
}

WhisperService::~WhisperService()
{
    if (m_hold)
        m_hold->transcription->cancel();
    if (m_streamTranscriber)
        m_streamTranscriber->stop();
    m_streamPool.waitForDone();
}

QCoro::Task<void> WhisperService::loadModel(WhisperModel model)
{
    const QString rawValue = model.rawValue();
    if (m_currentModel == rawValue)
        co_return;

    QPointer<WhisperService> self(this);
    setIsLoading(true);
    setLoadingModel(rawValue);
    setLoadingProgress(0.0);
    setLoadingStatus(QStringLiteral("Downloading..."));
    setLoadError(QString(), QString());

    try {
        const QString downloadBase = ModelLocations::downloadBase();
        // Each report is applied as its own main-thread event, after whatever
        // is already queued.
        ModelDownloader::Progress onProgress = [self](double fraction) {
            QMetaObject::invokeMethod(
                self,
                [self, fraction] {
                    if (!self)
                        return;
                    self->setLoadingProgress(fraction);
                    self->setLoadingStatus(QStringLiteral("Downloading model..."));
                },
                Qt::QueuedConnection);
        };
        auto downloading = m_downloader->download(model, downloadBase, onProgress);
        const QString folder = co_await downloading;
        if (!self)
            throw AppError::cancellation();

        setLoadingStatus(QStringLiteral("Loading model..."));
        std::shared_ptr<ISpeechEngineLoader> loader = m_loader;
        QFuture<Outcome<std::shared_ptr<ISpeechEngine>>> creating =
            runCaught(QThreadPool::globalInstance(), [loader, folder] { return loader->load(folder); });
        Outcome<std::shared_ptr<ISpeechEngine>> created = co_await creating;
        if (!self)
            throw AppError::cancellation();
        std::shared_ptr<ISpeechEngine> engine;
        try {
            engine = created.take();
        } catch (const SpeechEngineError &error) {
            // Every file is there but the model cannot be read: the folder
            // was damaged after its download (downloads go into place only
            // complete and verified). The next load of the model repairs it,
            // fetching only what differs from the server's files.
            if (error.kind() == SpeechEngineError::Kind::badFormat)
                ModelDownloader::setAside(model, downloadBase);
            throw;
        }

        setSpeechEngine(std::move(engine));
        setCurrentModel(rawValue);
        setLoadingProgress(1.0);
        setIsLoading(false);
        setLoadingModel(std::nullopt);
    } catch (...) {
        const AppError error = AppError::fromCurrentException();
        if (self) {
            // The model that worked before keeps serving: a failed switch
            // must not leave the user with nothing. Why it failed stays
            // readable until the next load starts.
            self->setIsLoading(false);
            self->setLoadingModel(std::nullopt);
            if (!error.isCancellation())
                self->setLoadError(error.description(), rawValue);
        }
        throw error;
    }
}

QCoro::Task<QString> WhisperService::transcribe(QUrl audioFile, TranscriptionLanguage language, bool translate)
{
    std::shared_ptr<ISpeechEngine> engine = m_speechEngine;
    if (!engine)
        throw WhisperServiceError::modelNotLoaded();
    const QString path = audioFile.isLocalFile() ? audioFile.toLocalFile() : audioFile.path();
    if (path.isEmpty() || !QFileInfo::exists(path))
        throw WhisperServiceError::audioFileNotFound();

    const std::optional<QString> code = language.engineLanguage();
    // The recording streamed last was transcribed while it was made: its
    // text is ready or nearly so. Anything else is read from its file.
    std::shared_ptr<ISpeechHold> hold;
    if (m_hold && m_hold->file == audioFile) {
        if (m_hold->engine == engine && m_hold->language == code && m_hold->translate == translate)
            hold = m_hold->transcription;
        else
            m_hold->transcription->cancel();
        m_hold.reset();
    }
    QFuture<Outcome<QStringList>> running =
        runCaught(QThreadPool::globalInstance(), [engine, path, code, translate, hold] {
            if (hold) {
                try {
                    if (std::optional<QStringList> texts = hold->results())
                        return std::move(*texts);
                } catch (...) {
                    // The file holds the same audio: nothing is lost.
                }
            }
            return engine->transcribe(path, code, translate);
        });
    Outcome<QStringList> result = co_await running;
    QStringList texts;
    try {
        texts = result.take();
    } catch (const AppError &error) {
        throw WhisperServiceError::transcriptionFailed(error);
    }
    co_return joinedResults(texts);
}

QCoro::Task<void> WhisperService::startStreaming(TranscriptionLanguage language, bool translate, StreamUpdate onUpdate,
                                                std::shared_ptr<LiveAudio> audio)
{
    QPointer<WhisperService> self(this);
    if (m_streamTranscriber) {
        // Never two streams on one microphone: the earlier one ends first.
        QCoro::Task<void> stopping = stopStreaming();
        co_await stopping;
        if (!self)
            throw AppError::cancellation();
    }
    std::shared_ptr<ISpeechEngine> engine = m_speechEngine;
    if (!engine)
        throw WhisperServiceError::modelNotLoaded();

    const quint64 generation = ++m_streamGeneration;
    // Runs on the stream's thread: the texts are made there and handed to the
    // main thread, where they count only while this stream is still the one
    // streaming.
    ISpeechStream::ReportCallback onReport = [self, generation, onUpdate](const SpeechStreamReport &report) {
        const std::pair<QString, QString> texts = streamTexts(report);
        QCoreApplication *app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [self, generation, onUpdate, texts] {
                if (!self || !self->m_isStreaming || self->m_streamGeneration != generation)
                    return;
                if (onUpdate)
                    onUpdate(texts.first, texts.second);
            },
            Qt::QueuedConnection);
    };
    if (m_hold) {
        // A new recording: the last one's final transcription is not wanted.
        m_hold->transcription->cancel();
        m_hold.reset();
    }
    std::shared_ptr<ISpeechStream> stream = engine->createStream(language.engineLanguage(), translate, audio, onReport);
    if (!stream)
        throw WhisperServiceError::modelNotLoaded();
    if (audio) {
        if (std::shared_ptr<ISpeechHold> hold = engine->createHold(language.engineLanguage(), translate, audio))
            m_hold = Hold{std::move(hold), engine, audio->file(), language.engineLanguage(), translate};
    }
    m_streamTranscriber = stream;
    setIsStreaming(true);

    QFuture<Outcome<bool>> running = runCaught(&m_streamPool, [stream] {
        stream->run();
        return true;
    });
    Outcome<bool> ran = co_await running;
    // The stream stays installed after a failure: stopStreaming clears it.
    ran.take();
}

QCoro::Task<void> WhisperService::stopStreaming()
{
    std::shared_ptr<ISpeechStream> stream = m_streamTranscriber;
    if (!stream)
        co_return;
    QPointer<WhisperService> self(this);
    QFuture<void> stopping = QtConcurrent::run(&m_streamPool, [stream] { stream->stop(); });
    co_await stopping;
    if (!self || m_streamTranscriber != stream)
        co_return;
    m_streamTranscriber.reset();
    setIsStreaming(false);
}

std::pair<QString, QString> WhisperService::streamTexts(const SpeechStreamReport &report)
{
    static const QRegularExpression specialTokens(QStringLiteral("<\\|[^|]*\\|>"));
    const auto clean = [](QString text) { return text.remove(specialTokens); };

    QStringList confirmed;
    for (const QString &segment : report.confirmedSegments)
        confirmed << clean(segment);
    const QString current =
        report.currentText == QLatin1String("Waiting for speech...") ? QString() : report.currentText;
    QStringList unconfirmed;
    for (const QString &segment : report.unconfirmedSegments)
        unconfirmed << clean(segment);
    unconfirmed << clean(current);
    return {joinedResults(confirmed), joinedResults(unconfirmed)};
}

QString WhisperService::joinedResults(const QStringList &texts)
{
    // Each text is trimmed first: texts that begin with their own space would
    // otherwise meet the separator as two spaces. Empty ones leave no gap.
    QStringList parts;
    for (const QString &text : texts) {
        const QString part = text.trimmed();
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(QLatin1Char(' '));
}

bool WhisperService::isModelCached(WhisperModel model)
{
    const QString name = ModelLocations::folderName(model);
    for (const QString &folder : ModelLocations::searchFolders(model)) {
        if (QFileInfo::exists(QDir(folder).filePath(name)))
            return true;
    }
    return false;
}

void WhisperService::deleteModel(WhisperModel model)
{
    const QString name = ModelLocations::folderName(model);
    for (const QString &folder : ModelLocations::searchFolders(model)) {
        const QString path = QDir(folder).filePath(name);
        const QFileInfo info(path);
        if (!info.exists() && !info.isSymLink())
            continue;
        // A link is removed itself, never the folder it points to (nor are
        // links inside the folder followed).
        const std::filesystem::path target(QFile::encodeName(path).toStdString());
        std::error_code failure;
        if (info.isSymLink() || !info.isDir())
            std::filesystem::remove(target, failure);
        else
            std::filesystem::remove_all(target, failure);
        if (failure)
            throw fileSystemError(path, QString::fromLocal8Bit(failure.message().c_str()));
    }
}

bool WhisperService::isModelCachedNamed(const QString &rawValue) const
{
    const std::optional<WhisperModel> model = WhisperModel::fromRawValue(rawValue);
    return model && isModelCached(*model);
}

QString WhisperService::deleteModelNamed(const QString &rawValue)
{
    const std::optional<WhisperModel> model = WhisperModel::fromRawValue(rawValue);
    if (!model)
        return QString();
    try {
        deleteModel(*model);
    } catch (const AppError &error) {
        return error.description();
    }
    return QString();
}

void WhisperService::setIsLoading(bool value)
{
    if (m_isLoading == value)
        return;
    m_isLoading = value;
    emit isLoadingChanged();
    emit modelStateChanged();
}

void WhisperService::setLoadingModel(const std::optional<QString> &value)
{
    if (m_loadingModel == value)
        return;
    m_loadingModel = value;
    emit loadingModelChanged();
}

void WhisperService::setLoadingProgress(double value)
{
    if (m_loadingProgress == value)
        return;
    m_loadingProgress = value;
    emit loadingProgressChanged();
    emit modelStateChanged();
}

void WhisperService::setLoadingStatus(const QString &value)
{
    if (m_loadingStatus == value)
        return;
    m_loadingStatus = value;
    emit loadingStatusChanged();
}

void WhisperService::setSpeechEngine(std::shared_ptr<ISpeechEngine> engine)
{
    const bool wasLoaded = m_speechEngine != nullptr;
    m_speechEngine = std::move(engine);
    if (wasLoaded != (m_speechEngine != nullptr)) {
        emit isModelLoadedChanged();
        emit modelStateChanged();
    }
}

void WhisperService::setCurrentModel(const std::optional<QString> &value)
{
    if (m_currentModel == value)
        return;
    m_currentModel = value;
    emit currentModelChanged();
}

void WhisperService::setLoadError(const QString &description, const QString &model)
{
    if (m_loadError == description && m_failedModel == model)
        return;
    m_loadError = description;
    m_failedModel = model;
    emit loadErrorChanged();
    emit modelStateChanged();
}

void WhisperService::setIsStreaming(bool value)
{
    if (m_isStreaming == value)
        return;
    m_isStreaming = value;
    emit isStreamingChanged();
}
