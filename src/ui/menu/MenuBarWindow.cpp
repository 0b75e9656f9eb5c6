#include "MenuBarWindow.h"

#include "IDesktopWindows.h"
#include "MenuBarModel.h"
#include "MenuPlacement.h"
#include "SymbolImageProvider.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QtMath>

MenuBarWindow::MenuBarWindow(MenuBarModel *model, QObject *parent)
    : QObject(parent)
    , m_model(model)
{
}

MenuBarWindow::~MenuBarWindow()
{
    if (m_view)
        m_view->removeEventFilter(this);
}

void MenuBarWindow::ensureView()
{
    if (m_view)
        return;
    m_view = std::make_unique<QQuickView>();
    m_view->setTitle(QStringLiteral("Wispel"));
    m_view->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_view->setResizeMode(QQuickView::SizeViewToRootObject);
    m_view->engine()->addImageProvider(QString::fromLatin1(SymbolImageProvider::providerId), new SymbolImageProvider);
    m_view->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue<QObject *>(m_model.data())}});
    m_view->setSource(QUrl(QString::fromLatin1(viewUrl)));
    m_view->installEventFilter(this);

    QPointer<MenuBarWindow> self(this);
    connect(m_view.get(), &QWindow::activeChanged, this, [self] {
        if (!self || !self->m_view)
            return;
        // Losing focus closes the menu, as clicking elsewhere closes a menu.
        if (self->m_view->isActive())
            self->m_wasActive = true;
        else if (self->m_wasActive)
            self->close();
    });
    connect(m_view.get(), &QWindow::visibleChanged, this, [self](bool visible) {
        if (!self || !self->m_model)
            return;
        if (visible)
            self->m_model->viewAppeared();
        else
            self->m_model->viewDisappeared();
    });
}

void MenuBarWindow::toggle(const QRect &iconGeometry)
{
    if (isOpen())
        close();
    else
        open(iconGeometry);
}

void MenuBarWindow::open(const QRect &iconGeometry)
{
    ensureView();
    const QPoint pointer = QCursor::pos();
    QScreen *screen = nullptr;
    if (iconGeometry.isValid() && !iconGeometry.isEmpty())
        screen = QGuiApplication::screenAt(iconGeometry.center());
    if (!screen)
        screen = QGuiApplication::screenAt(pointer);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QSize size = m_view->size();
    if (QQuickItem *root = m_view->rootObject())
        size = QSize(qCeil(root->implicitWidth()), qCeil(root->implicitHeight()));
    if (screen) {
        m_view->setScreen(screen);
        m_view->setPosition(MenuPlacement::position(iconGeometry, pointer, size, screen->availableGeometry()));
    }
    m_wasActive = false;
    if (m_desktop && !m_view->isVisible())
        m_desktop->keepOffTaskbar(m_view.get()); // read by the window manager when the window maps
    m_view->show();
    m_view->raise();
    m_view->requestActivate();
}

void MenuBarWindow::close()
{
    m_wasActive = false;
    if (m_view)
        m_view->hide();
}

bool MenuBarWindow::isOpen() const
{
    return m_view && m_view->isVisible();
}

bool MenuBarWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (m_view && watched == m_view.get() && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        close();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
