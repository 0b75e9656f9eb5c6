#include "ServiceSandbox.h"
#include "WhisperService.h"

#include <QFileInfo>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Sets or clears the immutable flag of a folder: even root cannot remove an
// entry from an immutable folder. Answers false where the file system lacks it.
bool setImmutable(const QString &path, bool on)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return ok;
}

class ModelCacheTest : public ::testing::Test {
protected:
    ServiceSandbox sandbox;
};

TEST_F(ModelCacheTest, FoldersLiveUnderTheDataAndDocumentsFolders)
{
    EXPECT_EQ(ModelLocations::downloadBase(), sandbox.path(QStringLiteral("data")) + QStringLiteral("/Wispel/HuggingFace"));
    EXPECT_EQ(ServiceSandbox::downloadedFolder(WhisperModel::largev3Turbo),
              ModelLocations::downloadBase()
                  + QStringLiteral("/models/mobiuslabsgmbh/faster-whisper-large-v3-turbo/openai_whisper-large-v3_turbo"));
    EXPECT_EQ(ServiceSandbox::downloadedFolder(WhisperModel::smallEn),
              ModelLocations::downloadBase() + QStringLiteral("/models/Systran/faster-whisper-small.en/openai_whisper-small.en"));
    const QStringList folders = ModelLocations::searchFolders(WhisperModel::medium);
    ASSERT_EQ(folders.size(), 2);
    EXPECT_EQ(folders[1], sandbox.path(QStringLiteral("home/Documents/huggingface/models/Systran/faster-whisper-medium")));
}

TEST_F(ModelCacheTest, PresenceOfTheFolderInEitherSearchFolderCounts)
{
    EXPECT_FALSE(WhisperService::isModelCached(WhisperModel::base));

    // Only under documents.
    QDir().mkpath(sandbox.documentsFolder(WhisperModel::base));
    EXPECT_TRUE(WhisperService::isModelCached(WhisperModel::base));

    // Present but empty (its contents are not examined); other models unaffected.
    QDir().mkpath(ServiceSandbox::downloadedFolder(WhisperModel::tiny));
    EXPECT_TRUE(WhisperService::isModelCached(WhisperModel::tiny));
    EXPECT_FALSE(WhisperService::isModelCached(WhisperModel::tinyEn));

    // A staging folder of an interrupted download is not a model.
    QDir().mkpath(QFileInfo(ServiceSandbox::downloadedFolder(WhisperModel::small)).path()
                  + QStringLiteral("/.openai_whisper-small.download"));
    EXPECT_FALSE(WhisperService::isModelCached(WhisperModel::small));
}

TEST_F(ModelCacheTest, DeleteRemovesTheFolderFromBothSearchFolders)
{
    const QString downloaded = ServiceSandbox::downloadedFolder(WhisperModel::medium);
    const QString documents = sandbox.documentsFolder(WhisperModel::medium);
    ServiceSandbox::writeModelFolder(downloaded);
    ServiceSandbox::writeModelFolder(documents);
    ServiceSandbox::writeModelFolder(ServiceSandbox::downloadedFolder(WhisperModel::small));

    WhisperService::deleteModel(WhisperModel::medium);

    EXPECT_FALSE(QFileInfo::exists(downloaded));
    EXPECT_FALSE(QFileInfo::exists(documents));
    EXPECT_TRUE(QFileInfo::exists(QFileInfo(documents).path())); // only the model's own folder goes
    EXPECT_TRUE(WhisperService::isModelCached(WhisperModel::small));
    EXPECT_FALSE(WhisperService::isModelCached(WhisperModel::medium));

    // Nothing anywhere: succeeds silently.
    EXPECT_NO_THROW(WhisperService::deleteModel(WhisperModel::medium));
}

TEST_F(ModelCacheTest, DeleteRemovesALinkButNotWhatItPointsTo)
{
    const QString elsewhere = sandbox.path(QStringLiteral("elsewhere/model"));
    ServiceSandbox::writeModelFolder(elsewhere);
    const QString link = ServiceSandbox::downloadedFolder(WhisperModel::baseEn);
    QDir().mkpath(QFileInfo(link).path());
    ASSERT_TRUE(QFile::link(elsewhere, link));

    WhisperService::deleteModel(WhisperModel::baseEn);
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(elsewhere + QStringLiteral("/model.bin")));
}

TEST_F(ModelCacheTest, DeleteFailureStopsAtTheFirstFolderAndSaysWhich)
{
    const QString downloaded = ServiceSandbox::downloadedFolder(WhisperModel::largev2);
    const QString documents = sandbox.documentsFolder(WhisperModel::largev2);
    ServiceSandbox::writeModelFolder(downloaded);
    ServiceSandbox::writeModelFolder(documents);
    if (!setImmutable(downloaded, true))
        GTEST_SKIP() << "this file system cannot make a folder immutable";
    auto restore = qScopeGuard([&] { setImmutable(downloaded, false); });

    try {
        WhisperService::deleteModel(WhisperModel::largev2);
        ADD_FAILURE() << "deleteModel succeeded";
    } catch (const AppError &error) {
        EXPECT_EQ(error.domain(), QStringLiteral("FileSystemError"));
        EXPECT_EQ(error.caseName(), QStringLiteral("removeFailed"));
        EXPECT_EQ(error.payload(), downloaded);
        // The system's reason is part of the message.
        const QString reason = QString::fromStdString(std::make_error_code(std::errc::operation_not_permitted).message());
        EXPECT_TRUE(error.description().contains(reason)) << error.description().toStdString();
    }
    EXPECT_TRUE(QFileInfo::exists(documents));

    // The views' entry point reports the same failure as text.
    WhisperService service(nullptr);
    EXPECT_FALSE(service.deleteModelNamed(QStringLiteral("large-v2")).isEmpty());
    EXPECT_TRUE(service.isModelCachedNamed(QStringLiteral("large-v2")));
    EXPECT_FALSE(service.isModelCachedNamed(QStringLiteral("no-such-model")));
}

} // namespace
