#include "RecordingFolder.h"
#include "RecorderTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

namespace {

class EnvironmentVariable {
public:
    explicit EnvironmentVariable(const char *name) : m_name(name), m_had(qEnvironmentVariableIsSet(name)), m_value(qgetenv(name)) {}
    ~EnvironmentVariable()
    {
        if (m_had)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    bool m_had;
    QByteArray m_value;
};

TEST(RecordingFolder, LivesInTheRuntimeFolderOrAPerUserTmpFolder)
{
    EnvironmentVariable keep("XDG_RUNTIME_DIR");
    const QString fallback = QStringLiteral("/tmp/wispel-%1").arg(::getuid());
    qputenv("XDG_RUNTIME_DIR", "/run/user/1234");
    EXPECT_EQ(RecordingFolder::path(), QStringLiteral("/run/user/1234/wispel"));
    qputenv("XDG_RUNTIME_DIR", "relative/dir");
    EXPECT_EQ(RecordingFolder::path(), fallback);
    qputenv("XDG_RUNTIME_DIR", "");
    EXPECT_EQ(RecordingFolder::path(), fallback);
    qunsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(RecordingFolder::path(), fallback);
}

TEST(RecordingFolder, IsCreatedPrivateAndALooseOneIsClosed)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("wispel"));
    QString error;
    ASSERT_TRUE(RecordingFolder::ensure(folder, &error)) << error.toStdString();
    EXPECT_EQ(modeOf(folder), 0700);

    ASSERT_TRUE(QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                                  | QFileDevice::ReadOther | QFileDevice::ExeOther));
    ASSERT_TRUE(RecordingFolder::ensure(folder, &error)) << error.toStdString();
    EXPECT_EQ(modeOf(folder), 0700);
}

TEST(RecordingFolder, RefusesWhatIsNotARealDirectory)
{
    QTemporaryDir dir;
    const QString real = dir.filePath(QStringLiteral("real"));
    ASSERT_TRUE(QDir().mkdir(real));
    const QString link = dir.filePath(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(real, link));
    const QString file = dir.filePath(QStringLiteral("file"));
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    for (const QString &path : {link, file, dir.filePath(QStringLiteral("file/below"))}) {
        QString error;
        EXPECT_FALSE(RecordingFolder::ensure(path, &error)) << path.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

// What a process that ended mid-dictation left: its recordings go, links
// among them are removed without touching what they point to, and nothing
// else in the folder is touched.
TEST(RecordingFolder, LeftoverRecordingsAreRemovedAndNothingElse)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("wispel"));
    ASSERT_TRUE(RecordingFolder::ensure(folder, nullptr));
    EXPECT_EQ(RecordingFolder::removeLeftovers(folder), 0);

    auto touch = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("RIFF") == 4;
    };
    const QDir in(folder);
    ASSERT_TRUE(touch(in.filePath(QStringLiteral("talvio_recording_A.wav"))));
    ASSERT_TRUE(touch(in.filePath(QStringLiteral("talvio_recording_B.wav"))));
    ASSERT_TRUE(touch(in.filePath(QStringLiteral("wispel.lock"))));
    ASSERT_TRUE(touch(in.filePath(QStringLiteral("notes.wav"))));
    const QString elsewhere = dir.filePath(QStringLiteral("keep.wav"));
    ASSERT_TRUE(touch(elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, in.filePath(QStringLiteral("talvio_recording_C.wav"))));
    ASSERT_TRUE(in.mkdir(QStringLiteral("talvio_recording_D.wav")));

    EXPECT_EQ(RecordingFolder::removeLeftovers(folder), 3);
    EXPECT_EQ(in.entryList(QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
              (QStringList{QStringLiteral("notes.wav"), QStringLiteral("talvio_recording_D.wav"),
                           QStringLiteral("wispel.lock")}));
    EXPECT_TRUE(QFile::exists(elsewhere));
    EXPECT_EQ(RecordingFolder::leftoversLine(1), QStringLiteral("[TalvioApp] Removed 1 recording left by an earlier run"));
    EXPECT_EQ(RecordingFolder::leftoversLine(3), QStringLiteral("[TalvioApp] Removed 3 recordings left by an earlier run"));
}

} // namespace
