#include "AppState.h"
#include "LinuxComponentFactory.h"

#include <QApplication>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Wispel"));
    app.setOrganizationName(QStringLiteral("Wispel"));
    // A tray application: closing its last window does not end it.
    app.setQuitOnLastWindowClosed(false);

    LinuxComponentFactory factory;
    AppState state(factory);
    state.initialize();
    return app.exec();
}
