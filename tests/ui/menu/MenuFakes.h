#pragma once

#include <QObject>
#include <QString>

// Small stand-ins carrying the property names the menu reads.
class FakeMenuService : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isStreaming MEMBER isStreaming NOTIFY changed)
    Q_PROPERTY(bool isLoading MEMBER isLoading NOTIFY changed)
    Q_PROPERTY(double loadingProgress MEMBER loadingProgress NOTIFY changed)
    Q_PROPERTY(QString loadingStatus MEMBER loadingStatus NOTIFY changed)
    Q_PROPERTY(bool isModelLoaded MEMBER isModelLoaded NOTIFY changed)
    Q_PROPERTY(QString loadError MEMBER loadError NOTIFY changed)
    Q_PROPERTY(QString failedModel MEMBER failedModel NOTIFY changed)
    Q_PROPERTY(QString currentModel MEMBER currentModel NOTIFY changed)
public:
    QString loadError;
    QString failedModel;
    QString currentModel;
    bool isStreaming = false;
    bool isLoading = false;
    double loadingProgress = 0;
    QString loadingStatus;
    bool isModelLoaded = false;
    void set(const char *name, const QVariant &value) { setProperty(name, value); emit changed(); }
signals:
    void changed();
};

class FakeMenuUpdates : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates MEMBER canCheckForUpdates NOTIFY changed)
public:
    bool canCheckForUpdates = false;
    int checks = 0;
    Q_INVOKABLE void checkForUpdates() { ++checks; }
    void setCanCheck(bool v) { canCheckForUpdates = v; emit changed(); }
signals:
    void changed();
};

class FakeMenuSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString whisperModel MEMBER whisperModel NOTIFY changed)
public:
    QString whisperModel = QStringLiteral("base");
    void set(const char *name, const QVariant &value) { setProperty(name, value); emit changed(); }
signals:
    void changed();
};

class FakeMenuAppState : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isModelRetryScheduled MEMBER isModelRetryScheduled NOTIFY changed)
    Q_PROPERTY(QObject *settings MEMBER settings CONSTANT)
    Q_PROPERTY(bool isRecording MEMBER isRecording NOTIFY changed)
    Q_PROPERTY(bool isTranscribing MEMBER isTranscribing NOTIFY changed)
    Q_PROPERTY(QString lastTranscription MEMBER lastTranscription NOTIFY changed)
    Q_PROPERTY(QObject *whisperService MEMBER whisperService CONSTANT)
    Q_PROPERTY(QObject *updateManager MEMBER updateManager CONSTANT)
public:
    FakeMenuAppState(QObject *service, QObject *updates) : whisperService(service), updateManager(updates) {}
    bool isRecording = false;
    bool isTranscribing = false;
    QString lastTranscription;
    QObject *whisperService;
    QObject *updateManager;
    bool isModelRetryScheduled = false;
    QObject *settings = nullptr;
    int retries = 0;
    int modelRetries = 0;
    Q_INVOKABLE void retryKeyboardMonitoring() { ++retries; }
    Q_INVOKABLE void retryModelLoad() { ++modelRetries; }
    void set(const char *name, const QVariant &value) { setProperty(name, value); emit changed(); }
signals:
    void changed();
};
