#pragma once

#include "IClipboard.h"
#include "INotificationPoster.h"
#include "IPasteChordPoster.h"
#include "ITextInjector.h"

#include <QVariant>
#include <memory>
#include <optional>

class AppSettings;

// Delivers a finished transcription: either pastes it into the focused
// application (clipboard snapshot, text written, paste chord posted, snapshot
// put back 0.3 s later) or leaves it on the clipboard and tells the user.
// Main thread only.
class TextInjector : public ITextInjector {
    Q_OBJECT
    // Absent (an invalid QVariant) or a QVariantMap of type -> QByteArray.
    Q_PROPERTY(QVariant savedPasteboardContents READ savedPasteboardContentsVariant NOTIFY savedPasteboardContentsChanged)

public:
    using Contents = IClipboard::Contents;

    struct Platform {
        std::shared_ptr<IClipboard> clipboard;
        std::shared_ptr<IPasteChordPoster> pasteChord;
        std::shared_ptr<INotificationPoster> notifications;
    };

    // Pause between writing the text and posting the paste chord.
    static constexpr int pasteDelayMicroseconds = 50'000;
    // Delay from posting the paste chord to restoring the clipboard.
    static constexpr int restoreDelayMilliseconds = 300;
    static constexpr const char *notificationTitle = "Wispel";
    static constexpr const char *notificationBody = "Transcription copied — press Ctrl+V to paste";

    TextInjector(AppSettings &settings, Platform platform, QObject *parent = nullptr);
    ~TextInjector() override;

    void injectText(const QString &text) override;
    void copyToClipboard(const QString &text) override;

    // The snapshot waiting to be put back; absent when no restore is pending.
    const std::optional<Contents> &savedPasteboardContents() const { return m_saved; }
    QVariant savedPasteboardContentsVariant() const;

signals:
    void savedPasteboardContentsChanged();

private:
    void savePasteboard();
    void restorePasteboard();
    void simulatePaste();
    void setSavedPasteboardContents(std::optional<Contents> contents);

    AppSettings &m_settings;
    Platform m_platform;
    std::optional<Contents> m_saved;
    // The clipboard's change count right after our last write of a delivered
    // text; a different count later means someone else wrote since.
    std::optional<quint64> m_countAfterOurWrite;
    // Identifies the latest paste delivery; only its restore may run.
    quint64 m_delivery = 0;
};
