#include "UpdaterConfiguration.h"

#include "AppSettings.h"
#include "TransportPolicy.h"
#include "UpdateBuildConfig.h"
#include "UpdateDialogUserDriver.h"

UpdaterConfiguration UpdaterConfiguration::fromBuild()
{
    UpdaterConfiguration config;
    const QByteArray overridden = qgetenv("WISPEL_UPDATE_FEED");
    const QString feed = overridden.isEmpty() ? QStringLiteral(WISPEL_UPDATE_FEED_URL) : QString::fromUtf8(overridden);
    config.feedUrl = QUrl(feed.trimmed(), QUrl::StrictMode);
    config.currentVersion = QStringLiteral(WISPEL_UPDATE_CURRENT_VERSION);
    config.settingsPath = AppSettings::defaultStorePath();
    config.makeUserDriver = [] { return std::make_unique<UpdateDialogUserDriver>(); };
    return config;
}

bool UpdaterConfiguration::isAcceptableFeedUrl(const QUrl &url)
{
    return TransportPolicy::isAllowed(url);
}
