#include "StreamingOverlayWindow.h"

#include "OverlayPanel.h"

#include <QPointer>
#include <QQmlEngine>
#include <QScreen>

StreamingOverlayWindow::StreamingOverlayWindow(std::shared_ptr<IDesktopWindows> desktop, QObject *parent)
    : IStreamingOverlay(parent)
    , m_screenLocator(&OverlayPanel::screenWithPointer)
    , m_desktop(std::move(desktop))
{
}

StreamingOverlayWindow::~StreamingOverlayWindow() = default;

QRect StreamingOverlayWindow::panelGeometry(const QRect &available) const
{
    const QPointF centre = QRectF(available).center();
    return QRect(qRound(centre.x() - panelWidth / 2.0), qRound(centre.y() - m_earCenterFromTop), panelWidth,
                 panelHeight);
}

void StreamingOverlayWindow::show(bool clipboardMode)
{
    if (m_panel)
        return;
    QScreen *screen = m_screenLocator ? m_screenLocator() : nullptr;
    if (!screen)
        return;

    m_textModel.setConfirmedText({});
    m_textModel.setUnconfirmedText({});
    m_textModel.setIsClipboardMode(clipboardMode);

    if (!m_engine)
        m_engine = std::make_shared<QQmlEngine>();
    auto panel = OverlayPanel::create(m_engine, QUrl(QStringLiteral("qrc:/qt-project.org/imports/Wispel/Overlays/StreamingOverlayView.qml")),
                                        QSize(panelWidth, panelHeight),
                                        {{QStringLiteral("model"), QVariant::fromValue<QObject *>(&m_textModel)}},
                                        m_desktop);
    panel->setTitle(QStringLiteral("Wispel live text"));
    panel->place(screen, panelGeometry(screen->availableGeometry()));
    panel->fadeIn(fadeDurationMs);
    m_panel = std::move(panel);
}

void StreamingOverlayWindow::hide()
{
    if (!m_panel)
        return;
    // The completion holds the panel strongly and this window weakly.
    std::shared_ptr<OverlayPanel> panel = m_panel;
    QPointer<StreamingOverlayWindow> self(this);
    panel->fadeOut(fadeDurationMs, [panel, self] {
        panel->orderOut();
        if (!self)
            return;
        if (self->m_panel == panel)
            self->m_panel.reset();
        self->m_textModel.setConfirmedText({});
        self->m_textModel.setUnconfirmedText({});
    });
}
