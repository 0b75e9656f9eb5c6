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
    // The loading state the views read.
    Q_PROPERTY(bool isLoading MEMBER isLoading NOTIFY loadingStateChanged)
    Q_PROPERTY(QVariant loadingModel MEMBER loadingModel NOTIFY loadingStateChanged)
    Q_PROPERTY(double loadingProgress MEMBER loadingProgress NOTIFY loadingStateChanged)
    Q_PROPERTY(QString loadingStatus MEMBER loadingStatus NOTIFY loadingStateChanged)
public:
    bool isLoading = false;
    QVariant loadingModel; // a raw value, or invalid when none
    double loadingProgress = 0;
    QString loadingStatus;
    void setLoadingState(bool loading, QVariant model, double progress, QString status)
    {
        isLoading = loading;
        loadingModel = std::move(model);
        loadingProgress = progress;
        loadingStatus = std::move(status);
        emit loadingStateChanged();
    }

    explicit FakeTranscriptionService(CallLog &log) : m_log(log) {}

    // loadModel
    std::optional<AppError> loadError;
    int loadMillis = 0; // time spent on a worker thread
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
        const int ms = loadMillis;
        QFuture<void> work = QtConcurrent::run([ms] { QThread::msleep(ulong(ms)); });
        co_await work;
        if (loadError)
            throw *loadError;
        loaded << model;
    }
    QCoro::Task<QString> transcribe(QUrl, TranscriptionLanguage language, bool translate) override
    {
        m_log << QStringLiteral("service.transcribe");
        transcribeArgs << qMakePair(language, translate);
        co_await transcribeGate.wait();
        if (transcribeError)
            throw *transcribeError;
        co_return text;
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

signals:
    void loadingStateChanged();

private:
    CallLog &m_log;
    bool m_streaming = false;
    Gate m_stopped;
};
