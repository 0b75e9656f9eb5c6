#pragma once

#include "IPermissions.h"
#include "SettingsServices.h"
#include "SettingsViewModel.h"

#include <QObject>
#include <QPointer>
#include <QQuickView>

class AppState;

// The settings window: one window hosting SettingsView, raised again when
// asked for while open. Closing it leaves the application running.
class SettingsWindow : public QObject {
    Q_OBJECT
public:
    SettingsWindow(AppState &appState, SettingsServices services, std::shared_ptr<IPermissions> permissions,
                   QObject *parent = nullptr);
    ~SettingsWindow() override;

    Q_INVOKABLE void show();
    QQuickView *window() const { return m_window; }
    SettingsViewModel *viewModel() const { return m_viewModel; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    AppState &m_appState;
    SettingsServices m_services;
    std::shared_ptr<IPermissions> m_permissions;
    QPointer<QQuickView> m_window;
    QPointer<SettingsViewModel> m_viewModel;
};
