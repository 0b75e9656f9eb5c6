#include "UpdaterConfiguration.h"

#include "AppSettings.h"
#include "UpdateBuildConfig.h"
#include "UpdateDialogUserDriver.h"

#include <QHostAddress>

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
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    const QString host = url.host().toLower();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}
