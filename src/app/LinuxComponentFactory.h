#pragma once

#include "ClipboardChooser.h"
#include "ComponentFactory.h"

class GlobalShortcuts;
class IDesktopWindows;

// Builds the real Linux components of the application.
class LinuxComponentFactory : public ComponentFactory {
public:
    LinuxComponentFactory();
    ~LinuxComponentFactory() override;

    std::unique_ptr<IAudioRecorder> createAudioRecorder() override;
    std::unique_ptr<ITranscriptionService> createWhisperService() override;
    std::unique_ptr<IKeyboardMonitor> createKeyboardMonitor() override;
    std::unique_ptr<ISandboxKeyboardMonitor> createSandboxKeyboardMonitor() override;
    std::unique_ptr<ITextInjector> createTextInjector() override;
    AppSettings &settings() override;
    std::unique_ptr<IUpdateManager> createUpdateManager() override;
    std::unique_ptr<IStreamingOverlay> createStreamingOverlay() override;
    std::unique_ptr<ICopiedOverlay> createCopiedOverlay() override;
    std::shared_ptr<IGlobalShortcuts> globalShortcuts() override;
    std::shared_ptr<IAccessibilityTrust> accessibilityTrust() override;
    std::shared_ptr<INotificationPoster> notificationPoster() override;

    // The shortcut facility with the recorder control's operations.
    std::shared_ptr<GlobalShortcuts> shortcutFacility() const { return m_shortcuts; }
    // Compositing check, task-bar hints and window shapes for our own windows.
    std::shared_ptr<IDesktopWindows> desktopWindows() const { return m_desktop; }
    // How the text injector reaches the clipboard (known once it is created).
    ClipboardPath clipboardPath() const { return m_clipboardPath; }

private:
    std::shared_ptr<GlobalShortcuts> m_shortcuts;
    std::shared_ptr<IAccessibilityTrust> m_trust;
    std::shared_ptr<IDesktopWindows> m_desktop;
    ClipboardPath m_clipboardPath = ClipboardPath::x11Selection;
};
