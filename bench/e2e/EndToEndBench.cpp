// Usage: wispel-e2e-bench <wispel binary> <text field client> [model cache] [models...]
// For each model (default tiny.en and base): runs the real application in a
// private desktop, dictates phrases of about 2, 5, 10 and 40 seconds into
// another application's text field, each once with a 0.3 s pause before the
// release and once released as the phrase ends, and times key release -> text
// in the field, next to the plain transcription of the same phrase
// (WhisperService::transcribe in this process). With base loaded it also
// reads the idle application's CPU over 60 s and its resident memory. With
// WISPEL_BENCH_LONG_HOLD=<seconds> a hold that long (the 40 s phrase looped,
// base) follows. One run; figures printed as a table and summary lines, with
// the load average, since the machine may be shared.
#include "AppError.h"
#include "DesktopSession.h"
#include "SpeechSamples.h"
#include "TextInjector.h"
#include "WhisperEngineLoader.h"
#include "WhisperService.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QTemporaryDir>
#include <QCoroTask>
#include <cstdio>
#include <unistd.h>

namespace {

struct Phrase {
    const char *name;
    const char *text;
};

const Phrase kPhrases[] = {
    {"2s", "Send the report to the team today."},
    {"5s", "Please schedule a meeting with the design team for Thursday afternoon, in the small room."},
    {"10s", "Remember to buy milk, eggs, bread and coffee on the way home, and call the plumber about the "
            "kitchen sink before Friday, and pick up the parcel at the post office near the station."},
    {"40s", "Good morning everyone. Before we start, a few notes about the week ahead. The design review moves "
            "to Wednesday at ten, in the large meeting room on the second floor. Please bring the printed drafts "
            "and your comments on the new colour scheme. On Thursday the build server will be down for two hours "
            "while the team installs the new disks, so plan your releases around it. Finally, the quarterly "
            "report is due on Friday afternoon. Send your figures to Maria by Thursday evening, and let me know "
            "if anything is missing. One more thing: the kitchen on the third floor is being repainted, so please use "
            "the one downstairs until the end of the month, and keep the corridor free of boxes for the painters. "
            "Thank you, and have a good week."},
};

// The load average over the last minute, as /proc/loadavg says.
double loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    return file.readAll().split(' ').value(0).toDouble();
}

// The clip without its trailing quiet: released as the phrase ends.
QString trimmedEnd(const QString &wav)
{
    QString out = wav;
    out.replace(QStringLiteral(".wav"), QStringLiteral("-end.wav"));
    const int rc = QProcess::execute(QStringLiteral("sox"), {wav, out, QStringLiteral("reverse"), QStringLiteral("silence"),
                                                              QStringLiteral("1"), QStringLiteral("0.02"),
                                                              QStringLiteral("0.5%"), QStringLiteral("reverse")});
    return rc == 0 ? out : QString();
}

// Runs the service call to its end on this thread's event loop; a failure
// ends the benchmark. The result itself is not needed, only the time taken.
template <typename T>
void runOrExit(QCoro::Task<T> task)
{
    bool done = false;
    QString error;
    auto wrapper = [&]() -> QCoro::Task<void> {
        try {
            co_await task;
        } catch (const AppError &e) {
            error = e.text();
        }
        done = true;
    };
    QCoro::Task<void> running = wrapper();
    if (!QTest::qWaitFor([&] { return done; }, 600000))
        error = QStringLiteral("timed out");
    if (!error.isEmpty()) {
        std::fprintf(stderr, "failed: %s\n", qPrintable(error));
        std::exit(1);
    }
}

// user + system CPU time of a process, in seconds.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // After the command: state is field 3, utime 14 and stime 15 (1-based).
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(::sysconf(_SC_CLK_TCK));
}

double residentMegabytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <wispel> <e2e_text_field> [model cache] [models...]\n", argv[0]);
        return 2;
    }
    const QString wispel = QString::fromLocal8Bit(argv[1]);
    const QString fieldClient = QString::fromLocal8Bit(argv[2]);
    const QString cache = argc > 3 ? QString::fromLocal8Bit(argv[3])
                                   : qEnvironmentVariable("HOME") + QStringLiteral("/.cache/wispel/test-models");
    QStringList models;
    for (int i = 4; i < argc; ++i)
        models << QString::fromLocal8Bit(argv[i]);
    if (models.isEmpty())
        models = {QStringLiteral("tiny.en"), QStringLiteral("base")};
    if (!DesktopSession::missingTools().isEmpty()) {
        std::fprintf(stderr, "missing: %s\n", qPrintable(DesktopSession::missingTools().join(' ')));
        return 1;
    }

    QTemporaryDir clips;
    QStringList clipFiles, endFiles;
    for (const Phrase &p : kPhrases) {
        const QString file = SpeechSamples::render(QString::fromLatin1(p.text), clips.path(), QString::fromLatin1(p.name));
        const QString end = file.isEmpty() ? QString() : trimmedEnd(file);
        if (file.isEmpty() || end.isEmpty()) {
            std::fprintf(stderr, "could not render %s\n", p.name);
            return 1;
        }
        clipFiles << file;
        endFiles << end;
    }
    const int longHold = qEnvironmentVariableIntValue("WISPEL_BENCH_LONG_HOLD");
    QString longFile;
    if (longHold > 0) {
        // The 40 s phrase looped for the hold.
        longFile = clips.filePath(QStringLiteral("long-hold.wav"));
        QStringList args;
        for (int s = 0; s < longHold; s += 40)
            args << clipFiles.last();
        args << longFile << QStringLiteral("trim") << QStringLiteral("0") << QString::number(longHold);
        if (QProcess::execute(QStringLiteral("sox"), args) != 0) {
            std::fprintf(stderr, "could not make the long hold\n");
            return 1;
        }
    }

    std::printf("load_average_start=%.2f\n", loadAverage());
    std::printf("%-8s %-5s %-6s %18s %16s %8s %6s\n", "model", "clip", "pause", "release_to_text_s", "transcription_s",
                "ratio", "load");
    // The injector waits this long between writing the clipboard and the
    // paste chord, whatever the transcription took.
    const double pastePause = TextInjector::pasteDelayMicroseconds / 1e6;
    double worst = 0, worstWithoutPause = 0;
    double idlePercent = -1, rss = -1;
    double base5 = -1, base40 = -1;
    for (const QString &model : models) {
        DesktopSession session;
        QString error;
        if (!session.start(&error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        const QString relative =
            QStringLiteral("Wispel/HuggingFace/models/Systran/faster-whisper-%1/openai_whisper-%1").arg(model);
        session.placeModel(cache + QLatin1Char('/') + model, relative);
        session.writeSettings("whisperModel=" + model.toUtf8() + "\nhasCompletedOnboarding=true\n");
        if (!session.startApp(wispel) || !session.waitForAppLine("[Talvio] Model loaded successfully", 600000)) {
            std::fprintf(stderr, "%s: the application did not load the model\n", qPrintable(model));
            return 1;
        }
        if (!session.startField(fieldClient)) {
            std::fprintf(stderr, "the text field never got the focus\n");
            return 1;
        }
        // The same service the application uses, on the same model folder.
        qputenv("XDG_DATA_HOME", session.path(QStringLiteral("data")).toUtf8());
        qputenv("HF_ENDPOINT", "http://127.0.0.1:1");
        WhisperService reference(std::make_shared<WhisperEngineLoader>());
        runOrExit(reference.loadModel(WhisperModel::fromRawValue(model).value()));

        // One dictation first, so caches are warm for both sides.
        session.dictate(clipFiles.first());
        session.nextFieldText(120000);
        struct Run {
            QString name, clip;
            int pauseMs;
        };
        QList<Run> runs;
        for (int i = 0; i < clipFiles.size(); ++i) {
            runs.append({QString::fromLatin1(kPhrases[i].name), clipFiles[i], 300});
            runs.append({QString::fromLatin1(kPhrases[i].name), endFiles[i], 0});
        }
        if (!longFile.isEmpty() && model == QStringLiteral("base"))
            runs.append({QStringLiteral("%1s").arg(longHold), longFile, 300});
        for (const Run &run : runs) {
            session.clearField();
            qint64 released = 0;
            session.dictate(run.clip, &released, run.pauseMs);
            const QByteArray text = session.nextFieldText(900000);
            const double latency = (QDateTime::currentMSecsSinceEpoch() - released) / 1000.0;
            if (text.size() <= 5) {
                std::fprintf(stderr, "%s %s: no text arrived\n", qPrintable(model), qPrintable(run.name));
                return 1;
            }
            const double load = loadAverage();
            QElapsedTimer timer;
            timer.start();
            runOrExit(reference.transcribe(QUrl::fromLocalFile(run.clip), TranscriptionLanguage::english, false));
            const double transcription = timer.nsecsElapsed() / 1e9;
            const double ratio = latency / transcription;
            worst = std::max(worst, ratio);
            worstWithoutPause = std::max(worstWithoutPause, (latency - pastePause) / transcription);
            if (model == QStringLiteral("base") && run.pauseMs > 0 && run.name == QStringLiteral("5s"))
                base5 = latency;
            if (model == QStringLiteral("base") && run.pauseMs > 0 && run.name == QStringLiteral("40s"))
                base40 = latency;
            std::printf("%-8s %-5s %-6s %18.3f %16.3f %8.2f %6.2f\n", qPrintable(model), qPrintable(run.name),
                        run.pauseMs > 0 ? "0.3s" : "none", latency, transcription, ratio, load);
            std::printf("release_to_text_s=%.3f model=%s clip=%s pause_s=%.1f transcription_s=%.3f ratio=%.2f "
                        "load_average=%.2f\n",
                        latency, qPrintable(model), qPrintable(run.name), run.pauseMs / 1000.0, transcription, ratio,
                        load);
            std::fflush(stdout);
        }
        if (model == QStringLiteral("base")) {
            QTest::qWait(3000);
            const qint64 pid = session.appPid();
            const double before = cpuSeconds(pid);
            QElapsedTimer idle;
            idle.start();
            QTest::qWait(60000);
            idlePercent = (cpuSeconds(pid) - before) / (idle.nsecsElapsed() / 1e9) * 100.0;
            rss = residentMegabytes(pid);
        }
    }
    if (base5 >= 0)
        std::printf("release_to_text_5s_base=%.3f\n", base5);
    if (base40 >= 0)
        std::printf("release_to_text_40s_base=%.3f\n", base40);
    std::printf("load_average_end=%.2f\n", loadAverage());
    std::printf("overhead_ratio=%.3f\n", worst);
    std::printf("overhead_ratio_without_paste_pause=%.3f\n", worstWithoutPause);
    if (idlePercent >= 0) {
        std::printf("idle_cpu_percent=%.3f\n", idlePercent);
        std::printf("rss_mb_with_base=%.1f\n", rss);
    }
    return 0;
}
