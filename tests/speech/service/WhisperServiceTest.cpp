#include "FakeSpeechEngine.h"
#include "ServiceSandbox.h"
#include "WhisperService.h"
#include "WhisperServiceError.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QThreadPool>
#include <QTemporaryFile>
#include <gtest/gtest.h>
#include <future>

namespace {

const AppError kEngineError(QStringLiteral("EngineError"), QStringLiteral("invalidModel"), QStringLiteral("model.bin"),
                            QStringLiteral("The model file is damaged."));

// Records every published value of the load fields, in order.
struct FieldLog {
    explicit FieldLog(WhisperService &service)
    {
        QObject::connect(&service, &WhisperService::loadingStatusChanged, &service,
                         [this, &service] { statuses << service.loadingStatus(); });
        QObject::connect(&service, &WhisperService::loadingProgressChanged, &service,
                         [this, &service] { progress << service.loadingProgress(); });
        QObject::connect(&service, &WhisperService::isLoadingChanged, &service,
                         [this, &service] { loading << service.isLoading(); });
    }
    QStringList statuses;
    QList<double> progress;
    QList<bool> loading;
};

std::optional<AppError> load(WhisperService &service, WhisperModel model)
{
    return runTask([&service, model] { return service.loadModel(model); });
}

std::pair<std::optional<QString>, std::optional<AppError>> transcribe(WhisperService &service, const QString &path,
                                                                      TranscriptionLanguage language, bool translate)
{
    const QUrl url = QUrl::fromLocalFile(path);
    return runTaskFor<QString>(
        [&service, url, language, translate] { return service.transcribe(url, language, translate); });
}

class WhisperServiceTest : public ::testing::Test {
protected:
    ServiceSandbox sandbox;
    std::shared_ptr<FakeSpeechEngineLoader> loader = std::make_shared<FakeSpeechEngineLoader>();
    WhisperService service{loader};
};

TEST_F(WhisperServiceTest, StartsWithNoModel)
{
    EXPECT_FALSE(service.isLoading());
    EXPECT_TRUE(service.loadingModel().isEmpty());
    EXPECT_EQ(service.loadingProgress(), 0.0);
    EXPECT_EQ(service.loadingStatus(), QString());
    EXPECT_FALSE(service.isModelLoaded());
    EXPECT_FALSE(service.isStreaming());
    EXPECT_FALSE(service.currentModel());
}

TEST_F(WhisperServiceTest, CompleteLocalModelLoadsWithoutTheNetwork)
{
    // The server address points at a closed port: any request would fail.
    const QString folder = ServiceSandbox::downloadedFolder(WhisperModel::tinyEn);
    ServiceSandbox::writeModelFolder(folder);
    FieldLog log(service);

    QString modelDuringLoad;
    QObject::connect(&service, &WhisperService::loadingModelChanged, &service, [&] {
        if (service.isLoading())
            modelDuringLoad = service.loadingModel();
    });
    EXPECT_FALSE(load(service, WhisperModel::tinyEn));

    EXPECT_EQ(loader->loadedFolders(), QStringList{folder});
    EXPECT_EQ(modelDuringLoad, QStringLiteral("tiny.en"));
    EXPECT_EQ(log.statuses, (QStringList{QStringLiteral("Downloading..."), QStringLiteral("Loading model...")}));
    EXPECT_EQ(log.progress, QList<double>{1.0});
    EXPECT_EQ(log.loading, (QList<bool>{true, false}));
    EXPECT_TRUE(service.isModelLoaded());
    EXPECT_EQ(service.currentModel(), QStringLiteral("tiny.en"));
    EXPECT_EQ(service.loadingStatus(), QStringLiteral("Loading model..."));
    EXPECT_TRUE(service.loadingModel().isEmpty());
}

TEST_F(WhisperServiceTest, LoadingTheLoadedModelAgainChangesNothing)
{
    ServiceSandbox::writeModelFolder(ServiceSandbox::downloadedFolder(WhisperModel::baseEn));
    ASSERT_FALSE(load(service, WhisperModel::baseEn));
    QSignalSpy status(&service, &WhisperService::loadingStatusChanged);
    QSignalSpy loading(&service, &WhisperService::isLoadingChanged);
    QSignalSpy progress(&service, &WhisperService::loadingProgressChanged);

    // Even with the folder gone, the loaded instance is kept and nothing is fetched.
    QDir(ServiceSandbox::downloadedFolder(WhisperModel::baseEn)).removeRecursively();
    EXPECT_FALSE(load(service, WhisperModel::baseEn));

    EXPECT_EQ(loader->loads, 1);
    EXPECT_EQ(status.count() + loading.count() + progress.count(), 0);
    EXPECT_TRUE(service.isModelLoaded());
}

TEST_F(WhisperServiceTest, OfflineWithoutALocalModelFailsCleanly)
{
    const auto error = load(service, WhisperModel::smallEn);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), QStringLiteral("ModelDownloaderError"));
    EXPECT_EQ(error->caseName(), QStringLiteral("networkError"));
    EXPECT_EQ(loader->loads, 0);
    EXPECT_FALSE(service.isLoading());
    EXPECT_TRUE(service.loadingModel().isEmpty());
    EXPECT_FALSE(service.isModelLoaded());
    EXPECT_EQ(service.loadingStatus(), QStringLiteral("Downloading..."));
    EXPECT_FALSE(QFileInfo::exists(ServiceSandbox::downloadedFolder(WhisperModel::smallEn)));
}

TEST_F(WhisperServiceTest, FailedLoadPassesTheEngineErrorOnAndKeepsTheWorkingModel)
{
    ServiceSandbox::writeModelFolder(ServiceSandbox::downloadedFolder(WhisperModel::tinyEn));
    ServiceSandbox::writeModelFolder(ServiceSandbox::downloadedFolder(WhisperModel::baseEn));
    auto tinyEngine = std::make_shared<FakeSpeechEngine>(QStringLiteral("tiny"));
    tinyEngine->results = {QStringLiteral("from tiny")};
    loader->onLoad = [&](const QString &) -> std::shared_ptr<ISpeechEngine> { return tinyEngine; };
    ASSERT_FALSE(load(service, WhisperModel::tinyEn));
    QSignalSpy loaded(&service, &WhisperService::isModelLoadedChanged);

    loader->onLoad = [](const QString &) -> std::shared_ptr<ISpeechEngine> { throw kEngineError; };
    const auto error = load(service, WhisperModel::baseEn);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, kEngineError);
    EXPECT_EQ(error->description(), kEngineError.description());
    EXPECT_FALSE(service.isLoading());
    EXPECT_EQ(service.loadingStatus(), QStringLiteral("Loading model..."));
    // The model that worked keeps serving, and the failure stays readable.
    EXPECT_TRUE(service.isModelLoaded());
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_EQ(service.currentModel(), QStringLiteral("tiny.en"));
    EXPECT_EQ(service.loadError(), kEngineError.description());
    EXPECT_EQ(service.failedModel(), QStringLiteral("base.en"));
    QTemporaryFile wav;
    ASSERT_TRUE(wav.open());
    EXPECT_EQ(transcribe(service, wav.fileName(), TranscriptionLanguage::english, false).first,
              QStringLiteral("from tiny"));

    // The next attempt clears the failure as it starts; its success replaces the model.
    QStringList errorsSeen;
    QObject::connect(&service, &WhisperService::loadErrorChanged, &service,
                     [&] { errorsSeen << service.loadError(); });
    loader->onLoad = nullptr;
    EXPECT_FALSE(load(service, WhisperModel::baseEn));
    EXPECT_EQ(errorsSeen, QStringList{QString()});
    EXPECT_EQ(service.currentModel(), QStringLiteral("base.en"));
    EXPECT_TRUE(service.failedModel().isEmpty());
}

TEST_F(WhisperServiceTest, FailedFirstLoadLeavesNoModel)
{
    ServiceSandbox::writeModelFolder(ServiceSandbox::downloadedFolder(WhisperModel::tinyEn));
    loader->onLoad = [](const QString &) -> std::shared_ptr<ISpeechEngine> { throw kEngineError; };
    ASSERT_TRUE(load(service, WhisperModel::tinyEn));
    EXPECT_FALSE(service.isModelLoaded());
    EXPECT_FALSE(service.currentModel());
    EXPECT_EQ(service.failedModel(), QStringLiteral("tiny.en"));

    QTemporaryFile wav;
    ASSERT_TRUE(wav.open());
    const auto [text, failure] = transcribe(service, wav.fileName(), TranscriptionLanguage::english, false);
    ASSERT_TRUE(failure);
    EXPECT_EQ(*failure, WhisperServiceError::modelNotLoaded());

    loader->onLoad = nullptr;
    EXPECT_FALSE(load(service, WhisperModel::tinyEn));
    EXPECT_TRUE(service.isModelLoaded());
    EXPECT_TRUE(service.loadError().isEmpty());
}

TEST_F(WhisperServiceTest, OverlappingLoadsAreDecidedByTheLastToFinish)
{
    ServiceSandbox::writeModelFolder(ServiceSandbox::downloadedFolder(WhisperModel::tinyEn));
    ServiceSandbox::writeModelFolder(ServiceSandbox::downloadedFolder(WhisperModel::baseEn));
    // One worker stays blocked in the first load while the second runs.
    QThreadPool::globalInstance()->setMaxThreadCount(qMax(4, QThreadPool::globalInstance()->maxThreadCount()));
    std::promise<void> releaseTiny;
    std::shared_future<void> tinyReleased = releaseTiny.get_future().share();
    bool released = false;
    auto release = qScopeGuard([&] {
        if (!released)
            releaseTiny.set_value();
        QThreadPool::globalInstance()->waitForDone();
    });
    auto tinyEngine = std::make_shared<FakeSpeechEngine>(QStringLiteral("tiny"));
    tinyEngine->results = {QStringLiteral("from tiny")};
    auto baseEngine = std::make_shared<FakeSpeechEngine>(QStringLiteral("base"));
    baseEngine->results = {QStringLiteral("from base")};
    loader->onLoad = [&](const QString &folder) -> std::shared_ptr<ISpeechEngine> {
        if (folder.endsWith(QStringLiteral("tiny.en"))) {
            tinyReleased.wait();
            return tinyEngine;
        }
        return baseEngine;
    };

    bool tinyDone = false;
    std::optional<AppError> tinyError;
    auto first = [](WhisperService *s, bool *done, std::optional<AppError> *err) -> QCoro::Task<void> {
        try {
            auto t = s->loadModel(WhisperModel::tinyEn);
            co_await t;
        } catch (...) {
            *err = AppError::fromCurrentException();
        }
        *done = true;
    };
    first(&service, &tinyDone, &tinyError);
    ASSERT_TRUE(QTest::qWaitFor([&] { return loader->loads == 1; }, 10000));

    // The second load finishes first: it clears the load fields and installs base.en.
    EXPECT_FALSE(load(service, WhisperModel::baseEn));
    EXPECT_FALSE(service.isLoading());
    EXPECT_EQ(service.currentModel(), QStringLiteral("base.en"));
    QTemporaryFile wav;
    ASSERT_TRUE(wav.open());
    EXPECT_EQ(transcribe(service, wav.fileName(), TranscriptionLanguage::english, false).first,
              QStringLiteral("from base"));

    // The first finishes last and decides.
    releaseTiny.set_value();
    released = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return tinyDone; }, 10000));
    EXPECT_FALSE(tinyError);
    EXPECT_EQ(service.currentModel(), QStringLiteral("tiny.en"));
    EXPECT_EQ(transcribe(service, wav.fileName(), TranscriptionLanguage::english, false).first,
              QStringLiteral("from tiny"));
}

class TranscribeTest : public WhisperServiceTest {
protected:
    void SetUp() override
    {
        ServiceSandbox::writeModelFolder(ServiceSandbox::downloadedFolder(WhisperModel::tiny));
        loader->onLoad = [this](const QString &) -> std::shared_ptr<ISpeechEngine> { return engine; };
        ASSERT_FALSE(load(service, WhisperModel::tiny));
        ASSERT_TRUE(wav.open());
    }
    std::shared_ptr<FakeSpeechEngine> engine = std::make_shared<FakeSpeechEngine>();
    QTemporaryFile wav;
};

TEST_F(WhisperServiceTest, TranscribeWithoutAModelFailsBeforeLookingAtTheFile)
{
    const auto [text, error] = transcribe(service, QStringLiteral("/nonexistent/recording.wav"),
                                          TranscriptionLanguage::english, false);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, WhisperServiceError::modelNotLoaded());
    EXPECT_EQ(error->description(), QStringLiteral("Whisper model not loaded. Please wait for initialization."));
}

TEST_F(TranscribeTest, MissingFileIsReported)
{
    const auto [text, error] = transcribe(service, wav.fileName() + QStringLiteral(".gone"),
                                          TranscriptionLanguage::english, false);
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, WhisperServiceError::audioFileNotFound());
    EXPECT_EQ(error->description(), QStringLiteral("Audio file not found."));
    EXPECT_TRUE(engine->calls.isEmpty());
}

// Results that begin with their own space still meet with exactly one space.
TEST_F(TranscribeTest, ResultsAreJoinedWithExactlyOneSpace)
{
    const struct {
        QStringList results;
        QString text;
    } cases[] = {
        {{}, QString()},
        {{QStringLiteral("Hello world.")}, QStringLiteral("Hello world.")},
        {{QStringLiteral(" one"), QStringLiteral(" two")}, QStringLiteral("one two")},
        {{QStringLiteral(" watch a film."), QStringLiteral(" Please schedule")},
         QStringLiteral("watch a film. Please schedule")},
        {{QStringLiteral("a\n"), QStringLiteral("b"), QStringLiteral("\tc \n")}, QStringLiteral("a b c")},
        {{QStringLiteral("inner  spaces stay")}, QStringLiteral("inner  spaces stay")},
        {{QStringLiteral(" one"), QStringLiteral("  "), QStringLiteral(" two")}, QStringLiteral("one two")},
        {{QString(), QString()}, QString()},
    };
    for (const auto &c : cases) {
        engine->results = c.results;
        const auto [text, error] = transcribe(service, wav.fileName(), TranscriptionLanguage::english, false);
        EXPECT_FALSE(error);
        EXPECT_EQ(text, c.text) << c.results.join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(TranscribeTest, LanguageAndTaskReachTheEngine)
{
    transcribe(service, wav.fileName(), TranscriptionLanguage::Auto, true);
    transcribe(service, wav.fileName(), TranscriptionLanguage::german, false);
    ASSERT_EQ(engine->calls.size(), 2);
    EXPECT_EQ(engine->calls[0].path, wav.fileName());
    EXPECT_EQ(engine->calls[0].language, std::nullopt);
    EXPECT_TRUE(engine->calls[0].translate);
    EXPECT_EQ(engine->calls[1].language, QStringLiteral("de"));
    EXPECT_FALSE(engine->calls[1].translate);
}

TEST_F(TranscribeTest, EngineFailureBecomesTranscriptionFailedAndKeepsTheModel)
{
    engine->error = AppError(QStringLiteral("EngineError"), QStringLiteral("badAudio"), std::nullopt,
                             QStringLiteral("The recording is not a WAV file."));
    const auto [text, error] = transcribe(service, wav.fileName(), TranscriptionLanguage::english, false);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain(), QStringLiteral("WhisperServiceError"));
    EXPECT_EQ(error->caseName(), QStringLiteral("transcriptionFailed"));
    EXPECT_EQ(error->text(), QStringLiteral("transcriptionFailed(badAudio)"));
    EXPECT_EQ(error->description(), QStringLiteral("Transcription failed: The recording is not a WAV file."));
    EXPECT_TRUE(service.isModelLoaded());
}

TEST_F(WhisperServiceTest, StreamingWithoutModelFails)
{
    const auto error = runTask([this] {
        return service.startStreaming(TranscriptionLanguage::english, false, [](const QString &, const QString &) {},
                                      nullptr);
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, WhisperServiceError::modelNotLoaded());
    EXPECT_FALSE(service.isStreaming());
    EXPECT_FALSE(runTask([this] { return service.stopStreaming(); }));
}

} // namespace
