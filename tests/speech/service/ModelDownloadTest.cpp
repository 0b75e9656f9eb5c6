#include "FakeSpeechEngine.h"
#include "FakeHub.h"
#include "ModelDownloader.h"
#include "ServiceSandbox.h"
#include "SpeechEngineError.h"
#include "TransportPolicy.h"
#include "WhisperService.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class ModelDownloadTest : public ::testing::Test {
protected:
    std::optional<AppError> load(WhisperModel model)
    {
        return runTask([this, model] { return service.loadModel(model); });
    }
    QString target() const { return ServiceSandbox::downloadedFolder(WhisperModel::tinyEn); }
    QString staging() const
    {
        return QFileInfo(target()).path() + QStringLiteral("/.openai_whisper-tiny.en.download");
    }
    void expectCompleteModel()
    {
        EXPECT_EQ(readFile(target() + QStringLiteral("/model.bin")), hub.weights);
        EXPECT_EQ(readFile(target() + QStringLiteral("/config.json")), hub.config);
        EXPECT_EQ(readFile(target() + QStringLiteral("/vocabulary.txt")), hub.vocabulary);
        EXPECT_FALSE(QFileInfo::exists(target() + QStringLiteral("/tokenizer.json")));
        EXPECT_FALSE(QFileInfo::exists(staging()));
    }

    ServiceSandbox sandbox;
    FakeHub hub{QStringLiteral("Systran/faster-whisper-tiny.en")};
    std::shared_ptr<FakeSpeechEngineLoader> loader = std::make_shared<FakeSpeechEngineLoader>();
    WhisperService service{loader};
};

TEST_F(ModelDownloadTest, FirstLoadDownloadsWithRisingProgressThenLoads)
{
    hub.serveModel();
    hub.storageAnswer = [](Response &r) {
        r.chunkBytes = 64 * 1024;
        r.chunkIntervalMs = 2;
    };
    QStringList statuses;
    QList<double> progress;
    QObject::connect(&service, &WhisperService::loadingStatusChanged, &service,
                     [&] { statuses << service.loadingStatus(); });
    QObject::connect(&service, &WhisperService::loadingProgressChanged, &service,
                     [&] { progress << service.loadingProgress(); });

    EXPECT_FALSE(load(WhisperModel::tinyEn));

    expectCompleteModel();
    EXPECT_EQ(loader->loadedFolders(), QStringList{target()});
    EXPECT_EQ(statuses, (QStringList{QStringLiteral("Downloading..."), QStringLiteral("Downloading model..."),
                                     QStringLiteral("Loading model...")}));
    ASSERT_GE(progress.size(), 4) << "several reports while the weights arrive";
    for (qsizetype i = 1; i < progress.size(); ++i)
        EXPECT_GT(progress[i], progress[i - 1]);
    EXPECT_GT(progress.first(), 0.0);
    EXPECT_EQ(progress.last(), 1.0);
    EXPECT_TRUE(service.isModelLoaded());
    EXPECT_FALSE(service.isLoading());
    EXPECT_TRUE(service.loadingModel().isEmpty());

    // The same model again touches nothing, the network included.
    hub.server.clearLog();
    EXPECT_FALSE(load(WhisperModel::tinyEn));
    EXPECT_TRUE(hub.server.requests().isEmpty());
}

TEST_F(ModelDownloadTest, InterruptedFileResumesWhereItStopped)
{
    hub.serveModel();
    const qint64 cut = 250 * 1024;
    hub.storageAnswer = [cut](Response &r) { r.cutAfter = cut; };

    const auto first = load(WhisperModel::tinyEn);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->caseName(), QStringLiteral("networkError"));
    EXPECT_FALSE(QFileInfo::exists(target()));
    EXPECT_EQ(QFileInfo(staging() + QStringLiteral("/model.bin.part")).size(), cut);

    hub.storageAnswer = nullptr;
    EXPECT_FALSE(load(WhisperModel::tinyEn));
    // Qt may send the first GET once more by itself when its connection
    // closes early (and the hub cuts that one too); the resume is the last.
    const auto gets = hub.gets(FakeHub::storagePath(QStringLiteral("model.bin")));
    ASSERT_GE(gets.size(), 2);
    EXPECT_EQ(gets.last().header("Range"), QByteArray("bytes=") + QByteArray::number(cut) + '-');
    expectCompleteModel();
    EXPECT_TRUE(service.isModelLoaded());
}

TEST_F(ModelDownloadTest, ServerThatIgnoresTheRangeStartsTheFileOver)
{
    hub.serveModel();
    hub.storageAnswer = [](Response &r) { r.cutAfter = 100 * 1024; };
    ASSERT_TRUE(load(WhisperModel::tinyEn));
    hub.storageAnswer = [](Response &r) { r.ranges = false; };
    EXPECT_FALSE(load(WhisperModel::tinyEn));
    expectCompleteModel();
}

TEST_F(ModelDownloadTest, DamagedFilesLeaveNoModelFolder)
{
    const struct {
        const char *name;
        std::optional<qint64> linkedSize;
        std::optional<QByteArray> linkedSha;
        QString caseName;
    } cases[] = {
        {"wrong checksum", std::nullopt, QByteArray(64, 'a'), QStringLiteral("checksumMismatch")},
        {"wrong size", 600 * 1024 + 10, std::nullopt, QStringLiteral("sizeMismatch")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        hub.serveModel();
        hub.serveLarge(QStringLiteral("model.bin"), hub.weights, c.linkedSize, c.linkedSha);
        const auto error = load(WhisperModel::tinyEn);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), QStringLiteral("ModelDownloaderError"));
        EXPECT_EQ(error->caseName(), c.caseName);
        EXPECT_EQ(error->payload(), QStringLiteral("model.bin"));
        EXPECT_FALSE(QFileInfo::exists(target()));
        EXPECT_FALSE(WhisperService::isModelCached(WhisperModel::tinyEn));
        EXPECT_FALSE(QFileInfo::exists(staging() + QStringLiteral("/model.bin.part")));
        EXPECT_FALSE(service.isModelLoaded());
    }
}

// A model folder damaged on disk after its download (here: cut weights) fails
// to load; the next load fetches only what differs from the server's files.
TEST_F(ModelDownloadTest, ModelDamagedOnDiskIsRepairedByTheNextLoad)
{
    QDir().mkpath(target());
    ServiceSandbox::write(target() + QStringLiteral("/model.bin"), hub.weights.left(1000));
    ServiceSandbox::write(target() + QStringLiteral("/config.json"), hub.config);
    ServiceSandbox::write(target() + QStringLiteral("/vocabulary.txt"), hub.vocabulary);
    loader->onLoad = [this](const QString &folder) -> std::shared_ptr<ISpeechEngine> {
        if (readFile(folder + QStringLiteral("/model.bin")) != hub.weights)
            throw SpeechEngineError(SpeechEngineError::Kind::badFormat, QStringLiteral("model.bin is cut short"));
        return std::make_shared<FakeSpeechEngine>(folder);
    };

    const auto error = load(WhisperModel::tinyEn);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->caseName(), QStringLiteral("badFormat"));
    EXPECT_FALSE(service.isModelLoaded());
    EXPECT_FALSE(WhisperService::isModelCached(WhisperModel::tinyEn)) << "no longer offered as a usable model";

    hub.serveModel();
    EXPECT_FALSE(load(WhisperModel::tinyEn));
    expectCompleteModel();
    EXPECT_TRUE(service.isModelLoaded());
    EXPECT_EQ(hub.gets(FakeHub::storagePath(QStringLiteral("model.bin"))).size(), 1);
    EXPECT_TRUE(hub.gets(hub.resolvePath(QStringLiteral("config.json"))).isEmpty()) << "intact files are kept";

    // Other load failures leave the folder alone.
    loader->onLoad = [](const QString &) -> std::shared_ptr<ISpeechEngine> {
        throw SpeechEngineError(SpeechEngineError::Kind::unsupportedModel, QString());
    };
    WhisperService other{loader};
    EXPECT_TRUE(runTask([&] { return other.loadModel(WhisperModel::tinyEn); }));
    EXPECT_TRUE(WhisperService::isModelCached(WhisperModel::tinyEn));
}

TEST_F(ModelDownloadTest, ServerFailuresAreReportedByKind)
{
    const struct {
        int status;
        QString caseName;
        QString payload;
    } cases[] = {
        {404, QStringLiteral("notFound"), QStringLiteral("Systran/faster-whisper-tiny.en/model.bin")},
        {500, QStringLiteral("serverError"), QStringLiteral("500")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        const int status = c.status;
        hub.server.route(hub.resolvePath(QStringLiteral("model.bin")),
                         [status](const LoopbackHttpServer::Request &) { return Response::text(status, "no"); });
        const auto error = load(WhisperModel::tinyEn);
        ASSERT_TRUE(error);
        EXPECT_EQ(error->caseName(), c.caseName);
        EXPECT_EQ(error->payload(), c.payload);
        EXPECT_FALSE(QFileInfo::exists(target()));
        EXPECT_FALSE(QFileInfo::exists(staging())) << "an empty staging folder is not left behind";
    }
}

TEST_F(ModelDownloadTest, FailedDownloadAfterALoadedModelKeepsIt)
{
    ServiceSandbox::writeModelFolder(ServiceSandbox::downloadedFolder(WhisperModel::baseEn));
    ASSERT_FALSE(load(WhisperModel::baseEn));
    ASSERT_TRUE(service.isModelLoaded());

    const auto error = load(WhisperModel::tinyEn); // nothing served: 404
    ASSERT_TRUE(error);
    EXPECT_EQ(error->caseName(), QStringLiteral("notFound"));
    EXPECT_TRUE(service.isModelLoaded());
    EXPECT_EQ(service.currentModel(), QStringLiteral("base.en"));
    EXPECT_EQ(service.loadError(), error->description());
    EXPECT_EQ(service.failedModel(), QStringLiteral("tiny.en"));
    // The other model's folder is untouched.
    EXPECT_TRUE(WhisperService::isModelCached(WhisperModel::baseEn));
}

TEST_F(ModelDownloadTest, MirrorDyingMidSwitchKeepsTheWorkingModelUntilTheNewOneIsReady)
{
    ServiceSandbox::writeModelFolder(ServiceSandbox::downloadedFolder(WhisperModel::baseEn));
    auto baseEngine = std::make_shared<FakeSpeechEngine>(QStringLiteral("base"));
    baseEngine->results = {QStringLiteral("from base.en")};
    auto tinyEngine = std::make_shared<FakeSpeechEngine>(QStringLiteral("tiny"));
    tinyEngine->results = {QStringLiteral("from tiny.en")};
    loader->onLoad = [&](const QString &folder) -> std::shared_ptr<ISpeechEngine> {
        if (folder.endsWith(QStringLiteral("tiny.en")))
            return tinyEngine;
        return baseEngine;
    };
    ASSERT_FALSE(load(WhisperModel::baseEn));
    QTemporaryFile wav;
    ASSERT_TRUE(wav.open());
    const QUrl recording = QUrl::fromLocalFile(wav.fileName());
    auto transcribeNow = [&] {
        return runTaskFor<QString>(
            [&] { return service.transcribe(recording, TranscriptionLanguage::english, false); });
    };

    // The mirror holds the weights a quarter of the way in, then goes away.
    hub.serveModel();
    const qint64 quarter = hub.weights.size() / 4;
    hub.storageAnswer = [quarter](Response &r) { r.stallAfter = quarter; };
    std::optional<AppError> switchError;
    bool switchDone = false;
    [](WhisperService *s, bool *done, std::optional<AppError> *err) -> QCoro::Task<void> {
        try {
            auto loading = s->loadModel(WhisperModel::tinyEn);
            co_await loading;
        } catch (...) {
            *err = AppError::fromCurrentException();
        }
        *done = true;
    }(&service, &switchDone, &switchError);
    // A quarter has arrived (reports are thinned to thousandths).
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return hub.server.stalledCount() == 1 && service.loadingProgress() >= 0.24; }, 30000));
    EXPECT_TRUE(service.isLoading());
    // While the new model downloads, the old one answers.
    EXPECT_EQ(transcribeNow().first, QStringLiteral("from base.en"));

    const quint16 port = hub.server.port();
    hub.server.stop();
    ASSERT_TRUE(QTest::qWaitFor([&] { return switchDone; }, 30000));
    ASSERT_TRUE(switchError);
    EXPECT_EQ(switchError->caseName(), QStringLiteral("networkError"));
    EXPECT_FALSE(service.isLoading());
    EXPECT_NEAR(service.loadingProgress(), 0.25, 0.05);
    EXPECT_EQ(service.currentModel(), QStringLiteral("base.en"));
    EXPECT_EQ(service.failedModel(), QStringLiteral("tiny.en"));
    EXPECT_EQ(service.loadError(), switchError->description());
    EXPECT_EQ(transcribeNow().first, QStringLiteral("from base.en"));

    // Asked again while the mirror is still away: the same, nothing lost.
    const auto whileAway = load(WhisperModel::tinyEn);
    ASSERT_TRUE(whileAway);
    EXPECT_EQ(whileAway->caseName(), QStringLiteral("networkError"));
    EXPECT_EQ(service.currentModel(), QStringLiteral("base.en"));
    const qint64 kept = QFileInfo(staging() + QStringLiteral("/model.bin.part")).size();
    EXPECT_GT(kept, quarter * 9 / 10);
    EXPECT_LE(kept, quarter);

    // The mirror is back: the download resumes where it stopped and the new model takes over.
    ASSERT_TRUE(hub.server.start(port));
    hub.storageAnswer = nullptr;
    hub.server.clearLog();
    EXPECT_FALSE(load(WhisperModel::tinyEn));
    const auto gets = hub.gets(FakeHub::storagePath(QStringLiteral("model.bin")));
    ASSERT_EQ(gets.size(), 1);
    EXPECT_EQ(gets[0].header("Range"), QByteArray("bytes=") + QByteArray::number(kept) + '-');
    expectCompleteModel();
    EXPECT_EQ(service.currentModel(), QStringLiteral("tiny.en"));
    EXPECT_TRUE(service.loadError().isEmpty());
    EXPECT_EQ(transcribeNow().first, QStringLiteral("from tiny.en"));
}

TEST_F(ModelDownloadTest, RenamedRepositoryIsFollowed)
{
    // Every path of the old name answers with a relative redirect to the new one.
    FakeHub renamed(QStringLiteral("new-owner/faster-whisper-tiny.en"));
    renamed.server.setFallback([](const LoopbackHttpServer::Request &) { return Response::text(404, "none"); });
    qputenv("HF_ENDPOINT", hub.server.url(QString()).toString().toUtf8());
    const QByteArray newBase = renamed.server.url(QStringLiteral("/new-owner/faster-whisper-tiny.en/resolve/main/"))
                                   .toString()
                                   .toUtf8();
    renamed.serveSmall(QStringLiteral("model.bin"), hub.weights);
    renamed.serveSmall(QStringLiteral("config.json"), hub.config);
    renamed.serveSmall(QStringLiteral("vocabulary.txt"), hub.vocabulary);
    hub.server.setFallback([newBase](const LoopbackHttpServer::Request &request) {
        const QString file = request.path.section(QLatin1Char('/'), -1);
        return Response::redirect(newBase + file.toUtf8(), 307);
    });

    EXPECT_FALSE(load(WhisperModel::tinyEn));
    expectCompleteModel();
}

TEST_F(ModelDownloadTest, PlainHttpIsRefusedExceptForLoopback)
{
    const struct {
        QString url;
        bool allowed;
    } cases[] = {
        {QStringLiteral("https://huggingface.co/x"), true},
        {QStringLiteral("http://127.0.0.1:8080/x"), true},
        {QStringLiteral("http://[::1]:8080/x"), true},
        {QStringLiteral("http://localhost/x"), true},
        {QStringLiteral("http://huggingface.co/x"), false},
        {QStringLiteral("http://10.0.0.1/x"), false},
        {QStringLiteral("ftp://127.0.0.1/x"), false},
        {QStringLiteral("file:///etc/passwd"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ModelDownloader::isAllowedUrl(QUrl(c.url)), c.allowed) << c.url.toStdString();

    // Redirects: never from HTTPS down to plain HTTP, not even to this machine.
    const struct {
        QString from;
        QString to;
        bool allowed;
    } redirects[] = {
        {QStringLiteral("https://huggingface.co/x"), QStringLiteral("https://cdn.example.com/x"), true},
        {QStringLiteral("http://127.0.0.1:8080/x"), QStringLiteral("https://cdn.example.com/x"), true},
        {QStringLiteral("http://127.0.0.1:8080/x"), QStringLiteral("http://127.0.0.1:9090/x"), true},
        {QStringLiteral("https://huggingface.co/x"), QStringLiteral("http://cdn.example.com/x"), false},
        {QStringLiteral("https://huggingface.co/x"), QStringLiteral("http://127.0.0.1:8080/x"), false},
        {QStringLiteral("http://127.0.0.1:8080/x"), QStringLiteral("http://mirror.example.com/x"), false},
    };
    for (const auto &r : redirects)
        EXPECT_EQ(TransportPolicy::isAllowedRedirect(QUrl(r.from), QUrl(r.to)), r.allowed)
            << r.from.toStdString() << " -> " << r.to.toStdString();

    // A redirect off the machine over plain HTTP is not followed.
    hub.server.setFallback([](const LoopbackHttpServer::Request &) {
        return Response::redirect("http://mirror.example.com/model.bin", 302);
    });
    const auto error = load(WhisperModel::tinyEn);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->caseName(), QStringLiteral("insecureUrl"));

    // Nor is an endpoint of that kind asked at all.
    hub.server.clearLog();
    qputenv("HF_ENDPOINT", "http://huggingface.co");
    const auto refused = load(WhisperModel::tinyEn);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->caseName(), QStringLiteral("insecureUrl"));
}

TEST_F(ModelDownloadTest, DocumentsOnlyModelIsStillDownloadedIntoTheDownloadBase)
{
    hub.serveModel();
    ServiceSandbox::writeModelFolder(sandbox.documentsFolder(WhisperModel::tinyEn));
    ASSERT_TRUE(WhisperService::isModelCached(WhisperModel::tinyEn));

    EXPECT_FALSE(load(WhisperModel::tinyEn));
    expectCompleteModel();
    EXPECT_EQ(loader->loadedFolders(), QStringList{target()});
}

TEST_F(ModelDownloadTest, IncompleteLocalFolderIsKeptUntilACompleteOneReplacesIt)
{
    QDir().mkpath(target());
    ServiceSandbox::write(target() + QStringLiteral("/config.json"), "{}");

    // Offline or failing: the folder stays as it was.
    ASSERT_TRUE(load(WhisperModel::tinyEn));
    EXPECT_EQ(readFile(target() + QStringLiteral("/config.json")), QByteArray("{}"));

    hub.serveModel();
    EXPECT_FALSE(load(WhisperModel::tinyEn));
    expectCompleteModel();
    const QStringList leftovers = QDir(QFileInfo(target()).path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    EXPECT_EQ(leftovers, QStringList{QStringLiteral("openai_whisper-tiny.en")});
}

TEST_F(ModelDownloadTest, OverlappingLoadsOfOneModelShareOneTransfer)
{
    hub.serveModel();
    hub.storageAnswer = [](Response &r) { r.delayMs = 200; };
    bool firstDone = false;
    std::optional<AppError> firstError;
    auto first = [](WhisperService *s, bool *done, std::optional<AppError> *err) -> QCoro::Task<void> {
        try {
            auto t = s->loadModel(WhisperModel::tinyEn);
            co_await t;
        } catch (...) {
            *err = AppError::fromCurrentException();
        }
        *done = true;
    };
    first(&service, &firstDone, &firstError);
    EXPECT_FALSE(load(WhisperModel::tinyEn));
    ASSERT_TRUE(QTest::qWaitFor([&] { return firstDone; }, 30000));
    EXPECT_FALSE(firstError);
    EXPECT_EQ(hub.gets(FakeHub::storagePath(QStringLiteral("model.bin"))).size(), 1);
    expectCompleteModel();
}

// A mirror that lies about sizes, never ends, stalls, loops or sends the
// request elsewhere: every load ends in a typed error, with no model folder
// where models are loaded from and nothing the server sent beyond what a
// file may hold.
TEST_F(ModelDownloadTest, HostileMirrorEndsInAClearError)
{
    const QString weights = QStringLiteral("model.bin");
    const QByteArray storage = FakeHub::storagePath(weights).toUtf8();
    WhisperService *current = nullptr; // the service of the running case
    const struct {
        const char *name;
        std::function<void()> arrange;
        QString caseName;
        QString payload; // empty: not checked
    } cases[] = {
        {"body longer than its Content-Length",
         [this] { hub.storageAnswer = [](Response &r) { r.announcedLength = r.body.size() - 1000; }; },
         QStringLiteral("sizeMismatch"), weights},
        {"body shorter than its Content-Length",
         [this] {
             hub.storageAnswer = [](Response &r) {
                 r.announcedLength = r.body.size();
                 r.body = r.body.left(r.body.size() / 2);
                 r.close = true;
             };
         },
         QStringLiteral("networkError"), QString()},
        {"body longer than X-Linked-Size",
         [this, weights] { hub.serveLarge(weights, hub.weights, hub.weights.size() - 1000); },
         QStringLiteral("sizeMismatch"), weights},
        {"endless body",
         [this] {
             hub.storageAnswer = [](Response &r) {
                 r.endless = true;
                 r.sendLength = false;
             };
         },
         QStringLiteral("sizeMismatch"), weights},
        {"endless small file announcing no size",
         [this] {
             hub.server.route(hub.resolvePath(QStringLiteral("config.json")), [](const LoopbackHttpServer::Request &) {
                 Response r = Response::text(200, QByteArray(64 * 1024, ' '));
                 r.endless = true;
                 r.sendLength = false;
                 return r;
             });
         },
         QStringLiteral("fileTooLarge"), QStringLiteral("config.json")},
        {"stall after the headers",
         [this, &current] {
             current->downloader()->setTransferTimeout(std::chrono::milliseconds(500));
             hub.storageAnswer = [](Response &r) { r.stallAfter = 0; };
         },
         QStringLiteral("networkError"), QStringLiteral("the server stopped sending")},
        {"checksum that does not match",
         [this, weights] { hub.serveLarge(weights, hub.weights, std::nullopt, QByteArray(64, 'b')); },
         QStringLiteral("checksumMismatch"), weights},
        {"redirect loop",
         [this, weights] {
             hub.server.redirect(hub.resolvePath(weights), hub.resolvePath(weights).toUtf8(), 302);
         },
         QStringLiteral("networkError"), QStringLiteral("too many redirects (more than 10)")},
        {"30 redirects on the way to the weights",
         [this, storage] {
             hub.server.redirect(QString::fromUtf8(storage), "/hop/1", 302);
             for (int i = 1; i < 30; ++i)
                 hub.server.redirect(QStringLiteral("/hop/%1").arg(i), "/hop/" + QByteArray::number(i + 1), 302);
             hub.server.serveStatic(QStringLiteral("/hop/30"), hub.weights);
         },
         QStringLiteral("networkError"), QStringLiteral("too many redirects (more than 10)")},
        {"redirect to plain HTTP on another host",
         [this, storage] {
             hub.server.redirect(QString::fromUtf8(storage), "http://mirror.example.com" + storage, 302);
         },
         QStringLiteral("insecureUrl"), QStringLiteral("http://mirror.example.com") + QString::fromUtf8(storage)},
        {"2 GB Content-Length on a small file",
         [this] {
             hub.server.route(hub.resolvePath(QStringLiteral("config.json")), [](const LoopbackHttpServer::Request &) {
                 Response r = Response::text(200, "{}");
                 r.announcedLength = 2LL * 1024 * 1024 * 1024;
                 return r;
             });
         },
         QStringLiteral("fileTooLarge"), QStringLiteral("config.json")},
        {"2 GB X-Linked-Size on small weights",
         [this, weights] { hub.serveLarge(weights, hub.weights, 2LL * 1024 * 1024 * 1024); },
         QStringLiteral("sizeMismatch"), weights},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A service of its own per case: the honest load that ends a case
        // keeps its model loaded, and the next case must download again.
        WhisperService caseService{loader};
        const auto loadTinyEn = [&] { return runTask([&] { return caseService.loadModel(WhisperModel::tinyEn); }); };
        hub.serveModel();
        hub.storageAnswer = nullptr;
        caseService.downloader()->setTransferTimeout(std::chrono::seconds(30));
        current = &caseService;
        c.arrange();

        const auto error = loadTinyEn();
        ASSERT_TRUE(error);
        EXPECT_EQ(error->domain(), QStringLiteral("ModelDownloaderError"));
        EXPECT_EQ(error->caseName(), c.caseName) << error->description().toStdString();
        if (!c.payload.isEmpty()) {
            EXPECT_EQ(error->payload(), c.payload);
        }
        EXPECT_FALSE(error->description().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(target()));
        EXPECT_FALSE(WhisperService::isModelCached(WhisperModel::tinyEn));
        EXPECT_FALSE(caseService.isModelLoaded());
        // Only bytes that may still be part of the file are kept for a resume.
        for (const QFileInfo &kept : QDir(staging()).entryInfoList(QDir::Files | QDir::Hidden))
            EXPECT_LE(kept.size(), hub.weights.size()) << kept.fileName().toStdString();

        // Leftovers of a hostile answer do not spoil the next honest one.
        hub.server.stop();
        ASSERT_TRUE(hub.server.start());
        qputenv("HF_ENDPOINT", hub.server.url(QString()).toString().toUtf8());
        hub.serveModel();
        hub.storageAnswer = nullptr;
        EXPECT_FALSE(loadTinyEn());
        expectCompleteModel();
        ASSERT_NO_THROW(WhisperService::deleteModel(WhisperModel::tinyEn));
    }
}

// While a download hangs, the model loaded before keeps transcribing; when
// the download fails, that model's folder is untouched and loads again
// without the network.
TEST_F(ModelDownloadTest, StalledDownloadLeavesThePreviousModelServing)
{
    ServiceSandbox::writeModelFolder(ServiceSandbox::downloadedFolder(WhisperModel::baseEn));
    ASSERT_FALSE(load(WhisperModel::baseEn));
    hub.serveModel();
    hub.storageAnswer = [](Response &r) { r.stallAfter = 100 * 1024; };

    bool done = false;
    std::optional<AppError> failure;
    auto loading = [](WhisperService *s, bool *finished, std::optional<AppError> *err) -> QCoro::Task<void> {
        try {
            auto t = s->loadModel(WhisperModel::tinyEn);
            co_await t;
        } catch (...) {
            *err = AppError::fromCurrentException();
        }
        *finished = true;
    };
    loading(&service, &done, &failure);
    ASSERT_TRUE(QTest::qWaitFor([&] { return hub.server.stalledCount() == 1; }, 30000));

    QTemporaryFile wav;
    ASSERT_TRUE(wav.open());
    wav.write("RIFF");
    wav.close();
    const auto [text, transcribeError] = runTaskFor<QString>(
        [&] { return service.transcribe(QUrl::fromLocalFile(wav.fileName()), TranscriptionLanguage::english, false); });
    EXPECT_FALSE(transcribeError);
    EXPECT_TRUE(text.has_value());
    EXPECT_TRUE(service.isLoading());

    hub.server.cutStalled();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->caseName(), QStringLiteral("networkError"));
    EXPECT_FALSE(QFileInfo::exists(target()));
    EXPECT_TRUE(WhisperService::isModelCached(WhisperModel::baseEn));
    hub.server.clearLog();
    EXPECT_FALSE(load(WhisperModel::baseEn));
    EXPECT_TRUE(service.isModelLoaded());
    EXPECT_TRUE(hub.server.requests().isEmpty());
}

} // namespace
