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

public:
    using QObject::QObject;

    QString confirmedText() const { return m_confirmedText; }
    void setConfirmedText(const QString &text);
    QString unconfirmedText() const { return m_unconfirmedText; }
    void setUnconfirmedText(const QString &text);
    bool isClipboardMode() const { return m_isClipboardMode; }
    void setIsClipboardMode(bool value);

signals:
    void confirmedTextChanged();
    void unconfirmedTextChanged();
    void isClipboardModeChanged();

private:
    QString m_confirmedText;
    QString m_unconfirmedText;
    bool m_isClipboardMode = false;
};
