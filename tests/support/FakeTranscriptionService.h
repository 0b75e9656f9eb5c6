#pragma once

#include "AppError.h"
#include "CallLog.h"
#include "Gate.h"
#include "ITranscriptionService.h"

#include <QThread>
#include <QtConcurrent>
#include <QCoroFuture>

class FakeTranscriptionService : public ITranscriptionService {
    Q_OBJECT
public:
    bool loading = false;
    QString loadingModelName; // a raw value, or empty when none
    double progress = 0;
    QString status;
    bool modelLoaded = false;
    QString currentModel;
    QString error; // loadError
    QString failed; // failedModel
    // `model` is a raw value, or invalid when none.
    void setLoadingState(bool isLoading, const QVariant &model, double fraction, QString text)
    {
        loading = isLoading;
        loadingModelName = model.toString();
        progress = fraction;
        status = std::move(text);
        changed();
    }
    // Sets the failure of the last load (empty: none).
    void setLoadError(QString description, QString model)
    {
        error = std::move(description);
        failed = std::move(model);
        changed();
    }
    void setModelLoaded(bool value, QString model = QString())
    {
        modelLoaded = value;
        currentModel = std::move(model);
        changed();
    }
    void setStreaming(bool value)
    {
        m_streaming = value;
        emit isStreamingChanged();
    }
    // Announces every model-side value as changed.
    void changed()
    {
        emit isLoadingChanged();
        emit loadingModelChanged();
        emit loadingProgressChanged();
        emit loadingStatusChanged();
        emit isModelLoadedChanged();
        emit currentModelChanged();
        emit loadErrorChanged();
        emit modelStateChanged();
    }

    bool isModelLoaded() const override { return modelLoaded; }
    bool isLoading() const override { return loading; }
    double loadingProgress() const override { return progress; }
    QString loadError() const override { return error; }
    QString loadingModel() const override { return loadingModelName; }
    QString loadingStatus() const override { return status; }
    QString currentModelName() const override { return currentModel; }
    QString failedModel() const override { return failed; }

    explicit FakeTranscriptionService(CallLog &log) : m_log(log) {}

    // loadModel: publishes the loading state as the real service does.
    std::optional<AppError> loadFailure;
    int loadMillis = 0; // time spent on a worker thread
    Gate loadGate;      // holds a load before it finishes
    QList<WhisperModel> loaded;
    // transcribe
    Gate transcribeGate;
    QString text = QStringLiteral("hello world");
    std::optional<AppError> transcribeError;
    QList<QPair<TranscriptionLanguage, bool>> transcribeArgs;
    // streaming
    std::optional<AppError> streamError; // thrown at once by startStreaming
    bool cancelOnStop = false;           // the stopped stream completes with a cancellation
    QList<QPair<TranscriptionLanguage, bool>> streamArgs;
    StreamUpdate update;
    Gate stopGate; // holds stopStreaming before the stream ends

    QCoro::Task<void> loadModel(WhisperModel model) override
    {
        m_log << QStringLiteral("service.load(%1)").arg(model.rawValue());
        error.clear();
        failed.clear();
        setLoadingState(true, model.rawValue(), 0.0, QStringLiteral("Downloading..."));
        const int ms = loadMillis;
        QFuture<void> work = QtConcurrent::run([ms] { QThread::msleep(ulong(ms)); });
        co_await work;
        co_await loadGate.wait();
        loading = false;
        loadingModelName.clear();
        if (loadFailure) {
            setLoadError(loadFailure->description(), model.rawValue());
            throw *loadFailure;
        }
        loaded << model;
        progress = 1.0;
        setModelLoaded(true, model.rawValue());
    }
    QCoro::Task<QString> transcribe(QUrl, TranscriptionLanguage language, bool translate) override
    {
        m_log << QStringLiteral("service.transcribe");
        transcribeArgs << qMakePair(language, translate);
        co_await transcribeGate.wait();
        if (transcribeError)
            throw *transcribeError;
        // A copy: co_return of a member moves out of it.
        QString result = text;
        co_return result;
    }
    QCoro::Task<void> startStreaming(TranscriptionLanguage language, bool translate, StreamUpdate onUpdate) override
    {
        m_log << QStringLiteral("service.startStreaming");
        streamArgs << qMakePair(language, translate);
        if (streamError)
            throw *streamError;
        update = std::move(onUpdate);
        m_streaming = true;
        m_stopped.close();
        co_await m_stopped.wait();
        if (cancelOnStop)
            throw AppError::cancellation();
    }
    bool isStreaming() const override { return m_streaming; }
    QCoro::Task<void> stopStreaming() override
    {
        m_log << QStringLiteral("service.stopStreaming");
        co_await stopGate.wait();
        m_streaming = false;
        update = nullptr;
        m_stopped.open();
    }

private:
    CallLog &m_log;
    bool m_streaming = false;
    Gate m_stopped;
};
