#pragma once

#include <QByteArray>
#include <QtGlobal>

// What the model server's response headers say, read from their raw values.
// The values come from whatever server the user's endpoint names, so each
// reading takes any bytes and answers "not said" for what it cannot read.
class ModelServerHeaders {
public:
    // Largest file size believed (1 TiB): far above any model file, and small
    // enough that the sizes of all of a model's files add up without overflow.
    static constexpr qint64 kMaxFileSize = qint64(1) << 40;

    // A byte count (X-Linked-Size, Content-Length): decimal digits only,
    // surrounding blanks allowed, at most kMaxFileSize; -1 otherwise.
    static qint64 size(const QByteArray &value);
    // The lower-case hex SHA-256 in an ETag-style value ("…", W/"…" or bare),
    // or empty when it holds none.
    static QByteArray sha256(const QByteArray &etag);
    // The first byte position of "Content-Range: bytes a-b/c", or -1.
    static qint64 contentRangeStart(const QByteArray &value);
};
