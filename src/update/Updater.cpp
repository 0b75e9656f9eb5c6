#include "Updater.h"

#include "IUpdateUserDriver.h"
#include "TransportPolicy.h"
#include "UpdaterError.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSettings>
#include <QtConcurrent/QtConcurrentRun>

Updater::Updater(UpdaterConfiguration config, IUpdateUserDriver *userDriver, IUpdaterDelegate *delegate,
                 QObject *parent)
    : QObject(parent), m_config(std::move(config)), m_driver(userDriver), m_delegate(delegate)
{
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, [this] {
        abortReply(UpdaterError::timedOut(qMax(1, (m_config.timeoutMs + 999) / 1000)));
    });
    connect(&m_parseWatcher, &QFutureWatcherBase::finished, this, [this] { onParsed(); });
}

Updater::~Updater()
{
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
    m_parseWatcher.disconnect(this);
}

void Updater::start()
{
    if (m_started)
        return;
    m_started = true;
    if (!m_config.settingsPath.isEmpty()) {
        QSettings store(m_config.settingsPath, QSettings::IniFormat);
        store.beginGroup(QLatin1String(settingsGroup));
        const QDateTime stored = QDateTime::fromString(store.value(QLatin1String(lastCheckKey)).toString(), Qt::ISODateWithMs);
        if (stored.isValid()) {
            m_lastCheck = stored;
            emit lastUpdateCheckDateChanged();
        }
    }
    setCanCheck(true);
}

void Updater::setAutomaticallyChecksForUpdates(bool on)
{
    if (m_automatic == on)
        return;
    m_automatic = on;
    emit automaticallyChecksForUpdatesChanged();
}

void Updater::checkForUpdates()
{
    if (!m_started || m_session)
        return;
    m_session = true;
    m_body.clear();
    m_failure.reset();
    setCanCheck(false);
    if (m_driver)
        m_driver->showCheckingForUpdates();

    m_currentVersion = Version::parse(m_config.currentVersion);
    if (!m_currentVersion) {
        fail(UpdaterError::invalidCurrentVersion(m_config.currentVersion));
        return;
    }
    if (!UpdaterConfiguration::isAcceptableFeedUrl(m_config.feedUrl)) {
        fail(UpdaterError::insecureFeed(m_config.feedUrl.toDisplayString()));
        return;
    }

    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    m_currentUrl = m_config.feedUrl;
    m_redirects = 0;
    sendRequest();
    m_deadline.start(qMax(1, m_config.timeoutMs));
}

// Requests m_currentUrl. Redirects are followed by hand (onReplyFinished),
// each checked against the same rule as the feed address: Qt's own following
// stops early under a user-verified policy and then reports nothing.
void Updater::sendRequest()
{
    QNetworkRequest request(m_currentUrl);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Wispel/%1").arg(m_config.currentVersion));
    request.setRawHeader("Accept", "application/rss+xml, application/xml;q=0.9, */*;q=0.1");
    m_reply = m_network->get(request);
    QNetworkReply *reply = m_reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this] { onMetaData(); });
    connect(reply, &QNetworkReply::readyRead, this, [this] { onReadyRead(); });
    connect(reply, &QNetworkReply::finished, this, [this] { onReplyFinished(); });
}

bool Updater::isRedirect() const
{
    const int status = m_reply ? m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
    return status >= 300 && status < 400;
}

// A failure before any request was made ends the cycle on the next turn of
// the loop, so callers see the same order of events as for a network failure.
void Updater::fail(const AppError &error)
{
    QPointer<Updater> self(this);
    QMetaObject::invokeMethod(this, [self, error] {
        if (self)
            self->finish(error);
    }, Qt::QueuedConnection);
}

void Updater::abortReply(const AppError &error)
{
    if (!m_reply)
        return;
    if (!m_failure)
        m_failure = error;
    m_reply->abort(); // finished follows, and ends the cycle with m_failure
}

void Updater::onMetaData()
{
    if (!m_reply || isRedirect())
        return;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > m_config.maxFeedBytes)
        abortReply(UpdaterError::feedTooLarge(m_config.maxFeedBytes));
}

void Updater::onReadyRead()
{
    if (!m_reply || m_failure)
        return;
    if (isRedirect()) {
        m_reply->skip(m_reply->bytesAvailable()); // the body of a redirect is not read
        return;
    }
    m_body += m_reply->read(m_config.maxFeedBytes + 1 - m_body.size());
    if (m_body.size() > m_config.maxFeedBytes)
        abortReply(UpdaterError::feedTooLarge(m_config.maxFeedBytes));
}

void Updater::onReplyFinished()
{
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    if (!m_failure && isRedirect()) {
        const QUrl location = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        const QUrl target = m_currentUrl.resolved(location);
        m_reply = nullptr;
        reply->deleteLater();
        if (location.isEmpty()) {
            m_deadline.stop();
            finish(UpdaterError::httpStatus(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()));
        } else if (++m_redirects > TransportPolicy::maxRedirects) {
            m_deadline.stop();
            finish(UpdaterError::networkFailure(
                QStringLiteral("too many redirects (more than %1)").arg(TransportPolicy::maxRedirects)));
        } else if (!TransportPolicy::isAllowedRedirect(m_currentUrl, target)) {
            m_deadline.stop();
            finish(UpdaterError::insecureFeed(target.toDisplayString()));
        } else {
            m_currentUrl = target;
            m_body.clear();
            sendRequest(); // within the same deadline
        }
        return;
    }
    m_deadline.stop();
    m_reply = nullptr;
    reply->deleteLater();
    if (m_failure) {
        finish(m_failure);
        return;
    }
    m_body += reply->read(m_config.maxFeedBytes + 1 - m_body.size());
    if (m_body.size() > m_config.maxFeedBytes) {
        finish(UpdaterError::feedTooLarge(m_config.maxFeedBytes));
        return;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 0 && status != 200) {
        finish(UpdaterError::httpStatus(status));
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        finish(UpdaterError::networkFailure(reply->errorString()));
        return;
    }
    if (status == 0) {
        finish(UpdaterError::networkFailure(QStringLiteral("no HTTP answer")));
        return;
    }
    const QByteArray document = std::exchange(m_body, QByteArray());
    m_parseWatcher.setFuture(QtConcurrent::run([document] {
        ParseOutcome outcome;
        try {
            outcome.feed = UpdateFeed::parse(document);
        } catch (...) {
            outcome.error = AppError::fromCurrentException();
        }
        return outcome;
    }));
}

void Updater::onParsed()
{
    const ParseOutcome outcome = m_parseWatcher.result();
    if (outcome.error) {
        finish(outcome.error);
        return;
    }
    const auto newer = outcome.feed->newestNewerThan(*m_currentVersion);
    if (m_driver) {
        if (newer)
            m_driver->showUpdateFound(*newer, m_config.currentVersion);
        else
            m_driver->showUpToDate(m_config.currentVersion);
    }
    finish(std::nullopt);
}

void Updater::finish(std::optional<AppError> error)
{
    if (!m_session)
        return;
    m_session = false;
    m_body.clear();
    m_failure.reset();
    recordCheckDate();
    if (error && m_driver)
        m_driver->showUpdateError(*error);
    setCanCheck(true);
    if (m_delegate)
        m_delegate->updaterDidFinishUpdateCycle(this, error);
}

void Updater::recordCheckDate()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!m_config.settingsPath.isEmpty()) {
        QSettings store(m_config.settingsPath, QSettings::IniFormat);
        store.beginGroup(QLatin1String(settingsGroup));
        store.setValue(QLatin1String(lastCheckKey), now.toString(Qt::ISODateWithMs));
        store.endGroup();
        store.sync();
    }
    if (m_lastCheck != now) {
        m_lastCheck = now;
        emit lastUpdateCheckDateChanged();
    }
}

void Updater::setCanCheck(bool value)
{
    if (m_canCheck == value)
        return;
    m_canCheck = value;
    emit canCheckForUpdatesChanged(value);
}
