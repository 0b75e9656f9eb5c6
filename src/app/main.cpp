#include "AccessibilityAccess.h"
#include "BundleInfo.h"
#include "CommandLine.h"
#include "ControlService.h"
#include "DictationControl.h"
#include "Diagnostics.h"
#include "GlassStyle.h"
#include "GlobalShortcutsPortal.h"
#include "LinuxApplicationActivation.h"
#include "LinuxComponentFactory.h"
#include "LinuxListenEventAccess.h"
#include "LinuxOsVersion.h"
#include "LinuxPasteChordPoster.h"
#include "LinuxPermissions.h"
#include "MicrophoneStatus.h"
#include "OnboardingWindowHost.h"
#include "PulseMicrophone.h"
#include "RecordingFolder.h"
#include "SettingsWindowHost.h"
#include "SessionType.h"
#include "SingleInstance.h"
#include "SymbolIcons.h"
#include "TalvioApp.h"
#include "TriggerSetup.h"
#include "ViewServices.h"
#include "WhisperEngine.h"

#include <QApplication>
#include <QDBusConnection>
#include <QIcon>

int main(int argc, char **argv)
{
    // `wispel --start` and the like are one call to the running instance:
    // no window system, no model, done in milliseconds (compositor bindings
    // run them on every key press).
    if (!CommandLine::startsApplication(argc, argv))
        return CommandLine::run(argc, argv);

    engine::WhisperEngine::prepareProcess(); // before any thread exists
    // In a Wayland session with Xwayland our windows go through it: the
    // overlays then stay above every window without taking the focus (see
    // docs/overlays.md), and on a desktop without the data-control protocol
    // (GNOME) only an X11 client can set the clipboard without focus (see
    // docs/text-delivery.md). Not handed down to the programs we start.
    const QByteArray userPlatform = qgetenv("QT_QPA_PLATFORM");
    const QByteArray qtPlatform = qtPlatformForSession();
    if (!qtPlatform.isEmpty())
        qputenv("QT_QPA_PLATFORM", qtPlatform);
    QApplication app(argc, argv);
    if (!qtPlatform.isEmpty()) {
        if (userPlatform.isEmpty())
            qunsetenv("QT_QPA_PLATFORM");
        else
            qputenv("QT_QPA_PLATFORM", userPlatform);
    }
    if (!qtPlatform.isEmpty() && !userPlatform.isEmpty())
        Diagnostics::print(qtPlatformSetAsideLine(userPlatform));
    QApplication::setApplicationName(QStringLiteral("Wispel"));
    QApplication::setOrganizationName(QStringLiteral("Wispel"));
    QApplication::setApplicationVersion(BundleInfo::shortVersionString());
    QApplication::setDesktopFileName(QStringLiteral("app.wispel.Wispel"));
    QApplication::setWindowIcon(QIcon(SymbolIcons::applicationIconPath()));

    // One instance per user session: a second start brings the running
    // instance's settings window forward and ends.
    const QString privateFolder = RecordingFolder::path();
    SingleInstance instance(privateFolder);
    if (RecordingFolder::ensure(privateFolder, nullptr) && !instance.claim()) {
        Diagnostics::print(QStringLiteral("[TalvioApp] Wispel is already running; its settings window opens instead"));
        return 0;
    }
    // An earlier run that ended mid-dictation (killed, crashed) left its
    // recording behind; as the one instance, this run clears them.
    if (instance.holdsLock()) {
        if (const int removed = RecordingFolder::removeLeftovers(privateFolder); removed > 0)
            Diagnostics::print(RecordingFolder::leftoversLine(removed));
    }

    // The glass pieces of every window draw the variant of the running
    // system; the style outlives the windows that read it.
    GlassStyle glassStyle(std::make_shared<LinuxOsVersion>());
    GlassStyle::serve(&glassStyle);

    LinuxComponentFactory factory;

    // Which source reports the push-to-talk key in this session. Keyboard
    // devices count on Wayland only where the key monitor that reads them
    // is started, which it is once key events may be sent as well. Without
    // them the desktop's global-shortcut portal is asked; the control
    // interface serves every session regardless.
    auto listenEventAccess = std::make_shared<LinuxListenEventAccess>();
    TriggerFacts facts;
    facts.x11Session = isX11Session();
    facts.inputReadable = listenEventAccess->preflight()
        && (facts.x11Session || factory.accessibility()->checkAccessibilityPermission());
    std::unique_ptr<GlobalShortcutsPortal> portal;
    if (!facts.x11Session && !facts.inputReadable) {
        portal = std::make_unique<GlobalShortcutsPortal>();
        facts.portalAvailable = TriggerSetup::portalAnswers(*portal, 5000);
    }
    const TriggerPath trigger = TriggerSetup::choose(facts);

    TalvioApp::Platform platform;
    platform.delegate.listenEventAccess = listenEventAccess;
    platform.delegate.activation = std::make_shared<LinuxApplicationActivation>();
    auto microphone = std::make_shared<MicrophoneStatus>(std::make_shared<PulseMicrophone>());
    // One set of permission checks for the menu, the settings and the guide.
    // How pasting reaches other windows, as the paste keys chose it.
    std::shared_ptr<IPermissions> permissions = std::make_shared<LinuxPermissions>(
        microphone, factory.accessibility(), trigger, factory.pasteChordPoster());
    platform.delegate.makeOnboarding = [permissions](AppState &appState) {
        return std::make_unique<OnboardingWindowHost>(appState, permissions);
    };
    // With the portal as trigger, the settings show the desktop's shortcut;
    // the portal outlives every window (it is destroyed after `talvio`).
    GlobalShortcutsPortal *desktopShortcut = trigger == TriggerPath::portal ? portal.get() : nullptr;
    platform.makeSettingsWindow = [permissions, desktopShortcut,
                                   shortcuts = factory.shortcutFacility()](AppState &appState) {
        return std::make_unique<SettingsWindowHost>(appState, ViewServices::settings(shortcuts, desktopShortcut),
                                                    permissions);
    };
    platform.desktopWindows = factory.desktopWindows();
    platform.permissions = permissions;

    TalvioApp talvio(factory, std::move(platform));
    QObject::connect(&instance, &SingleInstance::activationRequested, &talvio, &TalvioApp::openSettings);

    // The control interface serves every session: compositor bindings and
    // scripts start and stop dictations through it.
    AppState &appState = talvio.appDelegate().appState();
    DictationControl control(appState);
    ControlService controlService(control);
    controlService.publish(QDBusConnection::sessionBus());

    if (trigger == TriggerPath::portal) {
        // The desktop's global shortcut feeds the controller where the key does.
        portal->onKeyDown = [&appState] { appState.triggerDown(); };
        portal->onKeyUp = [&appState] { appState.triggerUp(); };
        portal->startMonitoring();
    } else {
        portal.reset();
    }
    talvio.launch();
    return app.exec();
}
