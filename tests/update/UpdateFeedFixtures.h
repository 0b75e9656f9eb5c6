#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Builds update feed documents for tests.
inline QByteArray feedItem(const QString &version, const QString &link, const QString &notes = QString(),
                           const QString &minimumSystem = QString())
{
    QString item = QStringLiteral("<item><title>Wispel %1</title>").arg(version);
    if (!version.isEmpty())
        item += QStringLiteral("<wispel:version>%1</wispel:version>").arg(version);
    if (!minimumSystem.isEmpty())
        item += QStringLiteral("<wispel:minimumSystemVersion>%1</wispel:minimumSystemVersion>").arg(minimumSystem);
    if (!notes.isEmpty())
        item += QStringLiteral("<description><![CDATA[%1]]></description>").arg(notes);
    if (!link.isEmpty())
        item += QStringLiteral("<link>%1</link>").arg(link);
    item += QStringLiteral("<pubDate>Sat, 12 Dec 2026 10:00:00 +0000</pubDate></item>");
    return item.toUtf8();
}

inline QByteArray feedDocument(const QList<QByteArray> &items)
{
    QByteArray doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                     "<rss version=\"2.0\" xmlns:wispel=\"https://wispel.invalid/update\">\n"
                     "<channel><title>Wispel</title><link>https://example.org/wispel</link>\n";
    for (const QByteArray &item : items)
        doc += item + '\n';
    doc += "</channel></rss>\n";
    return doc;
}
