// Shows the real overlays on the display given by the environment, driven by
// lines on standard input, for the X11 tests:
//   streaming   show the live-text panel (clipboard mode, some text)
//   copied      show the "Copied!" panel
//   hide        hide the live-text panel (answers "hidden")
// After each show it prints "shown <window id>" once the panel is on screen.
#include "CopiedOverlayWindow.h"
#include "OverlayPanel.h"
#include "StreamingOverlayWindow.h"
#include "X11DesktopWindows.h"

#include <QGuiApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // As the application does: cut to the cards where nothing composites.
    auto desktop = std::make_shared<X11DesktopWindows>();
    StreamingOverlayWindow streaming(desktop);
    CopiedOverlayWindow copied(desktop);

    auto report = [](OverlayPanel *panel) {
        if (!panel) {
            std::printf("no panel\n");
            std::fflush(stdout);
            return;
        }
        // Past the fade-in, so the panel is fully drawn when the test looks.
        QTimer::singleShot(300, panel, [panel] {
            std::printf("shown %llu\n", static_cast<unsigned long long>(panel->winId()));
            std::fflush(stdout);
        });
    };

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[128];
        const ssize_t n = read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0) {
            app.quit();
            return;
        }
        line[n] = 0;
        const QByteArray command = QByteArray(line).trimmed();
        if (command == "streaming") {
            streaming.show(true);
            streaming.textModel()->setConfirmedText("Typing into the editor below");
            streaming.textModel()->setUnconfirmedText("while the panel is up");
            report(streaming.panel());
        } else if (command == "copied") {
            copied.show();
            report(copied.panel());
        } else if (command == "hide") {
            streaming.hide();
            std::printf("hidden\n");
            std::fflush(stdout);
        }
    });
    return app.exec();
}
