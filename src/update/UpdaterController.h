#pragma once

#include "IUpdaterDelegate.h"
#include "UpdaterConfiguration.h"

#include <QObject>
#include <memory>

class IUpdateUserDriver;
class Updater;

// The standard updater controller: owns the updater and its user driver (the
// update dialog unless the configuration supplies another) and offers the
// user-initiated check action.
class UpdaterController : public QObject {
    Q_OBJECT
public:
    UpdaterController(bool startingUpdater, IUpdaterDelegate *updaterDelegate, UpdaterConfiguration config,
                      QObject *parent = nullptr);
    ~UpdaterController() override;

    Updater *updater() const { return m_updater; }
    IUpdateUserDriver *userDriver() const { return m_userDriver.get(); }

    void startUpdater();
    // The check-for-updates action; progress and answer are shown to the user.
    void checkForUpdates();

private:
    std::unique_ptr<IUpdateUserDriver> m_userDriver;
    Updater *m_updater = nullptr;
};
