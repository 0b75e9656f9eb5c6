// Another X client for the injector's tests: a window with a focused text
// field, and a clipboard owner/reader like any other application. Driven by
// one-line commands on standard input, answering one line on standard output:
//   set <json {type: base64}>   takes the clipboard with these entries -> "ok"
//   dump                         -> "clipboard <json {type: base64}>"
//   select <json {type: base64}> takes the PRIMARY selection -> "ok"
//   dump-selection               -> "selection <json {type: base64}>"
//   text                         -> "text <base64 of the field's text>"
//   clear                        empties the field -> "ok"
// Prints "ready" once the field has keyboard focus; with --no-focus, at once
// and without a window (the clipboard owner only, leaving the focus to others).
#include "StdinCommands.h"

#include <QApplication>
#include <QClipboard>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMimeData>
#include <QTimer>
#include <QWindow>

namespace {

void reply(const QByteArray &line)
{
    StdinCommands::answer(line);
}

QJsonObject dumpClipboard(QClipboard::Mode mode = QClipboard::Clipboard)
{
    QJsonObject out;
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(mode);
    if (!data)
        return out;
    for (const QString &format : data->formats()) {
        if (format == QLatin1String("TARGETS") || format == QLatin1String("MULTIPLE")
            || format == QLatin1String("TIMESTAMP") || format == QLatin1String("SAVE_TARGETS"))
            continue;
        out.insert(format, QString::fromLatin1(data->data(format).toBase64()));
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLineEdit field;
    field.setWindowTitle(QStringLiteral("clipboard peer"));
    field.resize(600, 40);
    const bool ownerOnly = app.arguments().contains(QStringLiteral("--no-focus"));
    if (!ownerOnly)
        field.show();

    bool announced = false;
    auto announce = [&] {
        if (!announced && field.hasFocus() && field.isActiveWindow()) {
            announced = true;
            reply("ready");
        }
    };
    // The window's activation and the field's focus arrive in either order,
    // depending on whether a window manager hands out the focus.
    QObject::connect(&app, &QGuiApplication::focusWindowChanged, &app, announce);
    QObject::connect(&app, &QApplication::focusChanged, &app, announce);
    if (ownerOnly) {
        announced = true;
        QTimer::singleShot(0, &field, [] { reply("ready"); });
    }
    // No window manager gives focus in a bare X server: take it ourselves.
    QTimer::singleShot(100, &field, [&] {
        if (ownerOnly)
            return;
        field.activateWindow();
        field.setFocus();
        announce();
    });

    StdinCommands commands([&](const QByteArray &line) {
        const int space = line.indexOf(' ');
        const QByteArray command = space < 0 ? line : line.left(space);
        const QByteArray argument = space < 0 ? QByteArray() : line.mid(space + 1);
        if (command == "set" || command == "select") {
            auto *data = new QMimeData;
            const QJsonObject entries = QJsonDocument::fromJson(argument).object();
            for (auto it = entries.begin(); it != entries.end(); ++it)
                data->setData(it.key(), QByteArray::fromBase64(it.value().toString().toLatin1()));
            QGuiApplication::clipboard()->setMimeData(data, command == "set" ? QClipboard::Clipboard : QClipboard::Selection);
            reply("ok");
        } else if (command == "dump") {
            reply("clipboard " + QJsonDocument(dumpClipboard()).toJson(QJsonDocument::Compact));
        } else if (command == "dump-selection") {
            reply("selection " + QJsonDocument(dumpClipboard(QClipboard::Selection)).toJson(QJsonDocument::Compact));
        } else if (command == "text") {
            reply("text " + field.text().toUtf8().toBase64());
        } else if (command == "clear") {
            field.clear();
            reply("ok");
        }
    });
    return app.exec();
}
