#include "OnboardingWindowController.h"

#include "AppState.h"
#include "OnboardingViewModel.h"
#include "SymbolImageProvider.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>

OnboardingWindowController::OnboardingWindowController(AppState &appState, std::shared_ptr<IPermissions> permissions,
                                                       QObject *parent)
    : QObject(parent)
    , m_appState(appState)
    , m_permissions(std::move(permissions))
{
}

OnboardingWindowController::~OnboardingWindowController()
{
    if (!m_window)
        return;
    // Going away is no closing by the user: nothing is completed.
    m_window->removeEventFilter(this);
    // A controller that owns itself only goes with an open window when the
    // application is being torn down, after the last event loop.
    if (m_ownsItself)
        delete m_window.data();
    else
        m_window->deleteLater();
}

void OnboardingWindowController::finishOnItsOwn()
{
    m_ownsItself = true;
    // Parented to the application so that a guide still open at exit goes with it.
    setParent(QCoreApplication::instance());
    if (!m_window)
        deleteLater();
}

void OnboardingWindowController::show()
{
    QPointer<OnboardingWindowController> self(this);
    auto *view = new QQuickView;
    auto *model = new OnboardingViewModel(m_permissions, view);
    connect(model, &OnboardingViewModel::completed, this, &OnboardingWindowController::completeOnboarding);
    model->setModelSource(&m_appState);
    view->engine()->addImageProvider(QLatin1String(SymbolImageProvider::providerId), new SymbolImageProvider);
    view->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue<QObject *>(model)}});
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->setSource(QUrl(QStringLiteral("qrc:/qt-project.org/imports/Wispel/Onboarding/OnboardingView.qml")));

    view->setTitle(QStringLiteral("Welcome to Wispel"));
    // Titled and closable only: no minimise or maximise, fixed size; floats above ordinary windows.
    view->setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint
                   | Qt::WindowStaysOnTopHint);
    const QSize size(windowWidth, windowHeight);
    view->resize(size);
    view->setMinimumSize(size);
    view->setMaximumSize(size);
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        view->setScreen(screen);
        const QRect available = screen->availableGeometry();
        view->setPosition(available.center() - QPoint(windowWidth / 2, windowHeight / 2));
    }
    view->installEventFilter(this);

    view->show();
    view->raise();
    view->requestActivate();
    model->appear();

    if (m_window) {
        // The earlier window is no longer ours to track.
        m_window->removeEventFilter(this);
    }
    m_window = view;
    m_viewModel = model;
}

bool OnboardingWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close && watched == m_window.data())
        windowWillClose();
    return QObject::eventFilter(watched, event);
}

void OnboardingWindowController::windowWillClose()
{
    completeOnboarding();
}

void OnboardingWindowController::completeOnboarding()
{
    m_appState.settings()->setHasCompletedOnboarding(true);
    m_appState.retryKeyboardMonitoring();
    if (m_window) {
        if (m_viewModel)
            m_viewModel->disappear();
        m_window->removeEventFilter(this);
        m_window->hide();
        m_window->deleteLater();
    }
    m_window = nullptr;
    m_viewModel = nullptr;
    if (m_ownsItself)
        deleteLater();
}
