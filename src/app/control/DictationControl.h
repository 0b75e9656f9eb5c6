#pragma once

#include <QObject>
#include <QString>

class AppState;

// Start, stop and toggle a dictation from outside the application, and its
// state in one word. It enters the controller exactly where the trigger
// key's down and up do, so every check, line and panel is the key's own.
// Knows nothing of the bus that carries the calls.
class DictationControl : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString state READ state NOTIFY stateChanged)
public:
    // The states, as the control interface reports them.
    static const QString idle;
    static const QString recording;
    static const QString transcribing;
    static const QString modelNotReady;

    enum class Outcome {
        accepted,
        // A dictation is being transcribed: the press is ignored, as a key press would be.
        busy,
    };

    explicit DictationControl(AppState &appState, QObject *parent = nullptr);

    QString state() const;

    Outcome start();
    Outcome stop();
    // Stop while recording, start otherwise.
    Outcome toggle();

signals:
    void stateChanged(const QString &state);

private slots:
    void update();

private:

    AppState &m_appState;
    QString m_state;
};
