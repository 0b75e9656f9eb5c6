#pragma once

// Clipboard contents for the clipboard tests: a user's clipboard of several
// formats, and the JSON form ({type: base64}) the tests' helper programs
// (clipboard_peer, wayland_text_field, data_control_owner) take and print.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QString>

namespace ClipboardSamples {

using Contents = QMap<QString, QByteArray>;

inline QByteArray pngBytes()
{
    QImage image(4, 3, QImage::Format_ARGB32);
    image.fill(QColor(200, 40, 90, 180));
    image.setPixelColor(1, 1, Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Text with characters beyond Latin-1, HTML, an image and a private binary type.
inline Contents usersClipboard()
{
    return {
        {"text/plain", "Meeting notes \xe2\x80\x94 caf\xc3\xa9"},
        {"text/html", "<meta charset=\"utf-8\"><p>Meeting <b>notes</b></p>"},
        {"image/png", pngBytes()},
        {"application/x-wispel-test", QByteArray("\x00\x01\xff binary\r\n", 12)},
    };
}

inline QByteArray toJson(const Contents &contents)
{
    QJsonObject o;
    for (auto it = contents.cbegin(); it != contents.cend(); ++it)
        o.insert(it.key(), QString::fromLatin1(it.value().toBase64()));
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// The contents of an answer line "<word> <json>".
inline Contents fromJsonLine(const QByteArray &line)
{
    Contents c;
    const QJsonObject o = QJsonDocument::fromJson(line.mid(line.indexOf(' ') + 1)).object();
    for (auto it = o.begin(); it != o.end(); ++it)
        c.insert(it.key(), QByteArray::fromBase64(it.value().toString().toLatin1()));
    return c;
}

} // namespace ClipboardSamples
