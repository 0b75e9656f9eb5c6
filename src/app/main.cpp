#include "BundleInfo.h"
#include "KeyboardMonitor.h"
#include "LinuxApplicationActivation.h"
#include "LinuxComponentFactory.h"
#include "LinuxListenEventAccess.h"
#include "PlaceholderComponents.h"
#include "SymbolIcons.h"
#include "TalvioApp.h"

#include <QApplication>
#include <QIcon>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wispel"));
    QApplication::setOrganizationName(QStringLiteral("Wispel"));
    QApplication::setApplicationVersion(BundleInfo::shortVersionString());
    QApplication::setDesktopFileName(QStringLiteral("wispel"));
    QApplication::setWindowIcon(QIcon(SymbolIcons::applicationIconPath()));

    LinuxComponentFactory factory;

    TalvioApp::Platform platform;
    platform.delegate.listenEventAccess = std::make_shared<LinuxListenEventAccess>();
    platform.delegate.activation = std::make_shared<LinuxApplicationActivation>();
    platform.delegate.makeOnboarding = [](AppState &) {
        return std::make_unique<placeholder::OnboardingWindowController>();
    };
    platform.makeSettingsWindow = [](AppState &) { return std::make_unique<placeholder::SettingsWindow>(); };
    platform.menu.microphoneAuthorizationStatus = [] { return placeholder::microphoneAuthorizationStatus(); };
    platform.menu.requestMicrophoneAccess = []() -> QCoro::Task<void> { co_return; };
    platform.menu.isAccessibilityTrusted = [](bool prompt) {
        // With the prompt, an untrusted process shows how to grant auto-paste.
        if (prompt)
            KeyboardMonitor::requestAccessibilityPermission();
        return KeyboardMonitor::checkAccessibilityPermission();
    };

    TalvioApp talvio(factory, std::move(platform));
    talvio.launch();
    return app.exec();
}
