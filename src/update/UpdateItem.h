#pragma once

#include <QString>
#include <QUrl>

// One release announced by the update feed.
struct UpdateItem {
    QString title;
    QString version;              // as written in the feed
    QString minimumSystemVersion; // a note for the user; empty when the feed gives none
    QString releaseNotes;         // HTML or plain text from the item's description
    QUrl downloadLink;            // the release's download page (http or https)
};
