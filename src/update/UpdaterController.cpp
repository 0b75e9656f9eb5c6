#include "UpdaterController.h"

#include "IUpdateUserDriver.h"
#include "Updater.h"

UpdaterController::UpdaterController(bool startingUpdater, IUpdaterDelegate *updaterDelegate,
                                     UpdaterConfiguration config, QObject *parent)
    : QObject(parent)
{
    if (config.makeUserDriver)
        m_userDriver = config.makeUserDriver();
    m_updater = new Updater(std::move(config), m_userDriver.get(), updaterDelegate, this);
    if (startingUpdater)
        startUpdater();
}

UpdaterController::~UpdaterController()
{
    // The updater reports to the user driver: it goes first.
    delete m_updater;
    m_updater = nullptr;
}

void UpdaterController::startUpdater()
{
    m_updater->start();
}

void UpdaterController::checkForUpdates()
{
    m_updater->checkForUpdates();
}
