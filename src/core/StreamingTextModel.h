#pragma once

#include <QObject>
#include <QString>

// What the live-text panel shows: the confirmed text, the provisional tail and
// whether the text will end up on the clipboard instead of being pasted.
class StreamingTextModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString confirmedText READ confirmedText WRITE setConfirmedText NOTIFY confirmedTextChanged)
    Q_PROPERTY(QString unconfirmedText READ unconfirmedText WRITE setUnconfirmedText NOTIFY unconfirmedTextChanged)
    Q_PROPERTY(bool isClipboardMode READ isClipboardMode WRITE setIsClipboardMode NOTIFY isClipboardModeChanged)
    // Why nothing can be heard or transcribed right now (no model yet, the
    // model failed, no microphone); shown in place of "Listening...". Empty
    // when all is well.
    Q_PROPERTY(QString notice READ notice WRITE setNotice NOTIFY noticeChanged)
    // The press came while the previous dictation is still being transcribed:
    // nothing is recorded, and the panel says so over that dictation's text.
    Q_PROPERTY(bool isTranscribing READ isTranscribing WRITE setIsTranscribing NOTIFY isTranscribingChanged)

public:
    using QObject::QObject;

    QString confirmedText() const { return m_confirmedText; }
    void setConfirmedText(const QString &text);
    QString unconfirmedText() const { return m_unconfirmedText; }
    void setUnconfirmedText(const QString &text);
    bool isClipboardMode() const { return m_isClipboardMode; }
    void setIsClipboardMode(bool value);
    QString notice() const { return m_notice; }
    void setNotice(const QString &text);
    bool isTranscribing() const { return m_isTranscribing; }
    void setIsTranscribing(bool value);

signals:
    void confirmedTextChanged();
    void unconfirmedTextChanged();
    void isClipboardModeChanged();
    void noticeChanged();
    void isTranscribingChanged();

private:
    QString m_confirmedText;
    QString m_unconfirmedText;
    bool m_isClipboardMode = false;
    QString m_notice;
    bool m_isTranscribing = false;
};
