#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

// The user's clipboard seen as typed entries of raw bytes (on X11 the
// CLIPBOARD selection, types being MIME type names). What we write stays
// offered for as long as the process runs.
class IClipboard {
public:
    using Contents = QMap<QString, QByteArray>;

    virtual ~IClipboard() = default;

    // The types currently offered, in the owner's order.
    virtual QStringList types() = 0;
    // The bytes of one type, or none when the owner refuses or has none.
    virtual std::optional<QByteArray> dataForType(const QString &type) = 0;
    // Clears the clipboard, then offers the text as plain text.
    virtual void writeString(const QString &text) = 0;
    // Clears the clipboard, then offers every entry under its type.
    virtual void writeContents(const Contents &contents) = 0;
    // Grows by at least one whenever the clipboard changes, whoever changes it
    // (our own writes included).
    virtual quint64 changeCount() const = 0;
};
