#include "UpdateFeed.h"

#include "UpdaterError.h"

#include <QXmlStreamReader>

namespace {

AppError malformed(const QString &detail)
{
    return UpdaterError::malformedFeed(detail);
}

// Reads the text of the current element, including CDATA; nested markup (an
// unescaped HTML fragment) is kept as written.
QString readContent(QXmlStreamReader &xml)
{
    QString out;
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::Characters:
            out += xml.text();
            break;
        case QXmlStreamReader::StartElement:
            ++depth;
            out += QLatin1Char('<') + xml.name().toString() + QLatin1Char('>');
            break;
        case QXmlStreamReader::EndElement:
            if (--depth > 0)
                out += QStringLiteral("</") + xml.name().toString() + QLatin1Char('>');
            break;
        default:
            break;
        }
    }
    return out;
}

bool isWebLink(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty()
        && (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"));
}

} // namespace

UpdateFeed UpdateFeed::parse(const QByteArray &document)
{
    UpdateFeed feed;
    QXmlStreamReader xml(document);
    // Entity declarations in a DTD are never expanded beyond the predefined
    // ones, so a feed cannot grow itself in memory.
    bool sawRss = false, sawChannel = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isDTD()) {
            xml.raiseError(QStringLiteral("document type declarations are not accepted"));
            break;
        }
        if (!xml.isStartElement())
            continue;
        if (!sawRss) {
            if (xml.name() != QLatin1String("rss"))
                throw malformed(QStringLiteral("the document is not an RSS feed"));
            sawRss = true;
            continue;
        }
        if (xml.name() == QLatin1String("channel")) {
            sawChannel = true;
            continue;
        }
        if (xml.name() != QLatin1String("item"))
            continue;
        UpdateItem item;
        QString linkText;
        int depth = 1;
        while (depth > 0 && !xml.atEnd()) {
            xml.readNext();
            if (xml.isEndElement()) {
                --depth;
                continue;
            }
            if (!xml.isStartElement())
                continue;
            const auto name = xml.name();
            if (depth == 1 && name == QLatin1String("version"))
                item.version = readContent(xml).trimmed();
            else if (depth == 1 && name == QLatin1String("minimumSystemVersion"))
                item.minimumSystemVersion = readContent(xml).trimmed();
            else if (depth == 1 && name == QLatin1String("description"))
                item.releaseNotes = readContent(xml).trimmed();
            else if (depth == 1 && name == QLatin1String("link") && xml.namespaceUri().isEmpty())
                linkText = readContent(xml).trimmed();
            else if (depth == 1 && name == QLatin1String("title"))
                item.title = readContent(xml).trimmed();
            else
                ++depth;
        }
        if (xml.hasError())
            break;
        if (!Version::parse(item.version))
            throw malformed(item.version.isEmpty()
                                ? QStringLiteral("an item has no version")
                                : QStringLiteral("an item has an unreadable version \"%1\"").arg(item.version.left(64)));
        item.downloadLink = QUrl(linkText, QUrl::StrictMode);
        if (!isWebLink(item.downloadLink))
            throw malformed(QStringLiteral("the item for version %1 has no web download link").arg(item.version));
        feed.m_items.append(item);
    }
    if (xml.hasError())
        throw malformed(xml.errorString());
    if (!sawRss)
        throw malformed(QStringLiteral("the document is empty"));
    if (!sawChannel)
        throw malformed(QStringLiteral("the feed has no channel"));
    return feed;
}

std::optional<UpdateItem> UpdateFeed::newestNewerThan(const Version &current) const
{
    std::optional<UpdateItem> best;
    std::optional<Version> bestVersion;
    for (const UpdateItem &item : m_items) {
        const auto v = Version::parse(item.version);
        if (!v || !(*v > current))
            continue;
        if (!bestVersion || *v > *bestVersion) {
            best = item;
            bestVersion = v;
        }
    }
    return best;
}
