#include "ModelServerHeaders.h"

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Decimal digits only, no sign and no blanks, at most `limit`; -1 otherwise.
qint64 decimal(const QByteArray &digits, qint64 limit)
{
    if (digits.isEmpty())
        return -1;
    qint64 value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
        if (value > limit)
            return -1;
    }
    return value;
}

} // namespace

qint64 ModelServerHeaders::size(const QByteArray &value)
{
    return decimal(value.trimmed(), kMaxFileSize);
}

QByteArray ModelServerHeaders::sha256(const QByteArray &etag)
{
    QByteArray value = etag.trimmed();
    if (value.startsWith("W/"))
        value = value.mid(2);
    if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
        value = value.mid(1, value.size() - 2);
    if (value.size() != 64)
        return {};
    for (const char c : value)
        if (!isHexDigit(c))
            return {};
    return value.toLower();
}

qint64 ModelServerHeaders::contentRangeStart(const QByteArray &value)
{
    const QByteArray range = value.trimmed();
    if (!range.startsWith("bytes "))
        return -1;
    const qsizetype dash = range.indexOf('-');
    if (dash < 0)
        return -1;
    return decimal(range.mid(6, dash - 6).trimmed(), kMaxFileSize);
}
