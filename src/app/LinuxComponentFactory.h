#pragma once

#include "ClipboardChooser.h"
#include "ComponentFactory.h"

class AccessibilityAccess;
class GlobalShortcuts;
class LinuxPasteChordPoster;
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
    // Whether key events may be sent, and the help page on granting that;
    // shared by the key monitor and the views.
    std::shared_ptr<AccessibilityAccess> accessibility() const { return m_accessibility; }

    // How the text injector reaches the clipboard (known once it is created).
    ClipboardPath clipboardPath() const { return m_clipboardPath; }

    // The paste keys of this session, made on first use (the text injector
    // uses the same one): its deliveryPath() says how chords reach the
    // focused window, and its delivery path listener hears when that changes (the
    // desktop refused or ended the portal session).
    std::shared_ptr<LinuxPasteChordPoster> pasteChordPoster();

private:
    std::shared_ptr<LinuxPasteChordPoster> m_paste;
    std::shared_ptr<GlobalShortcuts> m_shortcuts;
    std::shared_ptr<IAccessibilityTrust> m_trust;
    std::shared_ptr<AccessibilityAccess> m_accessibility;
    std::shared_ptr<IDesktopWindows> m_desktop;
    ClipboardPath m_clipboardPath = ClipboardPath::x11Selection;
};
