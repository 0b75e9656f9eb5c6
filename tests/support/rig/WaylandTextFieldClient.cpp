// A native Wayland application for the tests (run with QT_QPA_PLATFORM=wayland
// on a HeadlessCompositor): a window with one text field that takes the
// keyboard focus and reports what it receives. Driven through standard input,
// answering on standard output:
//   focus                    -> "focus" at once when the field has the keyboard focus, else once it gets it
//   activate                 raises the window and asks for the focus (then as "focus")
//   clipboard                -> "clipboard <json {type: base64}>" with every type on the clipboard
//   set-clipboard <json>     takes the clipboard with these entries -> "clipboard-set"
//   clear                    empties the field
// Unasked: "ready" once the window is shown, "focus" whenever the field gains
// the keyboard focus, "unfocus" when it loses it, "text:<text>" on every change
// of the field, and "key:<name>" for every key press that reaches it (with
// its modifiers, e.g. "key:Ctrl+V"), so a chord that inserted nothing is seen.
// --app-id <id> sets the Wayland app id (the default is "wispel-test-field").
#include "StdinCommands.h"

#include <QApplication>
#include <QClipboard>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMimeData>
#include <QVBoxLayout>
#include <QWidget>

namespace {

void say(const QByteArray &line)
{
    StdinCommands::answer(line);
}

bool hasKeyboardFocus(const QLineEdit &field)
{
    return field.hasFocus() && field.isActiveWindow();
}

class FieldWatcher : public QObject {
public:
    explicit FieldWatcher(QLineEdit &field)
        : m_field(field)
    {
    }

    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::WindowActivate:
            report();
            break;
        case QEvent::FocusOut:
        case QEvent::WindowDeactivate:
            report();
            break;
        case QEvent::KeyPress: {
            const auto *key = static_cast<QKeyEvent *>(event);
            const QKeyCombination combination(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key()));
            say("key:" + QKeySequence(combination).toString(QKeySequence::PortableText).toUtf8());
            break;
        }
        default:
            break;
        }
        return false;
    }

    void report()
    {
        const bool focused = hasKeyboardFocus(m_field);
        if (focused == m_reportedFocus)
            return;
        m_reportedFocus = focused;
        say(focused ? "focus" : "unfocus");
    }

private:
    QLineEdit &m_field;
    bool m_reportedFocus = false;
};

QJsonObject dumpClipboard()
{
    QJsonObject out;
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data)
        return out;
    for (const QString &format : data->formats())
        out.insert(format, QString::fromLatin1(data->data(format).toBase64()));
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QString appId = QStringLiteral("wispel-test-field");
    const QStringList args = app.arguments();
    if (const qsizetype at = args.indexOf(QStringLiteral("--app-id")); at >= 0 && at + 1 < args.size())
        appId = args[at + 1];
    // Qt's Wayland platform takes the app id from the desktop file name.
    QGuiApplication::setDesktopFileName(appId);

    QWidget window;
    window.setWindowTitle(QStringLiteral("wayland text field"));
    auto *layout = new QVBoxLayout(&window);
    auto *field = new QLineEdit;
    layout->addWidget(field);
    window.resize(600, 120);
    FieldWatcher watcher(*field);
    field->installEventFilter(&watcher);
    window.installEventFilter(&watcher);
    QObject::connect(&app, &QApplication::focusChanged, &watcher, [&watcher] { watcher.report(); });
    QObject::connect(field, &QLineEdit::textChanged,
                     [](const QString &text) { say("text:" + text.toUtf8()); });

    StdinCommands commands([&](const QByteArray &line) {
        const int space = line.indexOf(' ');
        const QByteArray command = space < 0 ? line : line.left(space);
        const QByteArray argument = space < 0 ? QByteArray() : line.mid(space + 1);
        if (command == "focus") {
            if (hasKeyboardFocus(*field))
                say("focus");
        } else if (command == "activate") {
            window.raise();
            window.activateWindow();
            field->setFocus();
        } else if (command == "clipboard") {
            say("clipboard " + QJsonDocument(dumpClipboard()).toJson(QJsonDocument::Compact));
        } else if (command == "set-clipboard") {
            auto *data = new QMimeData;
            const QJsonObject entries = QJsonDocument::fromJson(argument).object();
            for (auto it = entries.begin(); it != entries.end(); ++it)
                data->setData(it.key(), QByteArray::fromBase64(it.value().toString().toLatin1()));
            QGuiApplication::clipboard()->setMimeData(data);
            say("clipboard-set");
        } else if (command == "clear") {
            field->clear();
        }
    });

    field->setFocus();
    window.show();
    say("ready");
    return app.exec();
}
