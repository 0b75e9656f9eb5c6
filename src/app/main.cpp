#include "BundleInfo.h"
#include "Diagnostics.h"
#include "KeyboardMonitor.h"
#include "LinuxApplicationActivation.h"
#include "LinuxComponentFactory.h"
#include "LinuxListenEventAccess.h"
#include "MicrophoneStatus.h"
#include "OnboardingWindowHost.h"
#include "PulseMicrophone.h"
#include "RecordingFolder.h"
#include "SettingsWindowHost.h"
#include "SingleInstance.h"
#include "SymbolIcons.h"
#include "TalvioApp.h"
#include "ViewServices.h"
#include "WhisperEngine.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char **argv)
{
    engine::WhisperEngine::prepareProcess(); // before any thread exists
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wispel"));
    QApplication::setOrganizationName(QStringLiteral("Wispel"));
    QApplication::setApplicationVersion(BundleInfo::shortVersionString());
    QApplication::setDesktopFileName(QStringLiteral("wispel"));
    QApplication::setWindowIcon(QIcon(SymbolIcons::applicationIconPath()));

    // One instance per user session: a second start brings the running
    // instance's settings window forward and ends.
    const QString privateFolder = RecordingFolder::path();
    SingleInstance instance(privateFolder);
    if (RecordingFolder::ensure(privateFolder, nullptr) && !instance.claim()) {
        Diagnostics::print(QStringLiteral("[TalvioApp] Wispel is already running; its settings window opens instead"));
        return 0;
    }

    LinuxComponentFactory factory;

    TalvioApp::Platform platform;
    platform.delegate.listenEventAccess = std::make_shared<LinuxListenEventAccess>();
    platform.delegate.activation = std::make_shared<LinuxApplicationActivation>();
    auto microphone = std::make_shared<MicrophoneStatus>(std::make_shared<PulseMicrophone>());
    const PermissionActions permissions = ViewServices::permissions(microphone);
    platform.delegate.makeOnboarding = [permissions](AppState &appState) {
        return std::make_unique<OnboardingWindowHost>(appState, permissions);
    };
    platform.makeSettingsWindow = [permissions, shortcuts = factory.shortcutFacility()](AppState &appState) {
        return std::make_unique<SettingsWindowHost>(appState, ViewServices::settings(shortcuts), permissions);
    };
    platform.desktopWindows = factory.desktopWindows();
    platform.menu.microphoneAuthorizationStatus = [microphone] { return int(microphone->status()); };
    platform.menu.watchMicrophone = permissions.watchMicrophone;
    platform.menu.requestMicrophoneAccess = [microphone]() -> QCoro::Task<void> {
        QCoro::Task<bool> request = microphone->requestAccess();
        co_await request;
    };
    platform.menu.isAccessibilityTrusted = [](bool prompt) {
        // With the prompt, an untrusted process shows how to grant auto-paste.
        if (prompt)
            KeyboardMonitor::requestAccessibilityPermission();
        return KeyboardMonitor::checkAccessibilityPermission();
    };

    TalvioApp talvio(factory, std::move(platform));
    QObject::connect(&instance, &SingleInstance::activationRequested, &talvio, &TalvioApp::openSettings);
    talvio.launch();
    return app.exec();
}
