#pragma once

#include "TranscriptionLanguage.h"
#include "WhisperModel.h"

#include <QObject>
#include <QUrl>
#include <QCoroTask>
#include <functional>
#include <memory>

class LiveAudio;

// What the controller needs of the speech service: model loading, file
// transcription and the live stream. Every failure is thrown as AppError;
// a stream ended by stopStreaming() completes normally (a cancellation
// error is treated the same by the controller).
class ITranscriptionService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Downloads when needed and loads the model, off the main thread.
    virtual QCoro::Task<void> loadModel(WhisperModel model) = 0;
    // The recognised text of a recording, possibly empty.
    virtual QCoro::Task<QString> transcribe(QUrl audioFile, TranscriptionLanguage language, bool translate) = 0;

    // (confirmed text, unconfirmed text), delivered on the main thread.
    using StreamUpdate = std::function<void(const QString &, const QString &)>;
    // Runs a live stream on the recording's live audio; completes only after
    // stopStreaming(). The service may also work on the recording's final
    // transcription meanwhile: transcribe() of that recording's file then
    // gives the same text sooner.
    virtual QCoro::Task<void> startStreaming(TranscriptionLanguage language, bool translate, StreamUpdate onUpdate,
                                             std::shared_ptr<LiveAudio> audio) = 0;
    virtual bool isStreaming() const = 0;
    // Stops the running stream and completes once it has stopped; no-op without a stream.
    virtual QCoro::Task<void> stopStreaming() = 0;

    // The model side as the controller sees it: whether a model serves
    // transcriptions, whether a load runs and how far its download is, and
    // why the last load failed (empty once a new load starts).
    virtual bool isModelLoaded() const = 0;
    virtual bool isLoading() const = 0;
    virtual double loadingProgress() const = 0;
    virtual QString loadError() const = 0;

signals:
    // Any of the four model-side values changed.
    void modelStateChanged();
};
