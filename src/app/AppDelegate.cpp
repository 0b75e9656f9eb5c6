#include "AppDelegate.h"

#include <QMetaObject>
#include <QPointer>

AppDelegate::AppDelegate(ComponentFactory &factory, Platform platform, QObject *parent)
    : QObject(parent)
    , m_platform(std::move(platform))
    , m_appState(factory)
{
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching()
{
    if (!m_platform.listenEventAccess->preflight())
        m_platform.listenEventAccess->request();

    m_platform.activation->setActivationPolicy(IApplicationActivation::regular);
    m_platform.activation->activate(true);

    // After this sequence has returned, the application becomes tray-only and
    // the controller starts initializing; the launch never waits for it.
    QPointer<AppDelegate> self(this);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->m_platform.activation->setActivationPolicy(IApplicationActivation::accessory);
        },
        Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        this,
        [self] {
            if (self)
                self->runInitialize();
        },
        Qt::QueuedConnection);

    if (m_appState.settings()->hasCompletedOnboarding())
        return;
    if (!m_platform.makeOnboarding)
        return;
    m_onboardingController.reset();
    m_onboardingController = m_platform.makeOnboarding(m_appState);
    if (m_onboardingController)
        m_onboardingController->show();
}

QCoro::Task<void> AppDelegate::runInitialize()
{
    QCoro::Task<void> start = m_appState.initialize();
    co_await start;
}
