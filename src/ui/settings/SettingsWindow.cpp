#include "SettingsWindow.h"

#include "SettingsViewModel.h"
#include "SymbolImageProvider.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>

SettingsWindow::SettingsWindow(AppState &appState, SettingsServices services,
                               std::shared_ptr<IPermissions> permissions, QObject *parent)
    : QObject(parent)
    , m_appState(appState)
    , m_services(std::move(services))
    , m_permissions(std::move(permissions))
{
}

SettingsWindow::~SettingsWindow()
{
    delete m_window.data();
}

bool SettingsWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Close && watched == m_window.data()) {
        if (m_viewModel)
            m_viewModel->accessibilityTabHidden();
        m_window->deleteLater();
    }
    return QObject::eventFilter(watched, event);
}

void SettingsWindow::show()
{
    if (!m_window) {
        auto *view = new QQuickView;
        // A fresh view-model per window: the first tab, fresh view-local state.
        m_viewModel = new SettingsViewModel(m_appState, m_services, m_permissions, view);
        view->engine()->addImageProvider(QLatin1String(SymbolImageProvider::providerId), new SymbolImageProvider);
        view->setInitialProperties({{QStringLiteral("model"), QVariant::fromValue<QObject *>(m_viewModel.data())}});
        view->setResizeMode(QQuickView::SizeViewToRootObject);
        view->setSource(QUrl(QStringLiteral("qrc:/qt-project.org/imports/Wispel/Settings/SettingsView.qml")));
        view->setTitle(QStringLiteral("Wispel Settings"));
        view->setFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (screen) {
            view->setScreen(screen);
            view->setPosition(screen->availableGeometry().center() - QPoint(view->width() / 2, view->height() / 2));
        }
        // A closed settings window is discarded; the next show() builds a new one.
        view->installEventFilter(this);
        m_window = view;
    }
    m_window->show();
    m_window->raise();
    m_window->requestActivate();
}
