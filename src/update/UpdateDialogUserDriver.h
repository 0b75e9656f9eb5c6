#pragma once

#include "IUpdateUserDriver.h"
#include "UpdateDialog.h"

#include <QPointer>

// Shows update checks in one UpdateDialog, created when needed and deleted
// when the user closes it.
class UpdateDialogUserDriver : public IUpdateUserDriver {
public:
    UpdateDialogUserDriver() = default;
    ~UpdateDialogUserDriver() override;

    void showCheckingForUpdates() override;
    void showUpdateFound(const UpdateItem &item, const QString &currentVersion) override;
    void showUpToDate(const QString &currentVersion) override;
    void showUpdateError(const AppError &error) override;

    // The open dialog, if any.
    UpdateDialog *dialog() const { return m_dialog; }
    // Used for dialogs created from now on.
    void setUrlOpener(UpdateDialog::UrlOpener opener) { m_openUrl = std::move(opener); }

private:
    UpdateDialog *present();

    QPointer<UpdateDialog> m_dialog;
    UpdateDialog::UrlOpener m_openUrl;
    bool m_checking = false;
};
