#pragma once

#include "ICopiedOverlay.h"

#include <QPointer>
#include <QRect>
#include <QTimer>
#include <functional>
#include <memory>

class OverlayPanel;
class IDesktopWindows;
class QQmlEngine;
class QScreen;

// The small "Copied!" confirmation in the middle of the screen the user works
// on, shown when a transcription was left on the clipboard. It fades in, stays
// two and a half seconds after the latest show, fades out and is discarded.
class CopiedOverlayWindow : public ICopiedOverlay {
    Q_OBJECT

public:
    static constexpr int panelWidth = 220;
    static constexpr int panelHeight = 120;
    static constexpr int fadeDurationMs = 150;
    static constexpr int displayTimeMs = 2500;

    // `desktop` tells whether a compositing manager runs; where none does,
    // the panel is cut to its cards. Without it the panel is never cut.
    explicit CopiedOverlayWindow(std::shared_ptr<IDesktopWindows> desktop = nullptr, QObject *parent = nullptr);
    ~CopiedOverlayWindow() override;

    void show() override;
    // Runs by itself when the display time is over.
    void hide();

    // The panel while it is on screen, including its fade-out; else null.
    OverlayPanel *panel() const { return m_panel.get(); }
    // The pending auto-hide, or null.
    QTimer *hideTask() const { return m_hideTask; }

    // Centred in a screen's available geometry; `size` is the panel's size
    // (220 x 120 unless the content needs more).
    static QRect panelGeometry(const QRect &available, QSize size = QSize(panelWidth, panelHeight));

    // Which screen to show on; defaults to the one with the pointer.
    void setScreenLocator(std::function<QScreen *()> locator) { m_screenLocator = std::move(locator); }

private:
    void cancelHideTask();
    void scheduleHide();

    std::shared_ptr<OverlayPanel> m_panel;
    QPointer<QTimer> m_hideTask;

    std::function<QScreen *()> m_screenLocator;
    std::shared_ptr<IDesktopWindows> m_desktop;
    // Shared with the panels: one still fading out may outlive this window.
    std::shared_ptr<QQmlEngine> m_engine;
};
