#include "DesktopSession.h"
#include "FakeAppState.h"
#include "FakeHub.h"
#include "MenuBarModel.h"
#include "ServiceSandbox.h"
#include "StatusLine.h"
#include "WhisperEngineLoader.h"
#include "WhisperService.h"

#include <gtest/gtest.h>

// The menu over the real speech service, not a fake of it: while tiny.en
// downloads from the loopback hub and loads in the real engine, the menu's
// status line shows every step of the service's own loading state and ends
// at "Ready". A renamed or unannounced value of the service fails here.
TEST(MenuOverTheRealService, LoadingTextFollowsARealLoad)
{
    const QString source = DesktopSession::modelCache() + QStringLiteral("/tiny.en");
    ASSERT_TRUE(QFile::exists(source + QStringLiteral("/.complete"))) << "run scripts/fetch-models";
    ServiceSandbox sandbox;
    FakeHub hub(QStringLiteral("Systran/faster-whisper-tiny.en"));
    hub.serveFolder(source);
    WhisperService service(std::make_shared<WhisperEngineLoader>());
    FakeAppState state(&service);
    MenuBarModel menu(&state, nullptr);
    EXPECT_EQ(menu.statusText(), "Initializing...");

    // Connected after the menu's own connections, so each check sees the
    // menu as it stands once it has heard of the change.
    QStringList shown;
    int loadingChecks = 0;
    auto check = [&] {
        if (service.isLoading()) {
            ++loadingChecks;
            EXPECT_EQ(menu.statusText(), StatusLine::loadingText(service.loadingStatus(), service.loadingProgress()))
                << "status " << service.loadingStatus().toStdString() << " at " << service.loadingProgress();
        }
        if (shown.isEmpty() || shown.last() != menu.statusText())
            shown << menu.statusText();
    };
    for (auto changed : {&ITranscriptionService::isLoadingChanged, &ITranscriptionService::loadingStatusChanged,
                         &ITranscriptionService::loadingProgressChanged, &ITranscriptionService::isModelLoadedChanged})
        QObject::connect(&service, changed, &menu, check);

    const auto loadError = runTask([&] { return service.loadModel(WhisperModel::tinyEn); }, 300000);
    ASSERT_FALSE(loadError) << loadError->text().toStdString();
    EXPECT_GT(loadingChecks, 0);
    EXPECT_EQ(menu.statusText(), "Ready");
    const QString steps = shown.join(QStringLiteral(" | "));
    auto showed = [&](const QString &prefix) {
        return std::any_of(shown.begin(), shown.end(), [&](const QString &text) {
            return text.startsWith(prefix) && text.endsWith(QLatin1Char('%'));
        });
    };
    EXPECT_TRUE(showed(QStringLiteral("Downloading model... "))) << steps.toStdString();
    EXPECT_TRUE(showed(QStringLiteral("Loading model... "))) << steps.toStdString();
    EXPECT_EQ(shown.last(), "Ready") << steps.toStdString();
}
