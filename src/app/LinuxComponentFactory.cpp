#include "LinuxComponentFactory.h"

#include "AudioRecorder.h"
#include "ClipboardChooser.h"
#include "CopiedOverlayWindow.h"
#include "DbusNotificationPoster.h"
#include "GlobalShortcuts.h"
#include "KeyboardMonitor.h"
#include "LinuxPasteChordPoster.h"
#include "QtClipboard.h"
#include "SandboxKeyboardMonitor.h"
#include "StreamingOverlayWindow.h"
#include "TextInjector.h"
#include "UpdateManager.h"
#include "X11DesktopWindows.h"
#include "WhisperEngineLoader.h"
#include "WhisperService.h"
#include "X11FocusedWindow.h"
#include "X11Session.h"

LinuxComponentFactory::LinuxComponentFactory()
    : m_shortcuts(std::make_shared<GlobalShortcuts>())
    , m_trust(KeyboardMonitor::sharedPlatform().trust)
    , m_desktop(std::make_shared<X11DesktopWindows>())
{
}

LinuxComponentFactory::~LinuxComponentFactory() = default;

std::unique_ptr<IAudioRecorder> LinuxComponentFactory::createAudioRecorder()
{
    return std::make_unique<AudioRecorder>();
}

std::unique_ptr<ITranscriptionService> LinuxComponentFactory::createWhisperService()
{
    return std::make_unique<WhisperService>(std::make_shared<WhisperEngineLoader>());
}

std::unique_ptr<IKeyboardMonitor> LinuxComponentFactory::createKeyboardMonitor()
{
    return std::make_unique<KeyboardMonitor>();
}

std::unique_ptr<ISandboxKeyboardMonitor> LinuxComponentFactory::createSandboxKeyboardMonitor()
{
    return std::make_unique<SandboxKeyboardMonitor>();
}

std::unique_ptr<ITextInjector> LinuxComponentFactory::createTextInjector()
{
    // Data-control on wlroots and KWin, the X11 selection on X11 and through
    // Xwayland elsewhere (GNOME).
    ClipboardChooser::Choice clipboard = ClipboardChooser::choose();
    m_clipboardPath = clipboard.path;
    TextInjector::Platform platform{std::move(clipboard.clipboard), std::make_shared<LinuxPasteChordPoster>(),
                                    std::make_shared<DbusNotificationPoster>()};
    // The focused window's class (which chord a terminal takes) is known on
    // X11; elsewhere every delivery uses Ctrl+V.
    if (isX11Session())
        platform.focusedWindow = std::make_shared<X11FocusedWindow>();
    if (QtClipboard::hasPrimarySelection())
        platform.primary = std::make_shared<QtClipboard>(QClipboard::Selection);
    return std::make_unique<TextInjector>(settings(), std::move(platform));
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
    auto overlay = std::make_unique<StreamingOverlayWindow>();
    overlay->setDesktopWindows(m_desktop);
    return overlay;
}

std::unique_ptr<ICopiedOverlay> LinuxComponentFactory::createCopiedOverlay()
{
    auto overlay = std::make_unique<CopiedOverlayWindow>();
    overlay->setDesktopWindows(m_desktop);
    return overlay;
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
