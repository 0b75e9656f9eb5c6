#pragma once

#include "IClipboard.h"

#include <QClipboard>
#include <QObject>

// The CLIPBOARD selection (or, with QClipboard::Selection, PRIMARY) through
// QClipboard. Every MIME type the owner
// offers is read and written as raw bytes. What we write is served by this
// process's own clipboard window, so it stays on the clipboard for as long as
// the application runs.
class QtClipboard : public QObject, public IClipboard {
    Q_OBJECT
public:
    explicit QtClipboard(QObject *parent = nullptr);
    explicit QtClipboard(QClipboard::Mode mode, QObject *parent = nullptr);

    // Whether the desktop has a PRIMARY selection (X11 does).
    static bool hasPrimarySelection();

    QStringList types() override;
    std::optional<QByteArray> dataForType(const QString &type) override;
    void writeString(const QString &text) override;
    void writeContents(const Contents &contents) override;
    quint64 changeCount() const override { return m_changeCount; }

private:
    QClipboard::Mode m_mode = QClipboard::Clipboard;
    quint64 m_changeCount = 0;
};
