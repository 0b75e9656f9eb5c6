#pragma once

#include <QObject>
#include <QString>
#include <functional>

// Delivery of the transcribed text.
class ITextInjector : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Called after every clipboard-only delivery.
    std::function<void()> onClipboardCopy;

    // Pastes the text into the focused application, restoring the clipboard afterwards.
    virtual void injectText(const QString &text) = 0;
    // Leaves the text on the clipboard, then calls onClipboardCopy.
    virtual void copyToClipboard(const QString &text) = 0;
};
