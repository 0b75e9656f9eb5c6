// Another application for the X11 tests: a full-screen window with a text
// field. Prints "ready" once the field has the keyboard focus, "focus-out"
// if it ever loses it, and "press <x> <y>" (screen coordinates) for every
// mouse press it receives.
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>

namespace {

class Watcher : public QObject {
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn:
            if (!m_ready) {
                m_ready = true;
                say("ready");
            }
            break;
        case QEvent::FocusOut:
            say("focus-out");
            break;
        case QEvent::MouseButtonPress: {
            const QPointF p = static_cast<QMouseEvent *>(event)->globalPosition();
            std::printf("press %d %d\n", qRound(p.x()), qRound(p.y()));
            std::fflush(stdout);
            break;
        }
        default:
            break;
        }
        return false;
    }

private:
    static void say(const char *what)
    {
        std::printf("%s\n", what);
        std::fflush(stdout);
    }
    bool m_ready = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle("focus client");
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *field = new QLineEdit;
    field->setMinimumHeight(800);
    layout->addWidget(field);
    Watcher watcher;
    field->installEventFilter(&watcher);
    window.showFullScreen();
    window.activateWindow();
    field->setFocus();
    return app.exec();
}
