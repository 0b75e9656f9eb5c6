#pragma once

#include <QPointer>
#include <QQuickWindow>
#include <QVariantMap>
#include <functional>
#include <memory>

class IDesktopWindows;
class QPropertyAnimation;
class QQmlEngine;
class QQuickItem;
class QScreen;

// A floating panel: frameless, translucent, above normal and full-screen
// windows, on every virtual desktop, absent from the task bar and the window
// switcher, never focused and transparent to the pointer. On X11 it is an
// override-redirect window (the window manager never sees it) with an empty
// input shape. It hosts one QML view and fades its alpha in and out.
//
// Where no compositing manager runs, a transparent pixel shows as black: the
// panel is then cut to the cards its view draws (the view's `cards`, items
// with a `cardRadius`), so only they cover what lies behind.
class OverlayPanel : public QQuickWindow {
    Q_OBJECT

public:
    static constexpr Qt::WindowFlags panelFlags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
        | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint
        | Qt::NoDropShadowWindowHint;

    // Creates the view from the QML file at `view` with `properties`, sized to
    // `size`. The panel keeps the engine until it is gone itself.
    OverlayPanel(std::shared_ptr<QQmlEngine> engine, const QUrl &view, QSize size, const QVariantMap &properties,
                 std::shared_ptr<IDesktopWindows> desktop = nullptr);
    ~OverlayPanel() override;

    // A panel owned by shared references. It is ordered out when the last one
    // goes and deleted on the event loop, since a fade-out completion may drop
    // that reference while the panel's own animation is still on the stack.
    static std::shared_ptr<OverlayPanel> create(std::shared_ptr<QQmlEngine> engine, const QUrl &view, QSize size,
                                                const QVariantMap &properties,
                                                std::shared_ptr<IDesktopWindows> desktop = nullptr);

    QQuickItem *view() const { return m_view; }

    // The screen the user works on: the one under the pointer, else the
    // primary one; null when there is no screen at all.
    static QScreen *screenWithPointer();

    void place(QScreen *screen, const QRect &geometry);
    // A fixed size for the panel and its view.
    void setPanelSize(QSize size);

    // Alpha of the whole panel, 0 (invisible) to 1.
    qreal alpha() const;
    void setAlpha(qreal alpha);

    // Alpha 0, on screen without activation, then alpha to 1 over `ms`.
    // Also turns a running fade-out around (its completion is dropped).
    void fadeIn(int ms);
    // Alpha to 0 over `ms`, then `completion` runs once.
    void fadeOut(int ms, std::function<void()> completion);
    bool isFadingOut() const { return bool(m_fadeOutDone); }
    void orderOut();

    // Whether the panel is cut to its view's cards (no compositing manager).
    bool isCutToCards() const { return m_cutToCards; }
    // The cards' area in the panel: rounded rectangles of the view's cards.
    QRegion cardRegion() const;

private:
    void animateAlpha(qreal to, int ms);
    void cutToCards();

    std::shared_ptr<QQmlEngine> m_engine;
    std::shared_ptr<IDesktopWindows> m_desktop;
    bool m_cutToCards = false;
    QRegion m_cut;
    QQuickItem *m_view = nullptr;
    QPointer<QPropertyAnimation> m_fade;
    std::function<void()> m_fadeOutDone;
};
