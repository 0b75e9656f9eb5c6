#include "MenuBarModel.h"
#include "Gate.h"
#include "MenuFakes.h"
#include "StatusLine.h"
#include "WhisperModel.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using In = StatusLine::Inputs;
using Effect = StatusLine::Effect;

TEST(StatusLineTest, FirstMatchingRuleWins)
{
    struct Case {
        const char *name;
        In in;
        QString text, symbol, colour;
        Effect effect;
    };
    In streaming;
    streaming.isRecording = streaming.isStreaming = true;
    streaming.isTranscribing = streaming.isLoading = streaming.isModelLoaded = true;
    In recording;
    recording.isRecording = true;
    recording.isLoading = recording.isModelLoaded = true;
    In streamOnly; // a stream still flagged after the key went up
    streamOnly.isStreaming = true;
    streamOnly.isModelLoaded = true;
    In transcribing;
    transcribing.isTranscribing = transcribing.isLoading = true;
    In reloading; // a reload after a model was loaded shows the loading text
    reloading.isLoading = reloading.isModelLoaded = true;
    reloading.loadingProgress = 0.456;
    reloading.loadingStatus = QStringLiteral("Downloading base");
    In ready;
    ready.isModelLoaded = true;
    In failedSwitch; // the old model still serves: the failure is told all the same
    failedSwitch.isModelLoaded = true;
    failedSwitch.loadError = QStringLiteral("offline");
    In retrying = failedSwitch; // a retry's download shows its progress
    retrying.isLoading = true;
    In failedFirst;
    failedFirst.loadError = QStringLiteral("offline");
    const Case cases[] = {
        {"failed switch", failedSwitch, "Model failed to load", "xmark.circle.fill", "red", Effect::none},
        {"retrying", retrying, "Loading model... 0%", "", "", Effect::none},
        {"failed first load", failedFirst, "Model failed to load", "xmark.circle.fill", "red", Effect::none},
        {"streaming", streaming, "Streaming...", "waveform.circle.fill", "green", Effect::variableColor},
        {"recording", recording, "Recording...", "record.circle.fill", "red", Effect::pulse},
        {"stream without recording", streamOnly, "Ready", "checkmark.circle.fill", "green", Effect::none},
        {"transcribing", transcribing, "Transcribing...", "waveform", "orange", Effect::variableColor},
        {"reloading", reloading, "Downloading base 45%", "", "", Effect::none},
        {"ready", ready, "Ready", "checkmark.circle.fill", "green", Effect::none},
        {"initializing", In{}, "Initializing...", "", "", Effect::none},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const StatusLine s = StatusLine::choose(c.in);
        EXPECT_EQ(s.text, c.text);
        EXPECT_EQ(s.symbol, c.symbol);
        EXPECT_EQ(s.colourName, c.colour);
        EXPECT_EQ(s.effect, c.effect);
        EXPECT_EQ(s.showsSpinner(), c.symbol.isEmpty());
    }
}

TEST(StatusLineTest, LoadingTextTruncatesThePercentage)
{
    const struct {
        const char *status;
        double progress;
        const char *text;
    } cases[] = {
        {"", 0.0, "Loading model... 0%"},
        {"", 0.456, "Loading model... 45%"},
        {"Loading", 0.999, "Loading 99%"},
        {"Loading", 1.0, "Loading 100%"},
        {"Loading", 0.57, "Loading 57%"},  // 0.57 * 100 is 56.999... in binary
        {"Loading", 0.29, "Loading 29%"},
        {"S", 0.0999, "S 9%"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(StatusLine::loadingText(QString::fromUtf8(c.status), c.progress), QString::fromUtf8(c.text));
    }
}

// A model over fake objects whose permission answers the test sets; what the
// model asks for beyond them (settings window, activation, quit) is logged.
class MenuBarModelTest : public ::testing::Test, protected MenuFakes {
protected:
    QStringList &calls = permissions.calls;
    std::unique_ptr<MenuBarModel> model;

    void SetUp() override
    {
        permissions.grantOnAnswer = true; // the user says yes
        model = make(&state);
    }
    std::unique_ptr<MenuBarModel> make(IAppState *appState)
    {
        auto m = std::make_unique<MenuBarModel>(appState, &permissions);
        QObject::connect(m.get(), &MenuBarModel::settingsRequested, [this] { calls << QStringLiteral("settings.open"); });
        QObject::connect(m.get(), &MenuBarModel::activationRequested, [this] { calls << QStringLiteral("app.activate"); });
        QObject::connect(m.get(), &MenuBarModel::quitRequested, [this] { calls << QStringLiteral("app.terminate"); });
        return m;
    }
};

TEST_F(MenuBarModelTest, FollowsTheObservedFields)
{
    QSignalSpy spy(model.get(), &MenuBarModel::displayChanged);
    EXPECT_EQ(model->statusText(), "Initializing...");
    EXPECT_TRUE(model->showsSpinner());

    service.loading = true;

    service.changed();
    service.progress = 0.25;
    service.changed();
    EXPECT_EQ(model->statusText(), "Loading model... 25%");
    service.loading = false;
    service.changed();
    service.modelLoaded = true;
    service.changed();
    EXPECT_EQ(model->statusText(), "Ready");
    EXPECT_EQ(model->statusColor(), StatusLine::colour("green"));

    state.setRecording(true);
    EXPECT_EQ(model->statusText(), "Recording...");
    EXPECT_EQ(model->statusEffect(), "pulse");
    service.setStreaming(true);
    EXPECT_EQ(model->statusText(), "Streaming...");
    service.setStreaming(false);
    EXPECT_EQ(model->statusText(), "Recording...");
    state.setRecording(false);
    state.setTranscribing(true);
    EXPECT_EQ(model->statusText(), "Transcribing...");

    EXPECT_FALSE(model->hasLastTranscription());
    state.setLastTranscription(QStringLiteral("hello"));
    EXPECT_TRUE(model->hasLastTranscription());
    EXPECT_EQ(model->lastTranscription(), "hello");

    // An announcement that changes nothing visible publishes nothing.
    const int before = spy.count();
    service.changed();
    EXPECT_EQ(spy.count(), before);
    EXPECT_EQ(model->hintText(), "Hold Right Super to record");
}

TEST_F(MenuBarModelTest, AFailedModelLoadIsToldWithItsReasonARetryAndTheModelInUse)
{
    service.modelLoaded = true;
    service.changed();
    service.currentModel = QStringLiteral("tiny.en");
    service.changed();
    settings.setWhisperModelRawValue(QStringLiteral("tiny.en"));
    EXPECT_EQ(model->statusText(), "Ready");
    EXPECT_EQ(model->modelProblem(), "");
    EXPECT_FALSE(model->canRetryModel());
    EXPECT_EQ(model->modelInUse(), "");

    // Another model is chosen and its download fails.
    settings.setWhisperModelRawValue(QStringLiteral("base"));
    const QString tiny = WhisperModel(WhisperModel::tinyEn).displayName();
    const QString base = WhisperModel(WhisperModel::base).displayName();
    EXPECT_EQ(model->modelInUse(), "Using " + tiny + " until " + base + " is ready");
    service.failed = QStringLiteral("base");
    service.changed();
    service.error = QStringLiteral("No network.");
    service.changed();
    EXPECT_EQ(model->statusText(), "Model failed to load");
    EXPECT_EQ(model->modelProblem(), base + " could not be loaded: No network.");
    EXPECT_TRUE(model->canRetryModel());
    state.setRetryScheduled(true);
    EXPECT_EQ(model->modelProblem(), base + " could not be loaded: No network. Wispel tries again by itself.");

    model->retryModel();
    EXPECT_EQ(state.modelRetries, 1);
    // While a retry downloads, its progress shows and Retry is not offered.
    service.loading = true;
    service.changed();
    EXPECT_FALSE(model->canRetryModel());
    service.loading = false;
    service.changed();
    service.error = QString();
    service.changed();
    service.currentModel = QStringLiteral("base");
    service.changed();
    EXPECT_EQ(model->statusText(), "Ready");
    EXPECT_EQ(model->modelProblem(), "");
    EXPECT_EQ(model->modelInUse(), "");
}

TEST_F(MenuBarModelTest, MissingComponentsReadAsOff)
{
    FakeAppState partial; // no service, update manager or settings
    partial.recording = true;
    MenuBarModel m(&partial, nullptr);
    EXPECT_EQ(m.statusText(), "Recording...");
    EXPECT_FALSE(m.canCheckForUpdates());
    m.checkForUpdates(); // no update manager: nothing happens
    m.retryModel();
    EXPECT_EQ(partial.modelRetries, 1);
    m.viewAppeared(); // no permission checks given: both off
    EXPECT_FALSE(m.hasMicrophonePermission());
    EXPECT_FALSE(m.hasAccessibilityPermission());
    m.requestMicrophone();
    m.enableAutoPaste();

    MenuBarModel none(nullptr, nullptr);
    EXPECT_EQ(none.statusText(), "Initializing...");
    none.refreshPermissions();
    none.retryModel();
    none.openSettings();
    none.quit();
    QTest::qWait(1);
}

TEST_F(MenuBarModelTest, PermissionLabelsAndButtons)
{
    const struct {
        bool mic, trusted;
        const char *micSymbol, *axLabel, *axSymbol, *axButton;
        const char *micColour, *axColour;
    } cases[] = {
        {false, false, "xmark.circle.fill", "Clipboard mode", "doc.on.clipboard", "Enable Auto-Paste", "red", "orange"},
        {true, true, "checkmark.circle.fill", "Auto-paste", "checkmark.circle.fill", "Auto-Paste On", "green", "green"},
    };
    for (const auto &c : cases) {
        permissions.microphone = c.mic;
        permissions.trusted = c.trusted;
        model->viewAppeared();
        EXPECT_EQ(model->hasMicrophonePermission(), c.mic);
        EXPECT_EQ(model->microphoneSymbol(), c.micSymbol);
        EXPECT_EQ(model->microphoneColor(), StatusLine::colour(c.micColour));
        EXPECT_EQ(model->accessibilityLabel(), c.axLabel);
        EXPECT_EQ(model->accessibilitySymbol(), c.axSymbol);
        EXPECT_EQ(model->accessibilityColor(), StatusLine::colour(c.axColour));
        EXPECT_EQ(model->accessibilityButtonText(), c.axButton);
        model->viewDisappeared();
    }
    EXPECT_EQ(state.keyboardRetries, 0) << "appearance never calls the controller";
}

TEST_F(MenuBarModelTest, PollRetriesOnceOnAGrantAndNeverOnARevocation)
{
    model->viewAppeared();
    EXPECT_TRUE(model->isPolling());
    calls.clear();
    model->pollPermissions();
    EXPECT_EQ(calls, (QStringList{"trust.check", "mic.status"})) << "trust is read before the microphone";
    EXPECT_EQ(state.keyboardRetries, 0);

    permissions.trusted = true;
    model->pollPermissions();
    EXPECT_TRUE(model->hasAccessibilityPermission());
    EXPECT_EQ(state.keyboardRetries, 1);
    model->pollPermissions();
    model->pollPermissions();
    EXPECT_EQ(state.keyboardRetries, 1) << "no retry while the answer stays the same";

    permissions.trusted = false;
    model->pollPermissions();
    EXPECT_FALSE(model->hasAccessibilityPermission());
    EXPECT_EQ(state.keyboardRetries, 1);

    permissions.microphone = true;
    model->pollPermissions();
    EXPECT_TRUE(model->hasMicrophonePermission());

    model->viewDisappeared();
    EXPECT_FALSE(model->isPolling());
}

TEST_F(MenuBarModelTest, PollRunsOnItsTimerOnlyWhileShown)
{
    model->setPollInterval(20);
    model->viewAppeared();
    permissions.trusted = true;
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->hasAccessibilityPermission(); }, 2000));
    EXPECT_EQ(state.keyboardRetries, 1);
    model->viewDisappeared();
    permissions.trusted = false;
    QTest::qWait(100);
    EXPECT_TRUE(model->hasAccessibilityPermission()) << "no poll after the view left the screen";
    EXPECT_EQ(MenuBarModel::pollIntervalMs, 2000);
}

TEST_F(MenuBarModelTest, PermissionButtons)
{
    model->viewAppeared();
    calls.clear();

    // Microphone: request, then the status is read again.
    model->requestMicrophone();
    EXPECT_TRUE(QTest::qWaitFor([&] { return model->hasMicrophonePermission(); }, 1000));
    EXPECT_EQ(calls.mid(0, 2), (QStringList{"mic.request", "mic.status"}));

    // Enable Auto-Paste prompts while untrusted and leaves the flag to the poll.
    calls.clear();
    permissions.trusted = true;
    model->enableAutoPaste();
    EXPECT_EQ(calls, QStringList{"trust.prompt"});
    EXPECT_FALSE(model->hasAccessibilityPermission());

    // Refresh: microphone, trust, then a retry on every press while trusted.
    calls.clear();
    model->refreshPermissions();
    EXPECT_EQ(calls, (QStringList{"mic.status", "trust.check"}));
    EXPECT_EQ(state.keyboardRetries, 1);
    model->refreshPermissions();
    EXPECT_EQ(state.keyboardRetries, 2);

    // Auto-Paste On does nothing.
    calls.clear();
    model->enableAutoPaste();
    EXPECT_TRUE(calls.isEmpty());
}

TEST_F(MenuBarModelTest, Commands)
{
    EXPECT_FALSE(model->canCheckForUpdates());
    updates.setCanCheck(true);
    EXPECT_TRUE(model->canCheckForUpdates());
    model->checkForUpdates();
    EXPECT_EQ(updateChecks(), 1);

    model->openSettings();
    EXPECT_EQ(calls, QStringList{"settings.open"}) << "activation comes on a later turn";
    QTest::qWait(1);
    EXPECT_EQ(calls, (QStringList{"settings.open", "app.activate"}));

    model->quit();
    EXPECT_EQ(calls.last(), "app.terminate");
}

TEST_F(MenuBarModelTest, MicrophoneAnswerAfterTheMenuIsGoneIsDropped)
{
    permissions.requestGate.close();
    auto m = std::make_unique<MenuBarModel>(&state, &permissions);
    m->requestMicrophone();
    m.reset();
    permissions.requestGate.open();
    QTest::qWait(1);
    SUCCEED();
}

TEST_F(MenuBarModelTest, MicrophoneChangeWhileShownUpdatesAtOnce)
{
    permissions.microphone = false; // not determined yet
    permissions.setMicrophone(true); // not shown: left to the next appearance
    EXPECT_FALSE(model->hasMicrophonePermission());
    model->viewAppeared();
    EXPECT_TRUE(model->hasMicrophonePermission());

    permissions.setMicrophone(false); // denied
    EXPECT_FALSE(model->hasMicrophonePermission());
    model->viewDisappeared();
}

} // namespace
