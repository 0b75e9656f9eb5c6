#pragma once

#include "UpdateItem.h"
#include "Version.h"

#include <QByteArray>
#include <QList>
#include <optional>

// The update feed: an RSS 2.0 document whose channel items each announce one
// release. An item carries its version in a <version> element (any namespace,
// e.g. <wispel:version>), an optional <minimumSystemVersion> note, the
// release notes in <description> and the download page in <link>:
//
//   <rss version="2.0" xmlns:wispel="https://wispel.invalid/update">
//     <channel>
//       <item>
//         <title>Wispel 1.2</title>
//         <wispel:version>1.2</wispel:version>
//         <wispel:minimumSystemVersion>Debian 12</wispel:minimumSystemVersion>
//         <description><![CDATA[<p>Faster start-up.</p>]]></description>
//         <link>https://example.org/wispel/download</link>
//       </item>
//     </channel>
//   </rss>
class UpdateFeed {
public:
    // Parses a feed document; throws AppError UpdaterError.malformedFeed when
    // the document is not well-formed XML, not an RSS channel, or has an item
    // without a readable version or without an http(s) download link.
    static UpdateFeed parse(const QByteArray &document);

    const QList<UpdateItem> &items() const { return m_items; }

    // The newest item whose version is newer than `current`, if any.
    std::optional<UpdateItem> newestNewerThan(const Version &current) const;

private:
    QList<UpdateItem> m_items;
};
