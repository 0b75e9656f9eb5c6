// The service side of the live stream with a scripted engine stream: report
// texts, delivery on the main thread while streaming only, start completing
// after stop, the failure cases, and the final text decoded during the hold.

#include "FakeSpeechEngine.h"
#include "LiveAudio.h"
#include "ServiceSandbox.h"
#include "WhisperService.h"
#include "WhisperServiceError.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace {

// An engine stream the test drives: run() blocks until stop() (or fails when
// told to), and report() calls the service's callback from a thread of its own.
class ScriptedStream : public ISpeechStream {
public:
    explicit ScriptedStream(ReportCallback onReport) : m_onReport(std::move(onReport)) {}

    void run() override
    {
        std::unique_lock lock(m_mutex);
        m_running = true;
        m_changed.notify_all();
        if (failure)
            throw *failure;
        m_changed.wait(lock, [this] { return m_stopped; });
        m_running = false;
    }
    void stop() override
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        ++stops;
        m_changed.notify_all();
    }
    bool waitRunning()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_running; });
    }
    // Reports from another thread, as the engine does, and waits until handed over.
    void report(const SpeechStreamReport &r)
    {
        std::thread t([this, r] { m_onReport(r); });
        t.join();
    }

    std::optional<AppError> failure;
    std::atomic<int> stops{0};

private:
    ReportCallback m_onReport;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_running = false;
    bool m_stopped = false;
};

// A final transcription that answers what the test sets.
class ScriptedHold : public ISpeechHold {
public:
    std::optional<QStringList> answer = QStringList{QStringLiteral("from the hold")};
    std::atomic<bool> cancelled{false};
    std::optional<QStringList> results() override { return answer; }
    void cancel() override { cancelled = true; }
};

class StreamingEngine : public FakeSpeechEngine {
public:
    std::shared_ptr<ISpeechHold> createHold(const std::optional<QString> &, bool, std::shared_ptr<LiveAudio>) override
    {
        hold = std::make_shared<ScriptedHold>();
        return hold;
    }
    std::shared_ptr<ScriptedHold> hold;
    std::shared_ptr<ISpeechStream> createStream(const std::optional<QString> &language, bool translate,
                                                std::shared_ptr<LiveAudio>,
                                                ISpeechStream::ReportCallback onReport) override
    {
        streamLanguage = language;
        streamTranslate = translate;
        if (!canStream)
            return nullptr;
        stream = std::make_shared<ScriptedStream>(std::move(onReport));
        if (failure)
            stream->failure = failure;
        return stream;
    }
    bool canStream = true;
    std::optional<AppError> failure;
    std::shared_ptr<ScriptedStream> stream;
    std::optional<QString> streamLanguage;
    bool streamTranslate = false;
};

SpeechStreamReport reportOf(QStringList confirmed, QStringList unconfirmed, QString current)
{
    return SpeechStreamReport{std::move(confirmed), std::move(unconfirmed), std::move(current)};
}

// Lets queued main-thread work run.
void settle()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

struct Updates {
    QList<std::pair<QString, QString>> received;
    QList<bool> onMainThread;
    ITranscriptionService::StreamUpdate callback()
    {
        return [this](const QString &confirmed, const QString &unconfirmed) {
            received.append({confirmed, unconfirmed});
            onMainThread.append(QThread::currentThread() == QCoreApplication::instance()->thread());
        };
    }
};

// A running startStreaming task and its outcome.
struct StreamTask {
    bool done = false;
    std::optional<AppError> error;
};

QCoro::Task<void> runStream(WhisperService &service, TranscriptionLanguage language, bool translate,
                            ITranscriptionService::StreamUpdate onUpdate, std::shared_ptr<StreamTask> task,
                            std::shared_ptr<LiveAudio> audio = nullptr)
{
    try {
        auto streaming = service.startStreaming(language, translate, onUpdate, audio);
        co_await streaming;
    } catch (...) {
        task->error = AppError::fromCurrentException();
    }
    task->done = true;
}

bool waitUntil(const std::function<bool()> &done, int ms = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

class StreamServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        loader->onLoad = [this](const QString &) { return engine; };
        const QString folder = ServiceSandbox::downloadedFolder(WhisperModel::tinyEn);
        ServiceSandbox::writeModelFolder(folder);
        ASSERT_FALSE(runTask([this] { return service.loadModel(WhisperModel::tinyEn); }));
    }

    ServiceSandbox sandbox;
    std::shared_ptr<StreamingEngine> engine = std::make_shared<StreamingEngine>();
    std::shared_ptr<FakeSpeechEngineLoader> loader = std::make_shared<FakeSpeechEngineLoader>();
    WhisperService service{loader};
};

} // namespace

TEST(StreamTexts, ReportsBecomeTwoCleanTexts)
{
    const QString waiting = QStringLiteral("Waiting for speech...");
    struct Case {
        const char *name;
        SpeechStreamReport report;
        QString confirmed, unconfirmed;
    } cases[] = {
        {"special tokens anywhere are removed",
         reportOf({QStringLiteral("<|startoftranscript|> Hello<|0.00|> there"), QStringLiteral(" world.<|en|> ")}, {},
                  QString()),
         QStringLiteral("Hello there world."), QString()},
        {"placeholder without segments is no text", reportOf({}, {}, waiting), QString(), QString()},
        {"segments then current text", reportOf({}, {QStringLiteral(" one"), QStringLiteral(" two")}, QStringLiteral("three")),
         QString(), QStringLiteral("one two three")},
        {"placeholder after segments adds nothing but the separator",
         reportOf({QStringLiteral("Done.")}, {QStringLiteral("still open")}, waiting), QStringLiteral("Done."),
         QStringLiteral("still open")},
        {"empty lists and empty current text", reportOf({}, {}, QString()), QString(), QString()},
        {"current text is cleaned too", reportOf({}, {}, QStringLiteral("<|0.00|> typing<|1.20|>")), QString(),
         QStringLiteral("typing")},
        {"placeholder compared exactly", reportOf({}, {}, QStringLiteral("Waiting for speech")), QString(),
         QStringLiteral("Waiting for speech")},
        {"a bar inside is no token", reportOf({QStringLiteral("a <|b|c|> d")}, {}, QString()),
         QStringLiteral("a <|b|c|> d"), QString()},
        {"each segment trimmed before the joining space", reportOf({QStringLiteral("\n first\n"), QStringLiteral("second \n")}, {}, QString()),
         QStringLiteral("first second"), QString()},
    };
    for (const Case &c : cases) {
        const auto [confirmed, unconfirmed] = WhisperService::streamTexts(c.report);
        EXPECT_EQ(confirmed, c.confirmed) << c.name;
        EXPECT_EQ(unconfirmed, c.unconfirmed) << c.name;
    }
}

TEST(StreamServiceNoModel, StartWithoutModelFailsAndStaysIdle)
{
    ServiceSandbox sandbox;
    WhisperService service(std::make_shared<FakeSpeechEngineLoader>());
    QSignalSpy streaming(&service, &WhisperService::isStreamingChanged);
    Updates updates;
    const auto error =
        runTask([&] { return service.startStreaming(TranscriptionLanguage::english, false, updates.callback(), nullptr); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, WhisperServiceError::modelNotLoaded());
    EXPECT_FALSE(service.isStreaming());
    EXPECT_EQ(streaming.count(), 0);

    // Stopping while idle changes nothing.
    EXPECT_FALSE(runTask([&] { return service.stopStreaming(); }));
    EXPECT_FALSE(service.isStreaming());
    EXPECT_EQ(streaming.count(), 0);
}

TEST_F(StreamServiceTest, InstanceThatCannotStreamCountsAsNoModel)
{
    engine->canStream = false;
    Updates updates;
    const auto error =
        runTask([&] { return service.startStreaming(TranscriptionLanguage::english, false, updates.callback(), nullptr); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, WhisperServiceError::modelNotLoaded());
    EXPECT_FALSE(service.isStreaming());
}

TEST_F(StreamServiceTest, ReportsArriveOnTheMainThreadUntilStopAndStartCompletesAfterIt)
{
    Updates updates;
    auto task = std::make_shared<StreamTask>();
    runStream(service, TranscriptionLanguage::Auto, true, updates.callback(), task);
    ASSERT_TRUE(engine->stream);
    ASSERT_TRUE(engine->stream->waitRunning());
    EXPECT_TRUE(service.isStreaming());
    EXPECT_FALSE(engine->streamLanguage); // "auto" hands the engine no language
    EXPECT_TRUE(engine->streamTranslate);

    engine->stream->report(reportOf({QStringLiteral(" Hello.")}, {QStringLiteral(" How")}, QStringLiteral("are<|0.40|>")));
    engine->stream->report(reportOf({}, {}, QString()));
    settle();
    ASSERT_EQ(updates.received.size(), 2);
    EXPECT_EQ(updates.received[0], std::make_pair(QStringLiteral("Hello."), QStringLiteral("How are")));
    // Two empty texts are still delivered while streaming.
    EXPECT_EQ(updates.received[1], std::make_pair(QString(), QString()));
    EXPECT_EQ(updates.onMainThread, (QList<bool>{true, true}));
    EXPECT_FALSE(task->done);

    QSignalSpy streaming(&service, &WhisperService::isStreamingChanged);
    EXPECT_FALSE(runTask([&] { return service.stopStreaming(); }));
    EXPECT_FALSE(service.isStreaming());
    EXPECT_EQ(streaming.count(), 1);
    EXPECT_EQ(engine->stream->stops.load(), 1);
    ASSERT_TRUE(waitUntil([&] { return task->done; }));
    EXPECT_FALSE(task->error) << task->error->text().toStdString();
    // A report whose main-thread turn comes after the stop is dropped.
    engine->stream->report(reportOf({QStringLiteral("late")}, {}, QString()));
    settle();
    EXPECT_EQ(updates.received.size(), 2);

    // A report from the stopped stream reaching a later stream is dropped too.
    auto stale = engine->stream;
    Updates next;
    auto second = std::make_shared<StreamTask>();
    runStream(service, TranscriptionLanguage::english, false, next.callback(), second);
    ASSERT_TRUE(engine->stream->waitRunning());
    EXPECT_EQ(engine->streamLanguage, QStringLiteral("en"));
    stale->report(reportOf({QStringLiteral("old")}, {}, QString()));
    settle();
    EXPECT_TRUE(next.received.isEmpty());
    EXPECT_TRUE(updates.received.size() == 2);
    EXPECT_FALSE(runTask([&] { return service.stopStreaming(); }));
    ASSERT_TRUE(waitUntil([&] { return second->done; }));
}

TEST_F(StreamServiceTest, EngineFailurePassesThroughAndStreamingLastsUntilStop)
{
    const AppError micError(QStringLiteral("EngineError"), QStringLiteral("captureFailed"),
                            QStringLiteral("the microphone could not be opened"),
                            QStringLiteral("the microphone could not be opened"));
    engine->failure = micError;
    Updates updates;
    const auto error =
        runTask([&] { return service.startStreaming(TranscriptionLanguage::english, false, updates.callback(), nullptr); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, micError); // unchanged
    EXPECT_TRUE(service.isStreaming());

    EXPECT_FALSE(runTask([&] { return service.stopStreaming(); }));
    EXPECT_FALSE(service.isStreaming());
}

TEST_F(StreamServiceTest, ServiceGoneWhileStreamingStopsTheStream)
{
    auto owned = std::make_unique<WhisperService>(loader);
    ASSERT_FALSE(runTask([&] { return owned->loadModel(WhisperModel::tinyEn); }));
    Updates updates;
    auto task = std::make_shared<StreamTask>();
    runStream(*owned, TranscriptionLanguage::english, false, updates.callback(), task);
    ASSERT_TRUE(engine->stream->waitRunning());
    auto stream = engine->stream;
    stream->report(reportOf({QStringLiteral("queued")}, {}, QString()));
    owned.reset();
    EXPECT_EQ(stream->stops.load(), 1);
    stream->report(reportOf({QStringLiteral("after")}, {}, QString()));
    settle();
    EXPECT_TRUE(updates.received.isEmpty());
    EXPECT_TRUE(waitUntil([&] { return task->done; }));
}

TEST_F(StreamServiceTest, SecondStartEndsTheFirstStream)
{
    Updates updates;
    auto first = std::make_shared<StreamTask>();
    runStream(service, TranscriptionLanguage::english, false, updates.callback(), first);
    ASSERT_TRUE(engine->stream->waitRunning());
    auto earlier = engine->stream;

    auto second = std::make_shared<StreamTask>();
    runStream(service, TranscriptionLanguage::english, false, updates.callback(), second);
    ASSERT_TRUE(waitUntil([&] { return first->done && engine->stream != earlier; }));
    ASSERT_TRUE(engine->stream->waitRunning());
    EXPECT_EQ(earlier->stops.load(), 1); // one microphone, one stream
    EXPECT_FALSE(first->error);
    EXPECT_TRUE(service.isStreaming());

    EXPECT_FALSE(runTask([&] { return service.stopStreaming(); }));
    ASSERT_TRUE(waitUntil([&] { return second->done; }));
    EXPECT_FALSE(service.isStreaming());
}

// The text decoded during the hold is taken for that recording only, and only
// when the engine, language and task are those it was decoded with; anything
// else reads the file, as does a hold that missed part of the recording.
TEST_F(StreamServiceTest, TranscribeTakesTheHoldsTextOnlyForItsOwnRecording)
{
    QTemporaryDir recordings;
    const QString wav = recordings.filePath(QStringLiteral("hold.wav"));
    const QString other = recordings.filePath(QStringLiteral("other.wav"));
    for (const QString &path : {wav, other}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("RIFF");
    }
    engine->results = {QStringLiteral("from the file")};
    struct Case {
        const char *name;
        QUrl transcribed;
        TranscriptionLanguage language;
        bool heardAll;
        QString expected;
        bool holdCancelled;
    } cases[] = {
        {"its own recording", QUrl::fromLocalFile(wav), TranscriptionLanguage::english, true,
         QStringLiteral("from the hold"), false},
        {"language changed before the release", QUrl::fromLocalFile(wav), TranscriptionLanguage::german, true,
         QStringLiteral("from the file"), true},
        {"the hold missed the start", QUrl::fromLocalFile(wav), TranscriptionLanguage::english, false,
         QStringLiteral("from the file"), false},
        {"another recording", QUrl::fromLocalFile(other), TranscriptionLanguage::english, true,
         QStringLiteral("from the file"), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto audio = std::make_shared<LiveAudio>(QUrl::fromLocalFile(wav));
        Updates updates;
        auto task = std::make_shared<StreamTask>();
        runStream(service, TranscriptionLanguage::english, false, updates.callback(), task, audio);
        ASSERT_TRUE(waitUntil([&] { return engine->stream != nullptr; }));
        ASSERT_TRUE(engine->stream->waitRunning());
        ASSERT_TRUE(engine->hold);
        if (!c.heardAll)
            engine->hold->answer.reset();
        ASSERT_FALSE(runTask([this] { return service.stopStreaming(); }));
        ASSERT_TRUE(waitUntil([&] { return task->done; }));
        audio->finish();
        const auto [text, error] =
            runTaskFor<QString>([&] { return service.transcribe(c.transcribed, c.language, false); });
        ASSERT_FALSE(error) << error->text().toStdString();
        EXPECT_EQ(*text, c.expected);
        EXPECT_EQ(engine->hold->cancelled.load(), c.holdCancelled);
        // Taken once: the same recording again is read from its file.
        const auto [again, againError] =
            runTaskFor<QString>([&] { return service.transcribe(c.transcribed, c.language, false); });
        ASSERT_FALSE(againError);
        EXPECT_EQ(*again, QStringLiteral("from the file"));
        engine->stream.reset();
        engine->hold.reset();
    }
}
