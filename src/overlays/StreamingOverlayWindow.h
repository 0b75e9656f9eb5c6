#pragma once

#include "IStreamingOverlay.h"
#include "StreamingTextModel.h"

#include <QRect>
#include <functional>
#include <memory>

class OverlayPanel;
class IDesktopWindows;
class QQmlEngine;
class QScreen;

// The large live-text panel shown while the trigger key is held: a microphone
// badge at the vertical middle of the screen the user works on, "Listening..."
// or the live text below it, and the paste hint in clipboard mode. Each show
// builds a new panel over the one text model; hide fades it out and discards it.
class StreamingOverlayWindow : public IStreamingOverlay {
    Q_OBJECT

public:
    static constexpr int panelWidth = 440;
    static constexpr int panelHeight = 600;
    static constexpr int fadeDurationMs = 150;

    // `desktop` tells whether a compositing manager runs; where none does,
    // the panel is cut to its cards. Without it the panel is never cut.
    explicit StreamingOverlayWindow(std::shared_ptr<IDesktopWindows> desktop = nullptr, QObject *parent = nullptr);
    ~StreamingOverlayWindow() override;

    void show(bool clipboardMode) override;
    void hide() override;
    StreamingTextModel *textModel() override { return &m_textModel; }

    // The panel while it is on screen, including its fade-out; else null.
    OverlayPanel *panel() const { return m_panel.get(); }
    qreal earCenterFromTop() const { return m_earCenterFromTop; }

    // Where the panel goes in a screen's available geometry (y downwards):
    // centred horizontally, the badge's centre at the vertical middle.
    QRect panelGeometry(const QRect &available) const;

    // Which screen to show on; defaults to the one with the pointer.
    void setScreenLocator(std::function<QScreen *()> locator) { m_screenLocator = std::move(locator); }

private:

    std::shared_ptr<OverlayPanel> m_panel;
    StreamingTextModel m_textModel;
    const qreal m_earCenterFromTop = 120.0;

    std::function<QScreen *()> m_screenLocator;
    std::shared_ptr<IDesktopWindows> m_desktop;
    // Shared with the panels: one still fading out may outlive this window.
    std::shared_ptr<QQmlEngine> m_engine;
};
