#include "FakePermissions.h"
#include "OnboardingViewModel.h"

#include <QCoroTimer>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

namespace {
// Permissions that answer a microphone request after 10 ms, and the guide's completions.
struct Permissions {
    std::shared_ptr<FakePermissions> fake = std::make_shared<FakePermissions>();
    bool &microphone = fake->microphone;
    bool &answer = fake->answer;
    bool &trusted = fake->trusted;
    int completions = 0;

    Permissions() { fake->answerAfterMs = 10; }
    int trustChecks() const { return fake->count(QStringLiteral("trust.check")); }
    std::unique_ptr<OnboardingViewModel> make()
    {
        auto vm = std::make_unique<OnboardingViewModel>(fake);
        QObject::connect(vm.get(), &OnboardingViewModel::completed, [this] { ++completions; });
        return vm;
    }
};
} // namespace

TEST(OnboardingSteps, ContinueNeedsTheMicrophoneOnStepOne)
{
    Permissions p;
    auto vm = p.make();
    vm->appear();
    EXPECT_EQ(vm->currentStep(), 0);
    vm->getStarted();
    EXPECT_EQ(vm->currentStep(), 1);
    EXPECT_FALSE(vm->canContinue());
    vm->continueToNext();
    EXPECT_EQ(vm->currentStep(), 1);

    p.answer = false; // denied before: answers false, stays disabled
    vm->grantMicrophoneAccess();
    QTest::qWait(50);
    EXPECT_FALSE(vm->canContinue());
    p.answer = true;
    vm->grantMicrophoneAccess();
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->canContinue(); }, 2000));
    vm->continueToNext();
    EXPECT_EQ(vm->currentStep(), 2);
    EXPECT_TRUE(vm->canContinue()); // Accessibility is optional
    vm->continueToNext();
    EXPECT_EQ(vm->currentStep(), 3);
    vm->back(); // no Back on the last step
    EXPECT_EQ(vm->currentStep(), 3);
    EXPECT_EQ(p.completions, 0); // reaching the last step completes nothing
    vm->startUsing();
    EXPECT_EQ(p.completions, 1);
}

TEST(OnboardingSteps, MicrophoneAlreadyGrantedEnablesContinueAtOnce)
{
    Permissions p;
    p.microphone = true;
    auto vm = p.make();
    vm->appear();
    vm->getStarted();
    EXPECT_TRUE(vm->hasMicrophonePermission());
    EXPECT_TRUE(vm->canContinue());
}

// The sound server's first answer arrives after the guide appeared.
TEST(OnboardingSteps, MicrophoneFoundGrantedAfterAppearingEnablesContinue)
{
    Permissions p;
    auto made = p.make();
    OnboardingViewModel &vm = *made;
    vm.appear();
    vm.getStarted();
    EXPECT_FALSE(vm.canContinue());

    QSignalSpy enabled(&vm, &OnboardingViewModel::canContinueChanged);
    p.fake->setMicrophone(true);
    EXPECT_TRUE(vm.hasMicrophonePermission());
    EXPECT_TRUE(vm.canContinue());
    EXPECT_EQ(enabled.count(), 1);

    p.fake->setMicrophone(false); // the server went away: the step stays open
    EXPECT_TRUE(vm.canContinue());
}

TEST(OnboardingSteps, AccessibilityWatchRunsOnlyOnStepTwo)
{
    Permissions p;
    p.microphone = true;
    auto vm = p.make();
    vm->appear();
    vm->getStarted();
    EXPECT_FALSE(vm->isWatchingAccessibility());
    const int before = p.trustChecks();
    vm->continueToNext();
    EXPECT_EQ(p.trustChecks(), before + 1); // an immediate check on arrival
    EXPECT_TRUE(vm->isWatchingAccessibility());

    vm->back(); // leaving step 2 cancels the watch
    EXPECT_FALSE(vm->isWatchingAccessibility());
    const int afterBack = p.trustChecks();
    QTest::qWait(1200);
    EXPECT_EQ(p.trustChecks(), afterBack);

    vm->continueToNext();
    EXPECT_TRUE(vm->isWatchingAccessibility());
    p.trusted = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return vm->hasAccessibilityPermission(); }, 1600));
    EXPECT_FALSE(vm->isWatchingAccessibility()); // stops once granted
}
