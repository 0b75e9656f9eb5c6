#include "UpdateManager.h"

#include "Diagnostics.h"
#include "Updater.h"
#include "UpdaterController.h"

#include <QPointer>

UpdateManager::UpdateManager(QObject *parent) : UpdateManager(UpdaterConfiguration::fromBuild(), parent) {}

UpdateManager::UpdateManager(UpdaterConfiguration config, QObject *parent) : IUpdateManager(parent)
{
    if (config.feedUrl.isEmpty())
        return; // this build checks for no updates

    // Start the updater now, with this object as its delegate.
    auto controller = std::make_unique<UpdaterController>(true, this, std::move(config));
    // Checks happen only when the user asks for one.
    controller->updater()->setAutomaticallyChecksForUpdates(false);
    m_updaterController = std::move(controller);

    // Mirror the updater's can-check state: its current value on the next
    // turn of the loop, then every change, all delivered on this thread.
    Updater *updater = m_updaterController->updater();
    QPointer<UpdateManager> self(this);
    const bool initial = updater->canCheckForUpdates();
    QMetaObject::invokeMethod(this, [self, initial] {
        if (self)
            self->setCanCheckForUpdates(initial);
    }, Qt::QueuedConnection);
    m_cancellable = connect(updater, &Updater::canCheckForUpdatesChanged, this, [self](bool value) {
        if (self)
            self->setCanCheckForUpdates(value);
    }, Qt::QueuedConnection);
}

UpdateManager::~UpdateManager()
{
    disconnect(m_cancellable);
    m_updaterController.reset();
}

void UpdateManager::checkForUpdates()
{
    if (m_updaterController)
        m_updaterController->checkForUpdates();
}

void UpdateManager::updaterDidFinishUpdateCycle(Updater *, const std::optional<AppError> &error)
{
    if (error)
        Diagnostics::print(QStringLiteral("[Updater] Update check failed: %1").arg(error->description()));
    QPointer<UpdateManager> self(this);
    QMetaObject::invokeMethod(this, [self] {
        if (self)
            self->refreshLastUpdateCheckDate();
    }, Qt::QueuedConnection);
}

void UpdateManager::refreshLastUpdateCheckDate()
{
    std::optional<QDateTime> date;
    if (m_updaterController)
        date = m_updaterController->updater()->lastUpdateCheckDate();
    if (date == m_lastUpdateCheckDate)
        return;
    m_lastUpdateCheckDate = date;
    emit lastUpdateCheckDateChanged();
}

void UpdateManager::setCanCheckForUpdates(bool value)
{
    if (m_canCheckForUpdates == value)
        return;
    m_canCheckForUpdates = value;
    emit canCheckForUpdatesChanged();
}
