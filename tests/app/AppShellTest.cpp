#include "AppDelegate.h"
#include "BundleInfo.h"
#include "Diagnostics.h"
#include "FakeComponentFactory.h"
#include "MenuBarExtra.h"
#include "MenuBarModel.h"
#include "TalvioApp.h"

#include <QGuiApplication>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class FakeListenEventAccess : public IListenEventAccess {
public:
    FakeListenEventAccess(CallLog &log, bool granted) : m_log(log), m_granted(granted) {}
    bool preflight() override
    {
        m_log << QStringLiteral("listen.preflight");
        return m_granted;
    }
    void request() override { m_log << QStringLiteral("listen.request"); }

private:
    CallLog &m_log;
    bool m_granted;
};

class FakeActivation : public IApplicationActivation {
public:
    explicit FakeActivation(CallLog &log) : m_log(log) {}
    void setActivationPolicy(int policy) override { m_log << QStringLiteral("policy(%1)").arg(policy); }
    void activate(bool ignoring) override { m_log << QStringLiteral("activate(%1)").arg(ignoring); }

private:
    CallLog &m_log;
};

class FakeOnboarding : public IOnboardingWindowController {
public:
    explicit FakeOnboarding(CallLog &log) : m_log(log) {}
    void show() override { m_log << QStringLiteral("onboarding.show"); }

private:
    CallLog &m_log;
};

// Launch steps, controller lines and component calls in one ordered log.
class AppShellTest : public ::testing::Test {
protected:
    FakeComponentFactory f;
    CallLog &log = f.log;

    void SetUp() override
    {
        Diagnostics::setSink([this](const QString &line) { log << line; });
    }
    void TearDown() override
    {
        Diagnostics::setSink({});
    }
    AppDelegate::Platform platform(bool listenGranted)
    {
        AppDelegate::Platform p;
        p.listenEventAccess = std::make_shared<FakeListenEventAccess>(log, listenGranted);
        p.activation = std::make_shared<FakeActivation>(log);
        p.makeOnboarding = [this](AppState &) {
            log << QStringLiteral("onboarding.create");
            return std::make_unique<FakeOnboarding>(log);
        };
        return p;
    }
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QTest::qWait(2);
    }
};

TEST_F(AppShellTest, LaunchSequence)
{
    const struct {
        const char *name;
        bool listenGranted;
        bool onboardingDone;
        QStringList beforeReturn; // up to the end of the launch call
    } cases[] = {
        {"first launch", false, false,
         {"listen.preflight", "listen.request", "policy(0)", "activate(1)", "onboarding.create", "onboarding.show"}},
        {"key access already granted: no request", true, false,
         {"listen.preflight", "policy(0)", "activate(1)", "onboarding.create", "onboarding.show"}},
        {"guide completed: no window", true, true, {"listen.preflight", "policy(0)", "activate(1)"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        f.appSettings->setHasCompletedOnboarding(c.onboardingDone);
        AppDelegate delegate(f, platform(c.listenGranted));
        EXPECT_FALSE(f.creationOrder.isEmpty()) << "the controller exists before the launch";
        log.clear();

        delegate.applicationDidFinishLaunching();
        const QStringList launched = log;
        EXPECT_EQ(launched, c.beforeReturn) << "the switch to tray-only and initialize wait for the next turn";
        EXPECT_EQ(delegate.onboardingController() != nullptr, !c.onboardingDone);

        // Next turn: tray-only, then the controller initializes. The model
        // load runs on a worker; the controller is kept until it is done.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !f.service->loaded.isEmpty(); }, 10000));
        settle();
        EXPECT_EQ(log.count(QStringLiteral("policy(1)")), 1);
        EXPECT_LT(log.indexOf(QStringLiteral("policy(1)")), log.indexOf(QStringLiteral("[Talvio] Initializing...")));
        EXPECT_TRUE(log.contains(QStringLiteral("sandbox.start"))) << "initialize ran without being awaited";
        EXPECT_FALSE(delegate.applicationShouldTerminateAfterLastWindowClosed());
        f.creationOrder.clear();
        log.clear();
    }
}

TEST_F(AppShellTest, ShellKeepsRunningWithoutATrayAndItsIconFollowsTheDictation)
{
    f.appSettings->setHasCompletedOnboarding(true);
    TalvioApp::Platform p;
    p.delegate = platform(true);
    int probes = 0;
    p.hasTray = [&probes] {
        ++probes;
        return false;
    };
    TalvioApp app(f, std::move(p));
    EXPECT_EQ(app.menuBarExtra().symbolName(), "mic");

    app.launch();
    app.launch(); // a second show does not repeat the line
    EXPECT_FALSE(qGuiApp->quitOnLastWindowClosed()) << "closing every window keeps the application";
    EXPECT_EQ(log.count(MenuBarExtra::noTrayLine()), 1);
    settle();
    EXPECT_TRUE(log.contains(QStringLiteral("[Talvio] Initializing..."))) << "launch sequence ran on the loop";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.service->loaded.isEmpty(); }, 10000));
    settle();

    f.service->transcribeGate.close();
    f.sandbox->onKeyDown();
    settle();
    EXPECT_EQ(app.menuBarExtra().symbolName(), "mic.fill");
    EXPECT_EQ(app.menuBarModel().statusText(), "Recording...");
    f.sandbox->onKeyUp();
    settle();
    EXPECT_EQ(app.menuBarExtra().symbolName(), "waveform");
    EXPECT_EQ(app.menuBarModel().statusText(), "Transcribing...");
    f.service->transcribeGate.open();
    settle();
    EXPECT_EQ(app.menuBarExtra().symbolName(), "mic");
    EXPECT_EQ(app.menuBarModel().lastTranscription(), "hello world");
}

TEST(MenuBarExtraTest, SymbolForTheFlags)
{
    EXPECT_EQ(MenuBarExtra::symbolFor(false, false), "mic");
    EXPECT_EQ(MenuBarExtra::symbolFor(true, false), "mic.fill");
    EXPECT_EQ(MenuBarExtra::symbolFor(false, true), "waveform");
    EXPECT_EQ(MenuBarExtra::symbolFor(true, true), "mic.fill");
}

TEST(BundleInfoTest, VersionKeys)
{
    const QVariantMap info = BundleInfo::infoDictionary();
    EXPECT_FALSE(info.value(QStringLiteral("CFBundleShortVersionString")).toString().isEmpty());
    EXPECT_FALSE(info.value(QStringLiteral("CFBundleVersion")).toString().isEmpty());
    EXPECT_EQ(BundleInfo::value(QStringLiteral("CFBundleShortVersionString")).toString(), BundleInfo::shortVersionString());
}

} // namespace
