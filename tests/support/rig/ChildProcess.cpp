#include "ChildProcess.h"

#include <QCoreApplication>
#include <QTest>

ChildProcess::ChildProcess(const QString &program, const QStringList &args, const QByteArray &display,
                           const QProcessEnvironment &base)
{
    QProcessEnvironment env = base;
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, args);
}

ChildProcess::ChildProcess(const QProcessEnvironment &environment, const QString &program, const QStringList &args)
{
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, args);
}

void stopProcess(QProcess &process, int ms)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(ms)) {
        process.kill();
        process.waitForFinished(ms);
    }
}

ChildProcess::~ChildProcess()
{
    process.closeWriteChannel();
    stopProcess(process);
}

QByteArray ChildProcess::waitForLine(const QByteArray &prefix, int ms)
{
    QByteArray found;
    (void)QTest::qWaitFor(
        [&] {
            while (process.canReadLine()) {
                const QByteArray line = process.readLine().trimmed();
                seen << line;
                if (line.startsWith(prefix)) {
                    found = line;
                    return true;
                }
            }
            return process.state() == QProcess::NotRunning;
        },
        ms);
    return found;
}

void ChildProcess::send(const QByteArray &line)
{
    process.write(line + '\n');
}

void ChildProcess::drain()
{
    while (process.canReadLine())
        seen << process.readLine().trimmed();
}

QString ChildProcess::sibling(const char *name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QString::fromLatin1(name);
}
