#pragma once

#include "OnboardingViewModel.h"
#include "IPermissions.h"

#include <QObject>
#include <QPointer>
#include <QQuickView>
#include <memory>

class AppState;

// Opens the first-run guide in its own window (500 × 400, titled and
// closable only, centred, above ordinary windows) and records completion
// when the last button is pressed or the window is closed.
class OnboardingWindowController : public QObject {
    Q_OBJECT
public:
    OnboardingWindowController(AppState &appState, std::shared_ptr<IPermissions> permissions,
                               QObject *parent = nullptr);
    ~OnboardingWindowController() override;

    // Builds a new window and view and shows them; the controller then refers
    // only to the newest window.
    void show();

    // Hands the controller over to the application: it stays while its
    // guide is open and deletes itself once the guide is completed or closed
    // (at once when no guide is open).
    void finishOnItsOwn();

    QQuickView *window() const { return m_window; }
    OnboardingViewModel *viewModel() const { return m_viewModel; }

    static constexpr int windowWidth = 500;
    static constexpr int windowHeight = 400;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The window is closing (its close button).
    void windowWillClose();
    void completeOnboarding();

    AppState &m_appState;
    std::shared_ptr<IPermissions> m_permissions;
    QPointer<QQuickView> m_window;
    QPointer<OnboardingViewModel> m_viewModel;
    bool m_ownsItself = false;
};
