#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QStringList>

// Ends `process` if it runs: terminate, and kill when it has not ended
// within `ms`.
void stopProcess(QProcess &process, int ms = 3000);

// A helper program of a test, run on a given X display, whose standard
// output is read line by line and whose standard input takes commands.
// Stopped (terminate, then kill) when destroyed.
class ChildProcess {
public:
    ChildProcess(const QString &program, const QStringList &args, const QByteArray &display,
                 const QProcessEnvironment &base = QProcessEnvironment::systemEnvironment());
    // The program with exactly `environment` (e.g. a Wayland client of a
    // HeadlessCompositor, see HeadlessCompositor::clientEnvironment).
    ChildProcess(const QProcessEnvironment &environment, const QString &program, const QStringList &args);
    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;
    ~ChildProcess();

    // The next line starting with `prefix`, or empty after `ms` or when the
    // program ended. Every line read on the way is kept in `seen`.
    QByteArray waitForLine(const QByteArray &prefix, int ms = 10000);
    void send(const QByteArray &line);
    // Reads what has arrived into `seen` without waiting.
    void drain();

    // A program built beside the test binary.
    static QString sibling(const char *name);

    QProcess process;
    QList<QByteArray> seen;
};
