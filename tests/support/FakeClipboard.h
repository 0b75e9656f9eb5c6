#pragma once

#include "IClipboard.h"

#include <QList>
#include <QPair>
#include <QSet>

// An in-memory clipboard: ordered entries, types that refuse their data, and
// a log of every write.
class FakeClipboard : public IClipboard {
public:
    QList<QPair<QString, QByteArray>> entries;
    QSet<QString> refusing;
    QStringList writes; // "string:<text>" or "contents:<type,type,...>"
    quint64 count = 0;

    // What another application does when the user copies.
    void setByUser(QList<QPair<QString, QByteArray>> newEntries)
    {
        entries = std::move(newEntries);
        ++count;
    }

    Contents contents() const
    {
        Contents c;
        for (const auto &[type, data] : entries)
            c.insert(type, data);
        return c;
    }

    QStringList types() override
    {
        QStringList t;
        for (const auto &e : entries)
            t << e.first;
        return t;
    }
    std::optional<QByteArray> dataForType(const QString &type) override
    {
        if (refusing.contains(type))
            return std::nullopt;
        std::optional<QByteArray> found;
        for (const auto &e : entries)
            if (e.first == type) {
                found = e.second;
                break;
            }
        return found;
    }
    void writeString(const QString &text) override
    {
        entries = {{QStringLiteral("text/plain"), text.toUtf8()}};
        writes << QStringLiteral("string:") + text;
        ++count;
    }
    void writeContents(const Contents &contents) override
    {
        entries.clear();
        for (auto it = contents.cbegin(); it != contents.cend(); ++it)
            entries.append({it.key(), it.value()});
        writes << QStringLiteral("contents:") + contents.keys().join(QLatin1Char(','));
        ++count;
    }
    quint64 changeCount() const override { return count; }
};
