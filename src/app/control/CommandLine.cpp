#include "CommandLine.h"

#include "BundleInfo.h"
#include "ControlClient.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>

#include <cstdio>
#include <optional>
#include <utility>

bool CommandLine::startsApplication(int argc, char **)
{
    return argc <= 1;
}

int CommandLine::run(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("wispel"));
    QCoreApplication::setApplicationVersion(BundleInfo::shortVersionString());

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Push-to-talk dictation. Without options, starts Wispel; the options below control the "
                       "running Wispel, for example from a shortcut of your desktop."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption start(QStringLiteral("start"), QStringLiteral("Start a dictation (the key goes down)."));
    const QCommandLineOption stop(QStringLiteral("stop"), QStringLiteral("End the dictation (the key goes up)."));
    const QCommandLineOption toggle(QStringLiteral("toggle"),
                                    QStringLiteral("End the dictation while one is recorded, start one otherwise."));
    const QCommandLineOption status(QStringLiteral("status"),
                                    QStringLiteral("Print the state: idle, recording, transcribing or modelNotReady."));
    parser.addOptions({start, stop, toggle, status});
    parser.process(app); // --help, --version and unknown options end here

    auto fail = [](const QString &message) {
        std::fprintf(stderr, "wispel: %s\n", qPrintable(message));
        return 1;
    };
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument \"%1\"; see wispel --help").arg(parser.positionalArguments().first()));

    std::optional<ControlClient::Command> command;
    int given = 0;
    const std::pair<const QCommandLineOption *, ControlClient::Command> commands[] = {
        {&start, ControlClient::Command::start},
        {&stop, ControlClient::Command::stop},
        {&toggle, ControlClient::Command::toggle},
        {&status, ControlClient::Command::status},
    };
    for (const auto &[option, value] : commands) {
        if (parser.isSet(*option)) {
            command = value;
            ++given;
        }
    }
    if (given != 1)
        return fail(QStringLiteral("give one of --start, --stop, --toggle, --status; see wispel --help"));

    ControlClient client(QDBusConnection::sessionBus());
    const ControlClient::Result result = client.run(*command);
    if (!result.output.isEmpty())
        std::printf("%s\n", qPrintable(result.output));
    if (!result.error.isEmpty())
        std::fprintf(stderr, "wispel: %s\n", qPrintable(result.error));
    return result.exitCode;
}
