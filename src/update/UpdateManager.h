#pragma once

#include "IUpdateManager.h"
#include "IUpdaterDelegate.h"
#include "UpdaterConfiguration.h"

#include <QDateTime>
#include <QMetaObject>
#include <memory>
#include <optional>

class UpdaterController;

// The application's slice of the updater: one controller with automatic
// checks off, the user-initiated check, and two observable mirrors for the
// views: whether a check can start now, and the updater's last check date as
// of the end of the latest update cycle of this process.
class UpdateManager : public IUpdateManager, public IUpdaterDelegate {
    Q_OBJECT
    // An invalid date while absent.
    Q_PROPERTY(QDateTime lastUpdateCheckDate READ lastUpdateCheckDateValue NOTIFY lastUpdateCheckDateChanged)

public:
    // The application's updater (build settings). Main thread only.
    explicit UpdateManager(QObject *parent = nullptr);
    // An updater with the given configuration; with an empty feed address no
    // updater is created and checks do nothing. Main thread only.
    explicit UpdateManager(UpdaterConfiguration config, QObject *parent = nullptr);
    ~UpdateManager() override;

    void checkForUpdates() override;

    bool canCheckForUpdates() const override { return m_canCheckForUpdates; }
    std::optional<QDateTime> lastUpdateCheckDate() const { return m_lastUpdateCheckDate; }
    QDateTime lastUpdateCheckDateValue() const { return m_lastUpdateCheckDate.value_or(QDateTime()); }

    // The controller, absent when this build has no update feed.
    UpdaterController *updaterController() const { return m_updaterController.get(); }

    void updaterDidFinishUpdateCycle(Updater *updater, UpdateCheckKind kind,
                                     const std::optional<AppError> &error) override;

signals:
    void lastUpdateCheckDateChanged();

private:
    void setCanCheckForUpdates(bool value);
    void refreshLastUpdateCheckDate();

    std::unique_ptr<UpdaterController> m_updaterController;
    QMetaObject::Connection m_cancellable;
    bool m_canCheckForUpdates = false;
    std::optional<QDateTime> m_lastUpdateCheckDate;
};
