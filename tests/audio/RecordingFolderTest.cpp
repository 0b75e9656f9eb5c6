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

} // namespace
