// Another application for the end-to-end tests: a window with one text
// field, driven through standard input and reporting on standard output.
//   activate            -> raises the window and focuses the field; "active" once it has the focus
//   clipboard           -> "clipboard:<text>" with the clipboard's plain text
//   set-clipboard <t>   -> puts <t> on the clipboard; "clipboard-set"
//   clear               -> empties the field
// Every change of the field prints "text:<text>".
#include "StdinCommands.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>

namespace {

void say(const QString &line)
{
    StdinCommands::answer(line.toUtf8());
}

class FocusWatcher : public QObject {
public:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::FocusIn)
            say(QStringLiteral("active"));
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("text field client"));
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit;
    layout->addWidget(field);
    window.resize(600, 120);
    FocusWatcher watcher;
    field->installEventFilter(&watcher);
    QObject::connect(field, &QLineEdit::textChanged, [](const QString &text) { say(QStringLiteral("text:") + text); });

    StdinCommands commands([&](const QByteArray &bytes) {
        const QString line = QString::fromUtf8(bytes);
        if (line == QStringLiteral("activate")) {
            window.show();
            window.raise();
            window.activateWindow();
            field->setFocus();
            if (field->hasFocus() && window.isActiveWindow())
                say(QStringLiteral("active"));
        } else if (line == QStringLiteral("clipboard")) {
            say(QStringLiteral("clipboard:") + QGuiApplication::clipboard()->text());
        } else if (line.startsWith(QStringLiteral("set-clipboard "))) {
            QGuiApplication::clipboard()->setText(line.mid(14));
            say(QStringLiteral("clipboard-set"));
        } else if (line == QStringLiteral("clear")) {
            field->clear();
        }
    });

    window.show();
    say(QStringLiteral("ready"));
    return app.exec();
}
