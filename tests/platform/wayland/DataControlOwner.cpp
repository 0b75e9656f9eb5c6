// Another Wayland client for the clipboard tests: it takes the clipboard
// through data-control, as a clipboard owner that needs no keyboard focus
// (a Qt application can take it only right after a key or click of the
// user's, which the headless compositors here never deliver to it).
//   set <json {type: base64}>   takes the clipboard with these entries -> "ok"
// Serves the entries until it is replaced or its input ends.
#include "DataControlClipboard.h"
#include "StdinCommands.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::unique_ptr<DataControlClipboard> clipboard = DataControlClipboard::connect();
    if (!clipboard) {
        StdinCommands::answer("no-data-control");
        return 1;
    }
    StdinCommands commands([&](const QByteArray &line) {
        if (!line.startsWith("set "))
            return;
        IClipboard::Contents contents;
        const QJsonObject entries = QJsonDocument::fromJson(line.mid(4)).object();
        for (auto it = entries.begin(); it != entries.end(); ++it)
            contents.insert(it.key(), QByteArray::fromBase64(it.value().toString().toLatin1()));
        clipboard->writeContents(contents);
        StdinCommands::answer("ok");
    });
    StdinCommands::answer("ready");
    return app.exec();
}
