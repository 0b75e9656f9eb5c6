#include "CopiedOverlayWindow.h"

#include "OverlayPanel.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QtMath>
#include <QScreen>
#include <QTimer>

CopiedOverlayWindow::CopiedOverlayWindow(std::shared_ptr<IDesktopWindows> desktop, QObject *parent)
    : ICopiedOverlay(parent)
    , m_screenLocator(&OverlayPanel::screenWithPointer)
    , m_desktop(std::move(desktop))
{
}

CopiedOverlayWindow::~CopiedOverlayWindow()
{
    cancelHideTask();
}

QRect CopiedOverlayWindow::panelGeometry(const QRect &available, QSize size)
{
    const QPointF centre = QRectF(available).center();
    return QRect(qRound(centre.x() - size.width() / 2.0), qRound(centre.y() - size.height() / 2.0), size.width(),
                 size.height());
}

void CopiedOverlayWindow::show()
{
    cancelHideTask();
    if (m_panel) {
        // Already up: stays where it is and the display time starts again. A
        // panel caught fading out comes back, so this copy is confirmed too.
        if (m_panel->isFadingOut())
            m_panel->fadeIn(fadeDurationMs);
        scheduleHide();
        return;
    }
    QScreen *screen = m_screenLocator ? m_screenLocator() : nullptr;
    if (!screen)
        return;

    if (!m_engine)
        m_engine = std::make_shared<QQmlEngine>();
    auto panel = OverlayPanel::create(m_engine,
                                      QUrl(QStringLiteral("qrc:/qt-project.org/imports/Wispel/Overlays/CopiedOverlayView.qml")),
                                      QSize(panelWidth, panelHeight), {}, m_desktop);
    panel->setTitle(QStringLiteral("Wispel copied"));
    // The texts take more room than 220 x 120 in the desktop's fonts: the
    // panel grows around its centre rather than clipping them.
    const QSize size = QSize(panelWidth, panelHeight)
                           .expandedTo(QSize(qCeil(panel->view()->implicitWidth()), qCeil(panel->view()->implicitHeight())));
    panel->setPanelSize(size);
    panel->place(screen, panelGeometry(screen->availableGeometry(), size));
    panel->fadeIn(fadeDurationMs);
    m_panel = std::move(panel);
    scheduleHide();
}

void CopiedOverlayWindow::hide()
{
    cancelHideTask();
    if (!m_panel)
        return;
    // The completion holds the panel strongly and this overlay weakly.
    std::shared_ptr<OverlayPanel> panel = m_panel;
    QPointer<CopiedOverlayWindow> self(this);
    panel->fadeOut(fadeDurationMs, [panel, self] {
        panel->orderOut();
        if (self && self->m_panel == panel)
            self->m_panel.reset();
    });
}

void CopiedOverlayWindow::cancelHideTask()
{
    if (m_hideTask) {
        m_hideTask->stop();
        // Later: this may run inside that timer's own timeout.
        m_hideTask->deleteLater();
        m_hideTask = nullptr;
    }
}

void CopiedOverlayWindow::scheduleHide()
{
    // A child of this overlay: it goes with it, so it never runs late. The
    // callback still checks the overlay through a weak reference.
    auto *task = new QTimer(this);
    task->setSingleShot(true);
    // Not a coarse timer: that may fire up to 5% (125 ms) early.
    task->setTimerType(Qt::PreciseTimer);
    task->setInterval(displayTimeMs);
    QPointer<CopiedOverlayWindow> self(this);
    connect(task, &QTimer::timeout, this, [self] {
        if (self)
            self->hide();
    });
    m_hideTask = task;
    task->start();
}
