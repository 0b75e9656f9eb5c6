#include "OverlayPanel.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QScreen>
#include <QSurfaceFormat>

OverlayPanel::OverlayPanel(std::shared_ptr<QQmlEngine> engine, const QUrl &view, QSize size,
                           const QVariantMap &properties)
    : m_engine(std::move(engine))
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
                                                 const QVariantMap &properties)
{
    return std::shared_ptr<OverlayPanel>(new OverlayPanel(std::move(engine), view, size, properties), [](OverlayPanel *p) {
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
