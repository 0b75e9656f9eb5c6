#pragma once

#include "IUpdaterDelegate.h"
#include "UpdateFeed.h"
#include "UpdaterConfiguration.h"

#include <QByteArray>
#include <QDateTime>
#include <QFutureWatcher>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <optional>

class IUpdateUserDriver;
class QNetworkAccessManager;
class QNetworkReply;

// Checks the update feed. One check at a time: a check fetches the feed
// (HTTPS, or HTTP on loopback; never redirected from HTTPS to HTTP, at most
// ten redirects; at most maxFeedBytes; within timeoutMs),
// parses it on a worker thread, compares the newest item with the running
// version and shows the answer through the user driver. Every finished
// check, failed or not, records its date in the settings file ([Updater]
// group) and is reported to the delegate.
class Updater : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    // The user's choice of automatic checks. The application switches it off
    // and checks only when asked; nothing checks on a schedule.
    Q_PROPERTY(bool automaticallyChecksForUpdates READ automaticallyChecksForUpdates
                   WRITE setAutomaticallyChecksForUpdates NOTIFY automaticallyChecksForUpdatesChanged)
    Q_PROPERTY(QDateTime lastUpdateCheckDate READ lastUpdateCheckDateValue NOTIFY lastUpdateCheckDateChanged)

public:
    Updater(UpdaterConfiguration config, IUpdateUserDriver *userDriver, IUpdaterDelegate *delegate,
            QObject *parent = nullptr);
    ~Updater() override;

    // Makes checks possible; reads the stored last check date.
    void start();
    bool isStarted() const { return m_started; }

    // A check started by the user: progress and answer are shown.
    void checkForUpdates();

    bool canCheckForUpdates() const { return m_canCheck; }
    bool sessionInProgress() const { return m_session; }

    bool automaticallyChecksForUpdates() const { return m_automatic; }
    void setAutomaticallyChecksForUpdates(bool on);

    std::optional<QDateTime> lastUpdateCheckDate() const { return m_lastCheck; }
    QDateTime lastUpdateCheckDateValue() const { return m_lastCheck.value_or(QDateTime()); }

    const UpdaterConfiguration &configuration() const { return m_config; }

    // Settings group and key of the stored last check date.
    static constexpr const char *settingsGroup = "Updater";
    static constexpr const char *lastCheckKey = "lastUpdateCheckDate";

signals:
    void canCheckForUpdatesChanged(bool canCheck);
    void automaticallyChecksForUpdatesChanged();
    void lastUpdateCheckDateChanged();

private:
    struct ParseOutcome {
        std::optional<UpdateFeed> feed;
        std::optional<AppError> error;
    };

    void sendRequest();
    bool isRedirect() const;
    void fail(const AppError &error);
    void onMetaData();
    void onReadyRead();
    void onReplyFinished();
    void onParsed();
    void finish(std::optional<AppError> error);
    void setCanCheck(bool value);
    void recordCheckDate();
    void abortReply(const AppError &error);

    UpdaterConfiguration m_config;
    IUpdateUserDriver *m_driver;
    IUpdaterDelegate *m_delegate;
    QNetworkAccessManager *m_network = nullptr;
    QPointer<QNetworkReply> m_reply;
    QUrl m_currentUrl; // where the reply stands after the redirects followed so far
    int m_redirects = 0;
    QByteArray m_body;
    std::optional<AppError> m_failure;
    QTimer m_deadline;
    QFutureWatcher<ParseOutcome> m_parseWatcher;
    std::optional<Version> m_currentVersion;
    bool m_started = false;
    bool m_session = false;
    bool m_canCheck = false;
    bool m_automatic = false;
    std::optional<QDateTime> m_lastCheck;
};
