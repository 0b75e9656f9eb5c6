#pragma once

#include "IAppState.h"

// The controller as the views see it, with flags the test sets and the
// components it hands over (none unless given).
class FakeAppState : public IAppState {
    Q_OBJECT
public:
    FakeAppState(ITranscriptionService *service = nullptr, IUpdateManager *updates = nullptr,
                 AppSettings *settings = nullptr)
        : m_service(service)
        , m_updates(updates)
        , m_settings(settings)
    {
    }

    bool recording = false;
    bool transcribing = false;
    QString last;
    bool retryScheduled = false;
    int keyboardRetries = 0;
    int modelRetries = 0;

    void setRecording(bool value) { recording = value; emit isRecordingChanged(); }
    void setTranscribing(bool value) { transcribing = value; emit isTranscribingChanged(); }
    void setLastTranscription(const QString &text) { last = text; emit lastTranscriptionChanged(); }
    void setRetryScheduled(bool value) { retryScheduled = value; emit isModelRetryScheduledChanged(); }

    bool isRecording() const override { return recording; }
    bool isTranscribing() const override { return transcribing; }
    QString lastTranscription() const override { return last; }
    bool isModelRetryScheduled() const override { return retryScheduled; }
    ITranscriptionService *whisperService() const override { return m_service; }
    IUpdateManager *updateManager() const override { return m_updates; }
    AppSettings *settings() const override { return m_settings; }
    void retryKeyboardMonitoring() override { ++keyboardRetries; }
    void retryModelLoad() override { ++modelRetries; }

private:
    ITranscriptionService *m_service;
    IUpdateManager *m_updates;
    AppSettings *m_settings;
};
