#include "AppState.h"
#include "DiagnosticsCapture.h"
#include "FakeComponentFactory.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

AppError tapError(const char *caseName)
{
    return AppError("KeyboardMonitorError", caseName, std::nullopt, "tap");
}

class AppStateTest : public ::testing::Test {
protected:
    DiagnosticsCapture diag;
    FakeComponentFactory f;
    std::unique_ptr<AppState> app;

    void make() { app = std::make_unique<AppState>(f); }

    // Runs the main loop until every queued handler and fake has settled.
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QTest::qWait(2);
    }
    void start()
    {
        make();
        bool done = false;
        [](AppState *a, bool *d) -> QCoro::Task<void> {
            co_await a->initialize();
            *d = true;
        }(app.get(), &done);
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
        settle();
        diag.clear();
        f.log.clear();
    }
    // The trigger as delivered by whichever key monitor currently holds the callbacks.
    void press()
    {
        (f.tap->isMonitoring() ? f.tap->onKeyDown : f.sandbox->onKeyDown)();
        settle();
    }
    void release()
    {
        (f.tap->isMonitoring() ? f.tap->onKeyUp : f.sandbox->onKeyUp)();
        settle();
    }
    void TearDown() override
    {
        if (!app)
            return;
        // Let every held fake finish so no task outlives the test.
        f.recorder->startGate.open();
        f.service->transcribeGate.open();
        f.service->stopGate.open();
        f.service->loadGate.open();
        settle();
        app.reset();
    }
};

} // namespace

TEST_F(AppStateTest, ConstructionMakesComponentsInFieldOrderAndStartsNothing)
{
    make();
    EXPECT_EQ(f.creationOrder, (QStringList{"AudioRecorder", "WhisperService", "KeyboardMonitor", "SandboxKeyboardMonitor",
                                             "TextInjector", "AppSettings", "UpdateManager", "StreamingOverlayWindow",
                                             "CopiedOverlayWindow"}));
    settle();
    EXPECT_TRUE(f.log.isEmpty());
    EXPECT_TRUE(diag.lines().isEmpty());
    EXPECT_FALSE(app->isRecording());
    EXPECT_FALSE(app->isTranscribing());
    EXPECT_FALSE(app->lastError());
    EXPECT_TRUE(f.shortcuts->downActions.contains("pushToTalk"));
    EXPECT_TRUE(f.shortcuts->upActions.contains("pushToTalk"));
}

TEST_F(AppStateTest, StartUpSequences)
{
    struct Case {
        const char *name;
        bool shortcut;
        bool trusted;
        std::optional<AppError> tapFailure;
        std::optional<AppError> loadFailure;
        QStringList lines;
        bool tapActive;
        bool sandboxRunning;
    };
    const QString sc = QKeySequence("Ctrl+Alt+D").toString(QKeySequence::NativeText);
    const Case cases[] = {
        {"untrusted, default trigger", false, false, {}, {},
         {"[Talvio] Initializing...", "[Talvio] Using default: Right Command key (hold to record)",
          "[Talvio] Sandbox keyboard monitor started (no permissions required)",
          "[Talvio] Running in clipboard-only mode (no accessibility)", "[Talvio] Loading Whisper model: base",
          "[Talvio] Model loaded successfully"},
         false, true},
        {"trusted with shortcut, upgrade works", true, true, {}, {},
         {"[Talvio] Initializing...", "[Talvio] Custom push-to-talk shortcut: " + sc,
          "[Talvio] Sandbox keyboard monitor started (no permissions required)",
          "[Talvio] Accessibility already granted, upgrading to CGEvent tap...",
          "[Talvio] Upgraded to CGEvent tap, sandbox monitor stopped", "[Talvio] Loading Whisper model: base",
          "[Talvio] Model loaded successfully"},
         true, false},
        {"trusted, stale permission", false, true, tapError("accessibilityPermissionStale"), {},
         {"[Talvio] Initializing...", "[Talvio] Using default: Right Command key (hold to record)",
          "[Talvio] Sandbox keyboard monitor started (no permissions required)",
          "[Talvio] Accessibility already granted, upgrading to CGEvent tap...",
          "[Talvio] Stale TCC entry — continuing with sandbox monitor (works fine)",
          "[Talvio] Loading Whisper model: base", "[Talvio] Model loaded successfully"},
         false, true},
        {"trusted, tap refused, load fails", false, true, tapError("eventTapCreationFailed"),
         AppError("WhisperServiceError", "modelLoadFailed", QString("no space left"), "x"),
         {"[Talvio] Initializing...", "[Talvio] Using default: Right Command key (hold to record)",
          "[Talvio] Sandbox keyboard monitor started (no permissions required)",
          "[Talvio] Accessibility already granted, upgrading to CGEvent tap...",
          "[Talvio] CGEvent tap failed (eventTapCreationFailed), continuing with sandbox monitor",
          "[Talvio] Loading Whisper model: base", "[Talvio] Failed to load model: modelLoadFailed(no space left)"},
         false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DiagnosticsCapture capture;
        FakeComponentFactory fc;
        if (c.shortcut)
            fc.shortcuts->recorded["pushToTalk"] = QKeySequence("Ctrl+Alt+D");
        fc.trust->trusted = c.trusted;
        AppState state(fc);
        fc.tap->startError = c.tapFailure;
        fc.service->loadFailure = c.loadFailure;
        bool done = false;
        [](AppState *a, bool *d) -> QCoro::Task<void> {
            co_await a->initialize();
            *d = true;
        }(&state, &done);
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
        EXPECT_EQ(capture.lines(), c.lines);
        EXPECT_EQ(state.hasAccessibilityUpgrade(), c.tapActive);
        EXPECT_EQ(fc.sandbox->monitoring, c.sandboxRunning);
        EXPECT_EQ(state.lastError().has_value(), c.loadFailure.has_value());
    }
}

TEST_F(AppStateTest, ModelLoadRunsOffTheMainThread)
{
    make();
    f.service->loadMillis = 400;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(10);
    bool done = false;
    [](AppState *a, bool *d) -> QCoro::Task<void> {
        co_await a->initialize();
        *d = true;
    }(app.get(), &done);
    // Key monitoring is live before the load completes, and the loop keeps turning.
    EXPECT_TRUE(f.sandbox->monitoring);
    EXPECT_FALSE(done);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    EXPECT_GT(ticks, 10);
}

TEST_F(AppStateTest, TriggerSequences)
{
    struct Case {
        const char *name;
        bool trusted;
        QStringList steps; // press, release, sc-press, sc-release
        QStringList lines;
        CallLog calls;
    };
    const Case cases[] = {
        {"untrusted dictation goes to the clipboard", false, {"press", "release"},
         {"[Talvio] Key DOWN detected!", "[Talvio] Key UP detected!"},
         {"overlay.show(clipboard)", "recorder.start", "service.startStreaming", "service.stopStreaming", "overlay.hide",
          "recorder.stop", "service.transcribe", "injector.copy(hello world )", "copied.show", "recorder.delete"}},
        {"trusted dictation is pasted", true, {"press", "release"},
         {"[Talvio] Key DOWN detected!", "[Talvio] Key UP detected!"},
         {"overlay.show(paste)", "recorder.start", "service.startStreaming", "service.stopStreaming", "overlay.hide",
          "recorder.stop", "service.transcribe", "injector.inject(hello world )", "recorder.delete"}},
        {"release without press", false, {"release"}, {"[Talvio] Key UP detected!"}, {}},
        {"shortcut dictation", false, {"sc-press", "sc-release"},
         {"[Talvio] Shortcut key DOWN!", "[Talvio] Shortcut key UP!"},
         {"overlay.show(clipboard)", "recorder.start", "service.startStreaming", "service.stopStreaming", "overlay.hide",
          "recorder.stop", "service.transcribe", "injector.copy(hello world )", "copied.show", "recorder.delete"}},
        {"second trigger while the first is held is ignored", false, {"press", "sc-press", "sc-release", "release"},
         {"[Talvio] Key DOWN detected!", "[Talvio] Shortcut key DOWN!", "[Talvio] Shortcut key UP!",
          "[Talvio] Key UP detected!"},
         // The shortcut's release ends the dictation; the key's release then finds Idle.
         {"overlay.show(clipboard)", "recorder.start", "service.startStreaming", "service.stopStreaming", "overlay.hide",
          "recorder.stop", "service.transcribe", "injector.copy(hello world )", "copied.show", "recorder.delete"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DiagnosticsCapture capture;
        FakeComponentFactory fc;
        fc.shortcuts->recorded["pushToTalk"] = QKeySequence("Ctrl+Alt+D");
        fc.trust->trusted = false; // start-up stays on the permission-free monitor
        AppState state(fc);
        bool done = false;
        [](AppState *a, bool *d) -> QCoro::Task<void> {
            co_await a->initialize();
            *d = true;
        }(&state, &done);
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
        fc.trust->trusted = c.trusted;
        capture.clear();
        fc.log.clear();
        for (const QString &step : c.steps) {
            if (step == "press")
                fc.sandbox->onKeyDown();
            else if (step == "release")
                fc.sandbox->onKeyUp();
            else if (step == "sc-press")
                fc.shortcuts->press("pushToTalk");
            else
                fc.shortcuts->release("pushToTalk");
            settle();
        }
        EXPECT_EQ(capture.lines(), c.lines);
        EXPECT_EQ(fc.log, c.calls);
        EXPECT_FALSE(state.isRecording());
        EXPECT_FALSE(state.isTranscribing());
        EXPECT_EQ(fc.recorder->deleted.size(), c.calls.contains("recorder.delete") ? 1 : 0);
    }
}

TEST_F(AppStateTest, TriggerLinePrintedAtOnceHandlerRunsOnALaterTurn)
{
    start();
    f.sandbox->onKeyDown();
    EXPECT_EQ(diag.lines(), QStringList{"[Talvio] Key DOWN detected!"});
    EXPECT_FALSE(app->isRecording());
    settle();
    EXPECT_TRUE(app->isRecording());
    release();
}

// A press while the previous dictation is transcribed records nothing, but
// the panel shows it was heard: "Transcribing..." over that dictation's live
// text, until the key goes up or the transcription ends.
TEST_F(AppStateTest, PressDuringTranscriptionRecordsNothingButShowsTheTranscription)
{
    start();
    f.service->transcribeGate.close();
    press();
    f.overlay->textModel()->setConfirmedText("Please schedule");
    f.overlay->textModel()->setUnconfirmedText("a meeting");
    release();
    ASSERT_TRUE(app->isTranscribing());
    f.overlay->textModel()->setConfirmedText({}); // the panel's fade-out empties it
    f.overlay->textModel()->setUnconfirmedText({});
    f.log.clear();
    diag.clear();

    press();
    EXPECT_EQ(f.log, (CallLog{"overlay.show(clipboard)"}));
    EXPECT_TRUE(f.overlay->visible);
    EXPECT_TRUE(f.overlay->textModel()->isTranscribing());
    EXPECT_EQ(f.overlay->textModel()->confirmedText(), "Please schedule");
    EXPECT_EQ(f.overlay->textModel()->unconfirmedText(), "a meeting");
    release();
    EXPECT_EQ(diag.lines(), (QStringList{"[Talvio] Key DOWN detected!", "[Talvio] Key UP detected!"}));
    EXPECT_EQ(f.log, (CallLog{"overlay.show(clipboard)", "overlay.hide"}));
    EXPECT_FALSE(app->isRecording());

    // Held until the transcription ends: the panel goes with it, and the
    // late release changes nothing.
    f.log.clear();
    press();
    EXPECT_TRUE(f.overlay->visible);
    f.service->transcribeGate.open();
    settle();
    EXPECT_FALSE(app->isTranscribing());
    EXPECT_EQ(app->lastTranscription(), "hello world");
    EXPECT_FALSE(f.overlay->visible);
    EXPECT_EQ(f.log.count("overlay.hide"), 1);
    f.log.clear();
    release();
    EXPECT_TRUE(f.log.isEmpty()) << f.log.join(',').toStdString();

    // The next dictation's panel listens again.
    press();
    EXPECT_FALSE(f.overlay->textModel()->isTranscribing());
    EXPECT_TRUE(app->isRecording());
    release();
}

TEST_F(AppStateTest, FlagsAreNeverBothRaised)
{
    start();
    bool both = false;
    auto check = [&] { both = both || (app->isRecording() && app->isTranscribing()); };
    QObject::connect(app.get(), &AppState::isRecordingChanged, check);
    QObject::connect(app.get(), &AppState::isTranscribingChanged, check);
    QSignalSpy rec(app.get(), &AppState::isRecordingChanged);
    QSignalSpy tr(app.get(), &AppState::isTranscribingChanged);
    press();
    release();
    EXPECT_FALSE(both);
    EXPECT_EQ(rec.count(), 2);
    EXPECT_EQ(tr.count(), 2);
}

TEST_F(AppStateTest, TranscriptionOutcomes)
{
    start();
    // Silence: nothing stored or delivered, file deleted.
    f.service->text = "";
    press();
    release();
    EXPECT_EQ(app->lastTranscription(), "");
    EXPECT_FALSE(f.log.join(",").contains("injector"));
    EXPECT_EQ(f.recorder->deleted.size(), 1);

    // Failure: lastError set, line printed, previous text kept, file deleted.
    f.service->text = "first";
    press();
    release();
    f.service->transcribeError = AppError("WhisperServiceError", "modelNotLoaded", std::nullopt, "No model");
    diag.clear();
    press();
    release();
    EXPECT_EQ(diag.lines().last(), "[Talvio] Transcription failed: modelNotLoaded");
    ASSERT_TRUE(app->lastError());
    EXPECT_EQ(app->lastError()->caseName(), "modelNotLoaded");
    EXPECT_EQ(app->lastTranscription(), "first");
    EXPECT_EQ(f.recorder->deleted.size(), 3);

    // A later success does not clear the error.
    f.service->transcribeError.reset();
    f.service->text = "second";
    press();
    release();
    EXPECT_EQ(app->lastTranscription(), "second");
    EXPECT_TRUE(app->lastError());
    EXPECT_FALSE(app->isTranscribing());
}

// With the setting on (the default) each delivered text ends in exactly one
// space, so the next dictation starts a new sentence; lastTranscription keeps
// the text itself.
TEST_F(AppStateTest, DeliveredTextEndsInOneSpaceWhenTheSettingIsOn)
{
    const struct {
        bool addSpace;
        bool trusted;
        const char *text;
        const char *delivered;
    } cases[] = {
        {true, true, "Watch a film.", "injector.inject(Watch a film. )"},
        {true, false, "Watch a film.", "injector.copy(Watch a film. )"},
        {true, true, "ends in a space ", "injector.inject(ends in a space )"},
        {true, true, "ends in a newline\n", "injector.inject(ends in a newline\n)"},
        {false, true, "Watch a film.", "injector.inject(Watch a film.)"},
        {false, false, "Watch a film.", "injector.copy(Watch a film.)"},
    };
    start();
    EXPECT_TRUE(f.settings().addSpaceAfterDictation());
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        f.settings().setAddSpaceAfterDictation(c.addSpace);
        f.trust->trusted = c.trusted;
        f.service->text = QString::fromUtf8(c.text);
        f.log.clear();
        press();
        release();
        EXPECT_TRUE(f.log.contains(QString::fromUtf8(c.delivered))) << f.log.join(',').toStdString();
        EXPECT_EQ(app->lastTranscription(), QString::fromUtf8(c.text));
    }
}

TEST_F(AppStateTest, RecorderFailureKeepsThePressAndReleaseFindsNoRecording)
{
    start();
    f.recorder->startError = AppError("AudioRecorderError", "microphonePermissionDenied", std::nullopt, "denied");
    press();
    EXPECT_TRUE(app->isRecording());
    EXPECT_TRUE(f.overlay->visible);
    EXPECT_TRUE(f.service->isStreaming());
    release();
    EXPECT_EQ(diag.lines(), (QStringList{"[Talvio] Key DOWN detected!",
                                         "[Talvio] Failed to start audio recorder: microphonePermissionDenied",
                                         "[Talvio] Key UP detected!", "[Talvio] No recording URL available"}));
    EXPECT_FALSE(app->isRecording());
    EXPECT_FALSE(app->isTranscribing());
    EXPECT_FALSE(f.log.contains("service.transcribe"));
    EXPECT_FALSE(app->lastError());
}

TEST_F(AppStateTest, StreamFailureIsReportedButCancellationIsSilent)
{
    start();
    f.service->cancelOnStop = true;
    press();
    release();
    EXPECT_EQ(diag.lines(), (QStringList{"[Talvio] Key DOWN detected!", "[Talvio] Key UP detected!"}));

    diag.clear();
    f.service->streamError = AppError("WhisperServiceError", "modelNotLoaded", std::nullopt, "x");
    press();
    release();
    EXPECT_EQ(diag.lines(), (QStringList{"[Talvio] Key DOWN detected!",
                                         "[Talvio] Streaming UI failed (audio still recording): modelNotLoaded",
                                         "[Talvio] Key UP detected!"}));
    EXPECT_EQ(app->lastTranscription(), "hello world"); // the file was transcribed all the same
    EXPECT_FALSE(app->lastError());
}

TEST_F(AppStateTest, StreamUpdatesReachTheOverlayModel)
{
    start();
    press();
    ASSERT_TRUE(f.service->update);
    f.service->update("Hello there.", "how are");
    EXPECT_EQ(f.overlay->textModel()->confirmedText(), "Hello there.");
    EXPECT_EQ(f.overlay->textModel()->unconfirmedText(), "how are");
    release();
}

TEST_F(AppStateTest, SettingsChangedDuringAPressApplyAtTheRelease)
{
    start();
    f.appSettings->setLanguage(TranscriptionLanguage::german);
    press();
    f.appSettings->setLanguage(TranscriptionLanguage::french);
    f.appSettings->setTranslateToEnglish(true);
    release();
    ASSERT_EQ(f.service->streamArgs.size(), 1);
    EXPECT_EQ(f.service->streamArgs[0].first, TranscriptionLanguage::german);
    EXPECT_FALSE(f.service->streamArgs[0].second);
    ASSERT_EQ(f.service->transcribeArgs.size(), 1);
    EXPECT_EQ(f.service->transcribeArgs[0].first, TranscriptionLanguage::french);
    EXPECT_TRUE(f.service->transcribeArgs[0].second);
}

TEST_F(AppStateTest, TrustWithdrawnBetweenPressAndReleaseDecidesDeliveryAgain)
{
    f.trust->trusted = true;
    start();
    press();
    EXPECT_FALSE(f.overlay->textModel()->isClipboardMode());
    f.trust->trusted = false;
    release();
    EXPECT_TRUE(f.log.contains("injector.copy(hello world )"));
    EXPECT_TRUE(f.log.contains("copied.show"));
}

TEST_F(AppStateTest, ReleaseWhileTheRecorderStartsIsDeferredUntilItHasStarted)
{
    start();
    f.recorder->startGate.close();
    press();
    release();
    // The press still waits for the recorder: nothing is stopped yet.
    EXPECT_TRUE(app->isRecording());
    EXPECT_FALSE(f.log.contains("recorder.stop"));
    f.recorder->startGate.open();
    settle();
    EXPECT_FALSE(app->isRecording());
    EXPECT_FALSE(app->isTranscribing());
    EXPECT_FALSE(f.recorder->recording);        // the recording did not keep running
    EXPECT_EQ(f.recorder->deleted.size(), 1);   // and its file is gone
    EXPECT_FALSE(f.log.contains("service.startStreaming"));
    EXPECT_FALSE(f.overlay->visible);
}

TEST_F(AppStateTest, PressWhileTheReleaseStopsTheStreamIsRefused)
{
    start();
    press();
    f.service->stopGate.close();
    release();
    EXPECT_FALSE(app->isRecording());
    f.log.clear();
    press();
    EXPECT_FALSE(app->isRecording());
    EXPECT_TRUE(f.log.isEmpty());
    f.service->stopGate.open();
    settle();
    EXPECT_EQ(f.recorder->deleted.size(), 1);
    EXPECT_EQ(f.recorder->filesMade, 1);
    // Once the release is done, a new press is accepted again.
    press();
    EXPECT_TRUE(app->isRecording());
    release();
}

TEST_F(AppStateTest, TapDisabledRestartsSandboxThenRetryUpgradesAgain)
{
    f.trust->trusted = true;
    start();
    ASSERT_TRUE(app->hasAccessibilityUpgrade());
    QSignalSpy upgrade(app.get(), &AppState::hasAccessibilityUpgradeChanged);

    f.tap->disableBySystem();
    EXPECT_EQ(diag.lines(), QStringList{"[Talvio] CGEvent tap was disabled by system — restarting sandbox monitor"});
    EXPECT_TRUE(f.sandbox->monitoring);
    EXPECT_FALSE(app->hasAccessibilityUpgrade());
    EXPECT_EQ(upgrade.count(), 1);
    // The restarted monitor drives dictations with the same callbacks.
    press();
    EXPECT_TRUE(app->isRecording());
    release();

    diag.clear();
    app->retryKeyboardMonitoring();
    EXPECT_EQ(diag.lines(), (QStringList{"[Talvio] Retrying keyboard monitoring (accessibility upgrade)...",
                                         "[Talvio] Accessibility permission: true",
                                         "[Talvio] Upgraded to CGEvent tap, sandbox monitor stopped"}));
    EXPECT_TRUE(app->hasAccessibilityUpgrade());
    EXPECT_FALSE(f.sandbox->monitoring);

    diag.clear();
    f.log.clear();
    app->retryKeyboardMonitoring();
    EXPECT_EQ(diag.lines(), (QStringList{"[Talvio] Retrying keyboard monitoring (accessibility upgrade)...",
                                         "[Talvio] Accessibility permission: true", "[Talvio] Already using CGEvent tap"}));
    EXPECT_TRUE(f.log.isEmpty());
}

TEST_F(AppStateTest, RetryWithoutTrustAndWithStaleTap)
{
    start();
    app->retryKeyboardMonitoring();
    EXPECT_EQ(diag.lines(), (QStringList{"[Talvio] Retrying keyboard monitoring (accessibility upgrade)...",
                                         "[Talvio] Accessibility permission: false",
                                         "[Talvio] Accessibility not granted yet"}));
    diag.clear();
    f.trust->trusted = true;
    f.tap->startError = tapError("accessibilityPermissionStale");
    app->retryKeyboardMonitoring();
    EXPECT_EQ(diag.lines().last(), "[Talvio] Stale TCC entry — continuing with sandbox monitor (works fine)");
    EXPECT_TRUE(f.sandbox->monitoring);
    EXPECT_FALSE(app->hasAccessibilityUpgrade());
}

TEST_F(AppStateTest, ReloadModelReportsAndKeepsTheError)
{
    start();
    f.appSettings->setWhisperModel(WhisperModel::smallEn);
    f.service->loadFailure = AppError("WhisperServiceError", "modelDownloadFailed", QString("offline"), "x");
    bool done = false;
    [](AppState *a, bool *d) -> QCoro::Task<void> {
        co_await a->reloadModel();
        *d = true;
    }(app.get(), &done);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    EXPECT_EQ(diag.lines(), (QStringList{"[Talvio] Reloading model: small.en",
                                         "[Talvio] Failed to reload model: modelDownloadFailed(offline)"}));
    EXPECT_EQ(app->lastErrorText(), "modelDownloadFailed(offline)");

    diag.clear();
    f.service->loadFailure.reset();
    done = false;
    [](AppState *a, bool *d) -> QCoro::Task<void> {
        co_await a->reloadModel();
        *d = true;
    }(app.get(), &done);
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    EXPECT_EQ(diag.lines(), (QStringList{"[Talvio] Reloading model: small.en", "[Talvio] Model reloaded successfully"}));
    EXPECT_TRUE(app->lastError()); // never cleared
}

TEST_F(AppStateTest, LateCallbacksAfterTheControllerIsGoneDoNothing)
{
    start();
    auto down = f.sandbox->onKeyDown;
    auto copy = f.injector->onClipboardCopy;
    auto shortcutDown = f.shortcuts->downActions["pushToTalk"];
    f.shortcuts->recorded["pushToTalk"] = QKeySequence("Ctrl+Alt+D");
    // The sandbox monitor's callbacks are copied out; the controller goes away.
    app.reset();
    diag.clear();
    down();
    shortcutDown();
    copy();
    settle();
    EXPECT_EQ(diag.lines(), (QStringList{"[Talvio] Key DOWN detected!", "[Talvio] Shortcut key DOWN!"}));
    app = std::make_unique<AppState>(f);
}

// --- when things go wrong ----------------------------------------------------

namespace {

const AppError kOffline("ModelDownloaderError", "networkError", QString("Connection refused"),
                        "The model could not be downloaded: Connection refused.");

// Starts initialize without waiting for it (the model load may be held).
void initializeInBackground(AppState &app)
{
    [](AppState *a) -> QCoro::Task<void> { co_await a->initialize(); }(&app);
}

} // namespace

TEST_F(AppStateTest, DefaultRetryDelaysDoubleFromTwoSecondsUpToAMinute)
{
    const int expected[] = {2000, 4000, 8000, 16000, 32000, 60000, 60000};
    for (int attempt = 1; attempt <= 7; ++attempt)
        EXPECT_EQ(AppState::defaultModelRetryDelay(attempt), expected[attempt - 1]) << attempt;
    EXPECT_EQ(AppState::defaultModelRetryDelay(1000), 60000);
}

TEST_F(AppStateTest, PassingLoadFailuresAreRetriedWithBackOffUntilTheModelLoads)
{
    make();
    QList<int> attempts;
    // Long enough that the test sees each retry scheduled, short enough not to wait.
    app->setModelRetryDelay([&](int attempt) {
        attempts << attempt;
        return 20;
    });
    f.service->loadFailure = kOffline;
    initializeInBackground(*app);
    ASSERT_TRUE(QTest::qWaitFor([&] { return attempts.size() >= 3; }, 10000));
    EXPECT_EQ(attempts.mid(0, 3), (QList<int>{1, 2, 3}));
    EXPECT_TRUE(diag.lines().contains("[Talvio] Failed to load model: networkError(Connection refused)"));
    EXPECT_TRUE(diag.lines().contains("[Talvio] Retrying model download: base"));
    EXPECT_TRUE(diag.lines().contains("[Talvio] Failed to reload model: networkError(Connection refused)"));
    // Told once, not on every retry.
    ASSERT_EQ(f.notifications->posted.size(), 1);
    EXPECT_EQ(f.notifications->posted[0].first, "Wispel");
    EXPECT_TRUE(f.notifications->posted[0].second.contains(kOffline.description()));

    // The network is back: the next retry loads the model and nothing more is scheduled.
    f.service->loadFailure.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.service->isModelLoaded(); }, 10000));
    settle();
    EXPECT_FALSE(app->isModelRetryScheduled());
    EXPECT_EQ(diag.lines().last(), "[Talvio] Model reloaded successfully");
    const qsizetype tries = attempts.size();
    settle();
    EXPECT_EQ(attempts.size(), tries);
}

TEST_F(AppStateTest, ANewSelectionCancelsThePendingRetryAndLastingFailuresAreNotRetried)
{
    make();
    app->setModelRetryDelay([](int) { return 60000; });
    f.service->loadFailure = kOffline;
    initializeInBackground(*app);
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->isModelRetryScheduled(); }, 5000));
    EXPECT_EQ(app->modelRetryInterval(), 60000);

    // Another model chosen: the retry of the earlier one is off; this one is
    // missing on the server, which no retry mends.
    f.appSettings->setWhisperModel(WhisperModel::smallEn);
    f.appSettings->setShowNotifications(false);
    f.service->loadFailure = AppError("ModelDownloaderError", "notFound", QString("x/model.bin"), "missing");
    bool done = false;
    [](AppState *a, bool *d) -> QCoro::Task<void> {
        co_await a->reloadModel();
        *d = true;
    }(app.get(), &done);
    EXPECT_FALSE(app->isModelRetryScheduled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 5000));
    settle();
    EXPECT_FALSE(app->isModelRetryScheduled());
    EXPECT_EQ(f.notifications->posted.size(), 1) << "notifications are off for the second failure";

    // Retry from the views loads the selected model at once.
    f.service->loadFailure.reset();
    app->retryModelLoad();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.service->isModelLoaded(); }, 5000));
    EXPECT_EQ(f.service->loaded.last(), WhisperModel::smallEn);
}

TEST_F(AppStateTest, ThePanelSaysWhatIsWrongInsteadOfListening)
{
    struct Case {
        const char *name;
        std::function<void()> arrange;
        QString notice;
    };
    const AppError noServer("AudioRecorderError", "soundServerUnavailable", std::nullopt, "gone");
    const AppError denied("AudioRecorderError", "microphonePermissionDenied", std::nullopt, "denied");
    const Case cases[] = {
        {"all well", [] {}, QString()},
        {"model downloading", [this] {
             f.service->setModelLoaded(false);
             f.service->setLoadingState(true, "base", 0.457, "Downloading model...");
         },
         "Downloading model… 45%\nYour words are kept until it is ready"},
        {"model being loaded", [this] {
             f.service->setModelLoaded(false);
             f.service->setLoadingState(true, "base", 1.0, "Loading model...");
         },
         "Loading model…\nYour words are kept until it is ready"},
        {"model failed", [this] {
             f.service->setModelLoaded(false);
             f.service->setLoadError("offline", "base");
         },
         "Model failed to load\nYour words are kept; see the Wispel menu"},
        {"sound server gone", [&] { f.recorder->startError = noServer; }, "No sound server is running\nNothing is being recorded"},
        {"no microphone", [&] { f.recorder->startError = denied; }, "No microphone available\nNothing is being recorded"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        start();
        c.arrange();
        press();
        EXPECT_TRUE(app->isRecording());
        EXPECT_EQ(f.overlay->textModel()->notice(), c.notice);
        release();
        f.recorder->startError.reset();
        TearDown();
    }
}

TEST_F(AppStateTest, TheDownloadPercentageFollowsWhileTheKeyIsHeld)
{
    make();
    f.service->loadGate.close();
    initializeInBackground(*app);
    settle();
    press();
    EXPECT_EQ(f.overlay->textModel()->notice(), "Downloading model… 0%\nYour words are kept until it is ready");
    f.service->setLoadingState(true, "base", 0.5, "Downloading model...");
    EXPECT_EQ(f.overlay->textModel()->notice(), "Downloading model… 50%\nYour words are kept until it is ready");
    f.service->loadGate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.service->isModelLoaded(); }, 5000));
    EXPECT_EQ(f.overlay->textModel()->notice(), "");
    release();
}

TEST_F(AppStateTest, SpeechWhileTheModelLoadsIsKeptAndCopiedOnceItIsReady)
{
    make();
    f.trust->trusted = true; // pasting works, yet kept speech goes to the clipboard
    f.service->loadGate.close();
    initializeInBackground(*app);
    settle();
    f.log.clear();

    f.service->text = "kept words";
    press();
    release();
    press();
    release();
    EXPECT_EQ(app->pendingRecordingCount(), 2);
    EXPECT_FALSE(f.log.contains("service.transcribe"));
    EXPECT_TRUE(f.recorder->deleted.isEmpty()) << "the recordings are kept";
    EXPECT_FALSE(app->isTranscribing());
    EXPECT_TRUE(diag.lines().contains("[Talvio] Model not ready yet, recording kept until it is loaded"));

    f.service->loadGate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->pendingRecordingCount() == 0 && !app->isTranscribing(); }, 5000));
    EXPECT_EQ(f.log.count("service.transcribe"), 2);
    // Both texts in one clipboard delivery, so neither overwrites the other.
    EXPECT_TRUE(f.log.contains("injector.copy(kept words kept words )")) << f.log.join(",").toStdString();
    EXPECT_FALSE(f.log.join(",").contains("injector.inject"));
    EXPECT_TRUE(f.log.contains("copied.show"));
    EXPECT_EQ(f.recorder->deleted.size(), 2);
    EXPECT_EQ(app->lastTranscription(), "kept words kept words");
}

TEST_F(AppStateTest, KeptSpeechWaitsForAPressInProgressToEnd)
{
    make();
    f.service->loadGate.close();
    initializeInBackground(*app);
    settle();
    press();
    release();
    ASSERT_EQ(app->pendingRecordingCount(), 1);

    // The model becomes ready while the next press is held: that press is
    // transcribed as usual, the kept one right after it.
    press();
    f.service->loadGate.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.service->isModelLoaded(); }, 5000));
    settle();
    EXPECT_TRUE(app->isRecording());
    EXPECT_FALSE(app->isTranscribing());
    EXPECT_EQ(app->pendingRecordingCount(), 1);
    release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return app->pendingRecordingCount() == 0 && !app->isTranscribing(); }, 5000));
    EXPECT_EQ(f.log.count("service.transcribe"), 2);
    EXPECT_EQ(f.recorder->deleted.size(), 2);
}
