#pragma once

#include "IUpdateUserDriver.h"

#include <QString>
#include <QUrl>
#include <functional>
#include <memory>

// Where and how the updater checks. fromBuild() gives the application's
// settings; tests fill one in (feed on the loopback server, private settings
// file, a fake user driver).
struct UpdaterConfiguration {
    // The feed address; empty when this build checks for no updates.
    QUrl feedUrl;
    // The version of the running application.
    QString currentVersion;
    // The INI settings file in which the updater keeps its own group.
    QString settingsPath;
    // Time allowed for a whole check, from request to the last byte.
    int timeoutMs = 30000;
    // Larger feeds are refused.
    qint64 maxFeedBytes = 1024 * 1024;
    // Creates the user driver; the default shows the update dialog.
    std::function<std::unique_ptr<IUpdateUserDriver>()> makeUserDriver;

    // The build's feed address (or WISPEL_UPDATE_FEED when set, for test
    // deployments), the build's version, the application's settings file and
    // the dialog.
    static UpdaterConfiguration fromBuild();

    // True when `url` may be fetched: HTTPS, or plain HTTP to a loopback host.
    static bool isAcceptableFeedUrl(const QUrl &url);
};
