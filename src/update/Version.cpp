#include "Version.h"

namespace {

QString stripZeros(const QString &digits)
{
    qsizetype i = 0;
    while (i + 1 < digits.size() && digits[i] == QLatin1Char('0'))
        ++i;
    return digits.mid(i);
}

bool isDigits(const QString &s)
{
    if (s.isEmpty())
        return false;
    for (const QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// Numbers of any length, compared without overflow.
int compareDigits(const QString &a, const QString &b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);
}

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

// Splits a pre-release tag into runs of digits and runs of letters; '.', '-',
// '_' and blanks separate runs. Any other character makes the tag invalid.
std::optional<QStringList> tagRuns(const QString &tag)
{
    QStringList runs;
    QString current;
    int kind = 0; // 0 none, 1 digits, 2 letters
    for (const QChar c : tag) {
        const int k = isAsciiDigit(c) ? 1 : isAsciiLetter(c) ? 2 : 0;
        if (k == 0) {
            if (c != QLatin1Char('.') && c != QLatin1Char('-') && c != QLatin1Char('_') && c != QLatin1Char(' '))
                return std::nullopt;
        }
        if (k != kind && !current.isEmpty()) {
            runs.append(kind == 1 ? stripZeros(current) : current.toLower());
            current.clear();
        }
        kind = k;
        if (k != 0)
            current.append(c);
    }
    if (!current.isEmpty())
        runs.append(kind == 1 ? stripZeros(current) : current.toLower());
    return runs;
}

} // namespace

std::optional<Version> Version::parse(const QString &input)
{
    QString text = input.trimmed();
    if (text.isEmpty() || text.size() > 128)
        return std::nullopt;
    Version v;
    v.m_text = text;
    if (text.startsWith(QLatin1Char('v'), Qt::CaseInsensitive))
        text.remove(0, 1);
    const qsizetype plus = text.indexOf(QLatin1Char('+'));
    if (plus >= 0)
        text.truncate(plus);

    // The release part is the longest prefix of digits and dots; whatever
    // follows is the pre-release tag.
    qsizetype end = 0;
    while (end < text.size() && (isAsciiDigit(text[end]) || text[end] == QLatin1Char('.')))
        ++end;
    QString release = text.left(end);
    QString tag = text.mid(end).trimmed();
    if (release.endsWith(QLatin1Char('.')) && !tag.isEmpty())
        release.chop(1); // "1.4.beta" reads as "1.4" + "beta"
    const QStringList parts = release.split(QLatin1Char('.'));
    for (const QString &p : parts) {
        if (!isDigits(p))
            return std::nullopt;
        v.m_numbers.append(stripZeros(p));
    }
    while (v.m_numbers.size() > 1 && v.m_numbers.last() == QLatin1String("0"))
        v.m_numbers.removeLast();
    if (!tag.isEmpty()) {
        auto runs = tagRuns(tag);
        if (!runs || runs->isEmpty())
            return std::nullopt;
        v.m_tag = *runs;
    }
    return v;
}

int Version::compare(const Version &a, const Version &b)
{
    const qsizetype n = qMax(a.m_numbers.size(), b.m_numbers.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QString x = a.m_numbers.value(i, QStringLiteral("0"));
        const QString y = b.m_numbers.value(i, QStringLiteral("0"));
        if (const int c = compareDigits(x, y))
            return c;
    }
    if (a.m_tag.isEmpty() != b.m_tag.isEmpty())
        return a.m_tag.isEmpty() ? 1 : -1;
    const qsizetype m = qMin(a.m_tag.size(), b.m_tag.size());
    for (qsizetype i = 0; i < m; ++i) {
        const QString &x = a.m_tag[i];
        const QString &y = b.m_tag[i];
        const bool xd = isDigits(x), yd = isDigits(y);
        int c = 0;
        if (xd && yd)
            c = compareDigits(x, y);
        else if (xd != yd)
            c = xd ? -1 : 1;
        else
            c = x.compare(y);
        if (c)
            return c < 0 ? -1 : 1;
    }
    if (a.m_tag.size() != b.m_tag.size())
        return a.m_tag.size() < b.m_tag.size() ? -1 : 1;
    return 0;
}
