#pragma once

#include "TranscriptionLanguage.h"
#include "WhisperModel.h"

#include <QObject>
#include <QUrl>
#include <QCoroTask>
#include <functional>

// What the controller needs of the speech service: model loading, file
// transcription and the live stream. Every failure is thrown as AppError;
// a stream ended by stopStreaming() completes normally (a cancellation
// error is treated the same by the controller).
//
// The model side is published as properties with one change signal each, so
// that the views connect to them by member pointer and the compiler checks
// every name; modelStateChanged() sums up the four the controller follows.
class ITranscriptionService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    // Raw value of the model being loaded; empty when no load runs.
    Q_PROPERTY(QString loadingModel READ loadingModel NOTIFY loadingModelChanged)
    Q_PROPERTY(double loadingProgress READ loadingProgress NOTIFY loadingProgressChanged)
    Q_PROPERTY(QString loadingStatus READ loadingStatus NOTIFY loadingStatusChanged)
    Q_PROPERTY(bool isModelLoaded READ isModelLoaded NOTIFY isModelLoadedChanged)
    Q_PROPERTY(bool isStreaming READ isStreaming NOTIFY isStreamingChanged)
    // Raw value of the model serving transcriptions; empty when none.
    Q_PROPERTY(QString currentModel READ currentModelName NOTIFY currentModelChanged)
    // Why the last load failed (a readable description), and the raw value of
    // the model it tried; both empty when the last load did not fail.
    Q_PROPERTY(QString loadError READ loadError NOTIFY loadErrorChanged)
    Q_PROPERTY(QString failedModel READ failedModel NOTIFY loadErrorChanged)
public:
    using QObject::QObject;

    // Downloads when needed and loads the model, off the main thread.
    virtual QCoro::Task<void> loadModel(WhisperModel model) = 0;
    // The recognised text of a recording, possibly empty.
    virtual QCoro::Task<QString> transcribe(QUrl audioFile, TranscriptionLanguage language, bool translate) = 0;

    // (confirmed text, unconfirmed text), delivered on the main thread.
    using StreamUpdate = std::function<void(const QString &, const QString &)>;
    // Runs a live stream; completes only after stopStreaming().
    virtual QCoro::Task<void> startStreaming(TranscriptionLanguage language, bool translate, StreamUpdate onUpdate) = 0;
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
    // What the views show besides: the model being loaded and the load's
    // step in words, the model serving now and the model whose load failed.
    virtual QString loadingModel() const = 0;
    virtual QString loadingStatus() const = 0;
    virtual QString currentModelName() const = 0;
    virtual QString failedModel() const = 0;

signals:
    // Any of the four model-side values the controller follows changed.
    void modelStateChanged();
    void isLoadingChanged();
    void loadingModelChanged();
    void loadingProgressChanged();
    void loadingStatusChanged();
    void isModelLoadedChanged();
    void isStreamingChanged();
    void currentModelChanged();
    // loadError or failedModel changed.
    void loadErrorChanged();
};
