#pragma once

#include <QObject>
#include <QString>

class AppSettings;
class ITranscriptionService;
class IUpdateManager;

// The controller as the views see it: the dictation cycle's flags and last
// text, the components they show (the speech service, the update manager,
// the settings) and the few requests they make. The views connect to the
// change signals by member pointer, so the compiler checks every name; tests
// hand the views a fake of it.
class IAppState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isTranscribing READ isTranscribing NOTIFY isTranscribingChanged)
    Q_PROPERTY(QString lastTranscription READ lastTranscription NOTIFY lastTranscriptionChanged)
    // A failed download of the selected model is tried again by itself.
    Q_PROPERTY(bool isModelRetryScheduled READ isModelRetryScheduled NOTIFY isModelRetryScheduledChanged)

public:
    using QObject::QObject;

    virtual bool isRecording() const = 0;
    virtual bool isTranscribing() const = 0;
    virtual QString lastTranscription() const = 0;
    virtual bool isModelRetryScheduled() const = 0;

    // The components, owned by the controller for its whole life; null only
    // in tests that leave one out.
    virtual ITranscriptionService *whisperService() const = 0;
    virtual IUpdateManager *updateManager() const = 0;
    virtual AppSettings *settings() const = 0;

    // Tries the upgrade to the privileged key monitor again.
    virtual void retryKeyboardMonitoring() = 0;
    // Retry after a failed model load: loads the selected model now, as a
    // new selection does.
    virtual void retryModelLoad() = 0;

signals:
    void isRecordingChanged();
    void isTranscribingChanged();
    void lastTranscriptionChanged();
    void isModelRetryScheduledChanged();
};
