#include "UpdateDialogUserDriver.h"

UpdateDialogUserDriver::~UpdateDialogUserDriver()
{
    delete m_dialog.data();
}

UpdateDialog *UpdateDialogUserDriver::present()
{
    if (!m_dialog) {
        m_dialog = new UpdateDialog;
        m_dialog->setAttribute(Qt::WA_DeleteOnClose);
        if (m_openUrl)
            m_dialog->setUrlOpener(m_openUrl);
    }
    m_dialog->show();
    m_dialog->raise();
    m_dialog->activateWindow();
    return m_dialog;
}

void UpdateDialogUserDriver::showCheckingForUpdates()
{
    m_checking = true;
    present()->showChecking();
}

void UpdateDialogUserDriver::showUpdateFound(const UpdateItem &item, const QString &currentVersion)
{
    // A user-initiated check whose dialog the user closed stays dismissed;
    // a background check opens the dialog for a newer version.
    const bool dismissed = m_checking && !m_dialog;
    m_checking = false;
    if (!dismissed)
        present()->showUpdateFound(item, currentVersion);
}

void UpdateDialogUserDriver::showUpToDate(const QString &currentVersion)
{
    // The user closed the dialog while the check ran: nothing to tell.
    m_checking = false;
    if (m_dialog)
        present()->showUpToDate(currentVersion);
}

void UpdateDialogUserDriver::showUpdateError(const AppError &error)
{
    m_checking = false;
    if (m_dialog)
        present()->showError(error);
}
