#include "AppState.h"
#include "DiagnosticsCapture.h"
#include "FakeComponentFactory.h"
#include "FakeModelCache.h"
#include "FakePermissions.h"
#include "OnboardingWindowController.h"
#include "SettingsViewModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {

struct Fixture : ::testing::Test {
    DiagnosticsCapture diag;
    FakeComponentFactory f;
    AppState app{f};
    std::shared_ptr<FakeModelCache> cache = std::make_shared<FakeModelCache>();
    QSet<QString> &onDisk = cache->onDisk;
    std::optional<AppError> &deleteFailure = cache->deleteFailure;
    std::shared_ptr<FakePermissions> fakePermissions = std::make_shared<FakePermissions>();
    bool &trusted = fakePermissions->trusted;
    QVariantMap info{{"CFBundleShortVersionString", "1.2.0"}, {"CFBundleVersion", "42"}};

    SettingsServices services()
    {
        SettingsServices s;
        s.models = cache;
        s.infoDictionary = info;
        return s;
    }
    std::unique_ptr<SettingsViewModel> make()
    {
        return std::make_unique<SettingsViewModel>(app, services(), fakePermissions);
    }

    // The rows of a list, each by role name.
    static QList<QVariantMap> rows(const ModelRowList *list)
    {
        QList<QVariantMap> all;
        for (int i = 0; i < list->rowCount(); ++i)
            all << list->get(i);
        return all;
    }
    static QVariantMap row(const SettingsViewModel &vm, const QString &raw)
    {
        for (const QVariantMap &r : rows(vm.englishModelRows()) + rows(vm.multilingualModelRows())) {
            if (r.value("rawValue") == raw)
                return r;
        }
        return {};
    }
    int retries() const { return diag.lines().count("[Talvio] Retrying keyboard monitoring (accessibility upgrade)..."); }
};

} // namespace

TEST_F(Fixture, ModelRowsFollowCacheLoadingAndSelection)
{
    struct Case {
        bool cached;
        bool loading;     // the service is loading
        bool loadingThis; // ... this row's model
        bool selected;
        bool showsDelete;
        bool showsProgress;
    };
    const Case cases[] = {
        {false, false, false, false, false, false}, {true, false, false, false, true, false},
        {true, true, true, false, false, true},     {true, true, false, false, true, false},
        {false, true, true, true, false, true},     {true, false, false, true, true, false},
        // The loading model names this row but nothing is loading: still no Delete, no progress.
        {true, false, true, false, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.cached << c.loading << c.loadingThis << c.selected);
        onDisk = c.cached ? QSet<QString>{"small.en", "tiny"} : QSet<QString>{};
        f.appSettings->setWhisperModel(c.selected ? WhisperModel::smallEn : WhisperModel::medium);
        auto vm = make();
        vm->modelTabShown();
        f.service->setLoadingState(c.loading, c.loadingThis ? QVariant("small.en") : QVariant("tiny"), 0.5, "Downloading");
        const QVariantMap r = row(*vm, "small.en");
        EXPECT_EQ(r.value("isSelected").toBool(), c.selected);
        EXPECT_EQ(r.value("showsDelete").toBool(), c.showsDelete);
        EXPECT_EQ(r.value("showsProgress").toBool(), c.showsProgress);
        if (c.showsProgress) {
            EXPECT_EQ(r.value("progressText").toString(), "Downloading 50%");
        }
    }
}

TEST_F(Fixture, RowsComeInCatalogOrderSplitByEnglishOnly)
{
    auto vm = make();
    QStringList english, multi;
    for (const QVariantMap &r : rows(vm->englishModelRows()))
        english << r.value("rawValue").toString();
    for (const QVariantMap &r : rows(vm->multilingualModelRows()))
        multi << r.value("rawValue").toString();
    EXPECT_EQ(english, (QStringList{"tiny.en", "base.en", "small.en"}));
    EXPECT_EQ(multi, (QStringList{"tiny", "base", "small", "medium", "large-v2", "large-v3", "large-v3_turbo"}));
}

TEST_F(Fixture, ProgressTextTruncatesTowardZero)
{
    auto vm = make();
    QSignalSpy spy(vm.get(), &SettingsViewModel::modelRowsChanged);
    f.service->setLoadingState(true, QVariant("base"), 0.999, "Loading");
    EXPECT_GE(spy.count(), 1);
    EXPECT_EQ(row(*vm, "base").value("progressText").toString(), "Loading 99%");
}

TEST_F(Fixture, AFailedModelRowSaysWhyOffersRetryAndTheModelInUseSaysSo)
{
    f.appSettings->setWhisperModel(WhisperModel::base);
    auto vm = make();
    vm->modelTabShown();
    QSignalSpy spy(vm.get(), &SettingsViewModel::modelRowsChanged);
    f.service->setModelLoaded(true, "tiny.en");
    f.service->setLoadError("The model could not be downloaded: offline.", "base");
    EXPECT_GE(spy.count(), 1);

    const QVariantMap failed = row(*vm, "base");
    EXPECT_TRUE(failed.value("showsRetry").toBool());
    EXPECT_EQ(failed.value("errorText").toString(), "Could not be loaded: The model could not be downloaded: offline.");
    EXPECT_EQ(row(*vm, "tiny.en").value("inUseText").toString(), "In use until the selected model is ready");
    EXPECT_FALSE(row(*vm, "tiny.en").value("showsRetry").toBool());
    EXPECT_EQ(row(*vm, "base").value("inUseText").toString(), "");

    // Retry is the row's selection again: the selected model is reloaded.
    f.log.clear();
    vm->selectModel("base");
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.log.contains("service.load(base)"); }, 5000));
    // While it downloads, the row shows progress instead of the failure.
    EXPECT_FALSE(row(*vm, "base").value("showsRetry").toBool());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.service->isLoading(); }, 5000));
    EXPECT_EQ(row(*vm, "tiny.en").value("inUseText").toString(), "");
}

TEST_F(Fixture, CachedModelsRefreshOnlyWhenTheTabIsShown)
{
    auto vm = make();
    onDisk = {"base"};
    EXPECT_FALSE(row(*vm, "base").value("showsDelete").toBool());
    vm->modelTabShown();
    EXPECT_TRUE(row(*vm, "base").value("showsDelete").toBool());
}

TEST_F(Fixture, SelectingAModelStoresItAndReloadsEveryTime)
{
    auto vm = make();
    vm->selectModel("tiny.en");
    vm->selectModel("tiny.en");
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.service->loaded.size() == 2; }, 3000));
    EXPECT_EQ(f.appSettings->whisperModel(), WhisperModel::tinyEn);
    EXPECT_EQ(vm->selectedModelRawValue(), "tiny.en");
    EXPECT_EQ(f.log.count("service.load(tiny.en)"), 2);
}

TEST_F(Fixture, DeleteSuccessRefreshesAndFailureKeepsTheButton)
{
    onDisk = {"base", "tiny"};
    auto vm = make();
    vm->modelTabShown();
    vm->deleteModel("tiny");
    EXPECT_FALSE(row(*vm, "tiny").value("showsDelete").toBool());

    deleteFailure = AppError("WhisperServiceError", "deleteFailed", QString("busy"), "The model files could not be removed.");
    vm->deleteModel("base");
    EXPECT_EQ(diag.lines().last(), "[Talvio] Failed to delete model cache: The model files could not be removed.");
    EXPECT_TRUE(row(*vm, "base").value("showsDelete").toBool());
}

TEST_F(Fixture, VersionLineWithMissingKeys)
{
    struct Case {
        QVariantMap info;
        const char *line;
    };
    const Case cases[] = {
        {{{"CFBundleShortVersionString", "1.2.0"}, {"CFBundleVersion", "42"}}, "Wispel 1.2.0 (42)"},
        {{{"CFBundleShortVersionString", "1.2.0"}}, "Wispel 1.2.0 (?)"},
        {{{"CFBundleVersion", 42}}, "Wispel ? (?)"}, // not a string
        {{}, "Wispel ? (?)"},
    };
    for (const Case &c : cases) {
        info = c.info;
        EXPECT_EQ(make()->versionLine(), c.line);
    }
}

TEST_F(Fixture, UpdateButtonFollowsCanCheck)
{
    auto vm = make();
    QSignalSpy spy(vm.get(), &SettingsViewModel::canCheckForUpdatesChanged);
    EXPECT_TRUE(vm->canCheckForUpdates());
    f.updates->setCanCheck(false);
    EXPECT_FALSE(vm->canCheckForUpdates());
    EXPECT_EQ(spy.count(), 1);
    vm->checkForUpdates();
    EXPECT_TRUE(f.log.contains("updates.check"));
}

TEST_F(Fixture, AccessibilityPollRetriesOnceWhenGranted)
{
    auto vm = make();
    vm->accessibilityTabShown();
    EXPECT_TRUE(vm->isAccessibilityPolling());
    EXPECT_FALSE(vm->hasAccessibilityPermission());
    trusted = true;
    f.trust->trusted = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->hasAccessibilityPermission(); }, 3500));
    QTest::qWait(2300); // another poll with no change
    EXPECT_EQ(retries(), 1);
    vm->accessibilityTabHidden();
    EXPECT_FALSE(vm->isAccessibilityPolling());
}

TEST_F(Fixture, CheckAgainWhileUntrustedCallsNothing)
{
    auto vm = make();
    vm->checkAgain();
    EXPECT_FALSE(vm->hasAccessibilityPermission());
    EXPECT_EQ(retries(), 0);
    trusted = true;
    vm->checkAgain();
    EXPECT_TRUE(vm->hasAccessibilityPermission());
    EXPECT_EQ(retries(), 1);
}

TEST_F(Fixture, ShowSetupGuideTwiceKeepsOnlyTheSecondController)
{
    auto vm = make();
    vm->showSetupGuide();
    QPointer<OnboardingWindowController> first = vm->onboardingController();
    vm->showSetupGuide();
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(vm->onboardingController(), nullptr);
    EXPECT_TRUE(vm->onboardingController()->window()->isVisible());
}

TEST_F(Fixture, GuideOpenedFromSettingsOutlivesTheSettingsWindow)
{
    app.settings()->setHasCompletedOnboarding(false);
    auto vm = make();
    vm->showSetupGuide();
    QPointer<OnboardingWindowController> controller = vm->onboardingController();
    QPointer<QQuickView> guide = controller->window();
    vm.reset();
    QCoreApplication::processEvents();
    ASSERT_FALSE(controller.isNull());
    ASSERT_FALSE(guide.isNull());
    EXPECT_TRUE(guide->isVisible());

    guide->close();
    EXPECT_TRUE(app.settings()->hasCompletedOnboarding()) << "closing the guide still completes it";
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.isNull() && guide.isNull(); }, 2000));
}

TEST_F(Fixture, TheUinputRuleCommandIsOfferedOnlyWhereNothingTypesAndCopiedAsShown)
{
    fakePermissions->delivery = "Typed through your compositor's virtual keyboard";
    auto working = make();
    EXPECT_EQ(working->deliveryTitle(), "Typed through your compositor's virtual keyboard");
    EXPECT_TRUE(working->uinputRuleCommand().isEmpty());

    fakePermissions->delivery = "Clipboard only";
    fakePermissions->deliveryHelp = "Nothing in this session lets Wispel type.";
    fakePermissions->ruleCommand = "echo 'rule' | sudo tee /etc/udev/rules.d/70-wispel-uinput.rules";
    auto none = make();
    EXPECT_EQ(none->deliveryAdvice(), "Nothing in this session lets Wispel type.");
    QGuiApplication::clipboard()->setText("the user's text");
    none->copyUinputRuleCommand();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), fakePermissions->ruleCommand);

    // A window already open follows a change of path (a portal session the
    // desktop ended): the bindings hear deliveryChanged.
    QSignalSpy changed(working.get(), &SettingsViewModel::deliveryChanged);
    emit fakePermissions->deliveryChanged();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(working->property("deliveryTitle").toString(), "Clipboard only");
    EXPECT_EQ(working->property("uinputRuleCommand").toString(), fakePermissions->ruleCommand);
}
