#include "LinuxComponentFactory.h"

#include "AccessibilityAccess.h"
#include "AudioRecorder.h"
#include "ClipboardChooser.h"
#include "CopiedOverlayWindow.h"
#include "DbusNotificationPoster.h"
#include "EvdevDeviceSource.h"
#include "EvdevEventTap.h"
#include "GlobalShortcuts.h"
#include "KeyboardMonitor.h"
#include "LinuxAccessibilityTrust.h"
#include "LinuxPasteChordPoster.h"
#include "PulseMicrophone.h"
#include "QtClipboard.h"
#include "RecordingFolder.h"
#include "SandboxKeyboardMonitor.h"
#include "StreamingOverlayWindow.h"
#include "TextInjector.h"
#include "UpdateManager.h"
#include "X11DesktopWindows.h"
#include "WhisperEngineLoader.h"
#include "WhisperService.h"
#include "X11FocusedWindow.h"
#include "X11KeyGrabber.h"
#include "X11ModifierMonitors.h"
#include "X11Session.h"

#include <QProcess>

namespace {

// The Accessibility operations on XTest (X11) or /dev/uinput, with the help
// page opened by the desktop's handler.
std::shared_ptr<AccessibilityAccess> linuxAccessibility(const std::shared_ptr<LinuxAccessibilityTrust> &trust)
{
    AccessibilityAccess::Platform platform;
    platform.trust = trust;
    platform.probe = trust;
    platform.openUrl = [](const QUrl &url) {
        return QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
    };
    return std::make_shared<AccessibilityAccess>(std::move(platform));
}

} // namespace

LinuxComponentFactory::LinuxComponentFactory()
    : m_shortcuts(std::make_shared<GlobalShortcuts>(settings().storePath(), std::make_unique<X11KeyGrabber>()))
    , m_desktop(std::make_shared<X11DesktopWindows>())
{
    auto trust = std::make_shared<LinuxAccessibilityTrust>();
    m_trust = trust;
    m_accessibility = linuxAccessibility(trust);
}

LinuxComponentFactory::~LinuxComponentFactory() = default;

std::unique_ptr<IAudioRecorder> LinuxComponentFactory::createAudioRecorder()
{
    return std::make_unique<AudioRecorder>(
        AudioRecorder::Platform{std::make_shared<PulseMicrophone>(), [] { return RecordingFolder::path(); }});
}

std::unique_ptr<ITranscriptionService> LinuxComponentFactory::createWhisperService()
{
    return std::make_unique<WhisperService>(std::make_shared<WhisperEngineLoader>());
}

std::unique_ptr<IKeyboardMonitor> LinuxComponentFactory::createKeyboardMonitor()
{
    KeyboardMonitor::Platform platform;
    platform.accessibility = m_accessibility;
    platform.createTap = [] { return std::make_unique<EvdevEventTap>(std::make_shared<EvdevDeviceSource>()); };
    return std::make_unique<KeyboardMonitor>(std::move(platform));
}

std::unique_ptr<ISandboxKeyboardMonitor> LinuxComponentFactory::createSandboxKeyboardMonitor()
{
    return std::make_unique<SandboxKeyboardMonitor>(std::make_shared<X11ModifierMonitors>());
}

std::unique_ptr<ITextInjector> LinuxComponentFactory::createTextInjector()
{
    // Data-control on wlroots and KWin, the X11 selection on X11 and through
    // Xwayland elsewhere (GNOME).
    ClipboardChooser::Choice clipboard = ClipboardChooser::choose();
    m_clipboardPath = clipboard.path;
    pasteChordPoster();
    TextInjector::Platform platform{std::move(clipboard.clipboard), m_paste, std::make_shared<DbusNotificationPoster>()};
    // The focused window's class (which chord a terminal takes) is known on
    // X11 and from wlroots compositors; elsewhere every delivery uses Ctrl+V.
    if (isX11Session())
        platform.focusedWindow = std::make_shared<X11FocusedWindow>();
    else
        platform.focusedWindow = m_paste->waylandFocusedWindow();
    if (QtClipboard::hasPrimarySelection())
        platform.primary = std::make_shared<QtClipboard>(QClipboard::Selection);
    return std::make_unique<TextInjector>(settings(), std::move(platform));
}

std::shared_ptr<LinuxPasteChordPoster> LinuxComponentFactory::pasteChordPoster()
{
    if (!m_paste) {
        AppSettings &store = settings();
        m_paste = std::make_shared<LinuxPasteChordPoster>(store.remoteDesktopRestoreToken(),
                                                          [&store](const QString &token) { store.setRemoteDesktopRestoreToken(token); });
    }
    return m_paste;
}

AppSettings &LinuxComponentFactory::settings()
{
    return AppSettings::shared();
}

std::unique_ptr<IUpdateManager> LinuxComponentFactory::createUpdateManager()
{
    return std::make_unique<UpdateManager>();
}

std::unique_ptr<IStreamingOverlay> LinuxComponentFactory::createStreamingOverlay()
{
    return std::make_unique<StreamingOverlayWindow>(m_desktop);
}

std::unique_ptr<ICopiedOverlay> LinuxComponentFactory::createCopiedOverlay()
{
    return std::make_unique<CopiedOverlayWindow>(m_desktop);
}

std::shared_ptr<IGlobalShortcuts> LinuxComponentFactory::globalShortcuts()
{
    return m_shortcuts;
}

std::shared_ptr<IAccessibilityTrust> LinuxComponentFactory::accessibilityTrust()
{
    return m_trust;
}

std::shared_ptr<INotificationPoster> LinuxComponentFactory::notificationPoster()
{
    return std::make_shared<DbusNotificationPoster>();
}
