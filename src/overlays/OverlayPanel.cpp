#include "OverlayPanel.h"

#include "IDesktopWindows.h"

#include <QCursor>
#include <QPainterPath>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>
#include <QSurfaceFormat>

OverlayPanel::OverlayPanel(std::shared_ptr<QQmlEngine> engine, const QUrl &view, QSize size,
                           const QVariantMap &properties, std::shared_ptr<IDesktopWindows> desktop)
    : m_engine(std::move(engine))
    , m_desktop(std::move(desktop))
{
    setFlags(panelFlags);
    // An alpha channel, a clear background: only the view's shapes are drawn.
    QSurfaceFormat fmt = format();
    fmt.setAlphaBufferSize(8);
    setFormat(fmt);
    setColor(Qt::transparent);

    // The engine keeps compiled views, so a panel per appearance is cheap.
    QQmlComponent component(m_engine.get(), view, QQmlComponent::PreferSynchronous);
    if (!component.isReady())
        qFatal("overlay view failed to load: %s", qPrintable(component.errorString()));
    QObject *object = component.createWithInitialProperties(properties);
    m_view = qobject_cast<QQuickItem *>(object);
    if (!m_view) {
        delete object;
        qFatal("overlay view failed to load: %s", qPrintable(component.errorString()));
    }
    m_view->setParent(this);
    m_view->setParentItem(contentItem());
    setPanelSize(size);
}

void OverlayPanel::setPanelSize(QSize size)
{
    setMinimumSize(size);
    setMaximumSize(size);
    resize(size);
    m_view->setSize(size);
}

std::shared_ptr<OverlayPanel> OverlayPanel::create(std::shared_ptr<QQmlEngine> engine, const QUrl &view, QSize size,
                                                 const QVariantMap &properties,
                                                 std::shared_ptr<IDesktopWindows> desktop)
{
    return std::shared_ptr<OverlayPanel>(new OverlayPanel(std::move(engine), view, size, properties, std::move(desktop)),
                                         [](OverlayPanel *p) {
        p->orderOut();
        p->deleteLater();
    });
}

OverlayPanel::~OverlayPanel()
{
    if (m_fade)
        m_fade->stop();
    delete m_view;
}

QScreen *OverlayPanel::screenWithPointer()
{
    if (QScreen *screen = QGuiApplication::screenAt(QCursor::pos()))
        return screen;
    return QGuiApplication::primaryScreen();
}

void OverlayPanel::place(QScreen *screen, const QRect &geometry)
{
    setScreen(screen);
    setGeometry(geometry);
}

qreal OverlayPanel::alpha() const
{
    return m_view->opacity();
}

void OverlayPanel::setAlpha(qreal alpha)
{
    m_view->setOpacity(alpha);
}

void OverlayPanel::fadeIn(int ms)
{
    m_fadeOutDone = nullptr;
    if (!isVisible()) {
        setAlpha(0.0);
        if (m_desktop && !m_cutToCards && !m_desktop->hasCompositor()) {
            // Follows the cards as they grow and move, frame by frame.
            m_cutToCards = true;
            connect(this, &QQuickWindow::afterAnimating, this, &OverlayPanel::cutToCards);
            cutToCards();
        }
        // Shown without activation: the flags keep the focus where it is.
        setVisible(true);
    }
    animateAlpha(1.0, ms);
}

void OverlayPanel::fadeOut(int ms, std::function<void()> completion)
{
    m_fadeOutDone = std::move(completion);
    animateAlpha(0.0, ms);
}

void OverlayPanel::orderOut()
{
    setVisible(false);
}

QRegion OverlayPanel::cardRegion() const
{
    QRegion region;
    const QVariantList cards = m_view->property("cards").toList();
    for (const QVariant &card : cards) {
        auto *item = qobject_cast<QQuickItem *>(card.value<QObject *>());
        if (!item || !item->isVisible() || item->width() <= 0 || item->height() <= 0)
            continue;
        const QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        const qreal radius = item->property("cardRadius").toReal();
        QPainterPath path;
        path.addRoundedRect(rect, radius, radius);
        region += QRegion(path.toFillPolygon().toPolygon());
    }
    return region;
}

void OverlayPanel::cutToCards()
{
    QRegion region = cardRegion();
    if (region.isEmpty())
        region = QRegion(-1, -1, 1, 1); // nothing: an empty region would show the whole panel
    if (region == m_cut)
        return;
    m_cut = region;
    m_desktop->setVisibleRegion(this, region);
}

void OverlayPanel::animateAlpha(qreal to, int ms)
{
    if (m_fade)
        m_fade->stop();
    auto *fade = new QPropertyAnimation(m_view, "opacity", this);
    fade->setDuration(ms);
    fade->setStartValue(alpha());
    fade->setEndValue(to);
    m_fade = fade;
    const bool fadingOut = to == 0.0;
    connect(fade, &QPropertyAnimation::finished, this, [this, fadingOut] {
        if (!fadingOut || !m_fadeOutDone)
            return;
        // Run once; the completion may hold the last reference to this panel,
        // which is then released after it returns (and deleted later).
        auto done = std::move(m_fadeOutDone);
        m_fadeOutDone = nullptr;
        done();
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}
