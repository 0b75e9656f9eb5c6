#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// An application version as written in the update feed and in the build:
// dot-separated numbers with an optional pre-release tag, e.g. "1.10",
// "2.0.1", "1.4-beta.2", "1.4b3", "v1.4 RC1". Build metadata after '+' is
// ignored. Missing trailing numbers count as zero ("1.2" == "1.2.0"); a
// release is newer than any of its pre-releases ("1.4" > "1.4-rc1"); tags
// compare part by part, numbers numerically and words alphabetically, a
// number before a word ("beta2" < "beta10" < "rc1").
class Version {
public:
    static std::optional<Version> parse(const QString &text);

    // Negative, zero or positive as a is older than, equal to or newer than b.
    static int compare(const Version &a, const Version &b);

    const QString &text() const { return m_text; }
    bool isPreRelease() const { return !m_tag.isEmpty(); }

    friend bool operator<(const Version &a, const Version &b) { return compare(a, b) < 0; }
    friend bool operator>(const Version &a, const Version &b) { return compare(a, b) > 0; }
    friend bool operator==(const Version &a, const Version &b) { return compare(a, b) == 0; }

private:
    QString m_text;
    QStringList m_numbers; // decimal digit strings without leading zeros
    QStringList m_tag;     // runs of digits or letters
};
