#include "TalvioApp.h"

#include "IPermissions.h"
#include "MenuBarModel.h"
#include "MenuBarWindow.h"

#include <QApplication>
#include <QPointer>

TalvioApp::TalvioApp(ComponentFactory &factory, Platform platform, QObject *parent)
    : QObject(parent)
    , m_platform(std::move(platform))
    , m_appDelegate(std::make_unique<AppDelegate>(factory, m_platform.delegate))
{
    AppState &state = m_appDelegate->appState();
    m_menuBarModel = std::make_unique<MenuBarModel>(&state, m_platform.permissions.get());
    connect(m_menuBarModel.get(), &MenuBarModel::settingsRequested, this, &TalvioApp::openSettings);
    connect(m_menuBarModel.get(), &MenuBarModel::activationRequested, this,
            [this] { m_appDelegate->activation().activate(true); });
    connect(m_menuBarModel.get(), &MenuBarModel::quitRequested, this, [] { QCoreApplication::quit(); });
    m_menuBarWindow = std::make_unique<MenuBarWindow>(m_menuBarModel.get());
    m_menuBarWindow->setDesktopWindows(m_platform.desktopWindows);
    m_menuBarExtra = std::make_unique<MenuBarExtra>(&state, m_menuBarWindow.get(), m_platform.hasTray);
}

TalvioApp::~TalvioApp() = default;

void TalvioApp::launch()
{
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        app->setQuitOnLastWindowClosed(m_appDelegate->applicationShouldTerminateAfterLastWindowClosed());
    m_menuBarExtra->show();

    QPointer<AppDelegate> delegate(m_appDelegate.get());
    QMetaObject::invokeMethod(
        m_appDelegate.get(),
        [delegate] {
            if (delegate)
                delegate->applicationDidFinishLaunching();
        },
        Qt::QueuedConnection);
}

void TalvioApp::openSettings()
{
    if (!m_settingsWindow && m_platform.makeSettingsWindow)
        m_settingsWindow = m_platform.makeSettingsWindow(m_appDelegate->appState());
    if (m_settingsWindow)
        m_settingsWindow->open();
}
