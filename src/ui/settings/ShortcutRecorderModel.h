#pragma once

#include "IShortcutStore.h"

#include <QObject>
#include <memory>

// The recorder control for one named shortcut: shows the recorded chord,
// records a new one while focused (Escape cancels, Backspace clears), and
// refuses a bare modifier, a plain key, or a chord the desktop already grabs.
class ShortcutRecorderModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString displayText READ displayText NOTIFY displayTextChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)

public:
    // Without a store (tests) nothing is recorded and every change is refused.
    ShortcutRecorderModel(QString name, std::shared_ptr<IShortcutStore> store, QObject *parent = nullptr);

    // The chord as shown: the recorded one, the modifiers held while
    // recording, or a prompt.
    QString displayText() const;
    bool isRecording() const { return m_isRecording; }
    QString message() const { return m_message; }

    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void cancelRecording();
    // Key events while recording (Qt::Key and Qt::KeyboardModifiers as ints);
    // true when the event was used.
    Q_INVOKABLE bool keyPressed(int key, int modifiers);
    Q_INVOKABLE bool keyReleased(int key, int modifiers);
    // Removes the custom shortcut so only the default trigger remains.
    Q_INVOKABLE void reset();

signals:
    void displayTextChanged();
    void isRecordingChanged();
    void messageChanged();

private:
    void setRecording(bool value);
    void setMessage(const QString &message);

    QString m_name;
    std::shared_ptr<IShortcutStore> m_store;
    bool m_isRecording = false;
    int m_heldModifiers = 0;
    QString m_message;
};
