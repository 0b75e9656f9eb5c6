#include "SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

TEST(SingleInstance, SecondClaimAsksTheFirstToComeForward)
{
    QTemporaryDir folder;
    auto first = std::make_unique<SingleInstance>(folder.path());
    ASSERT_TRUE(first->claim());
    QSignalSpy forward(first.get(), &SingleInstance::activationRequested);

    SingleInstance second(folder.path());
    EXPECT_FALSE(second.claim());
    EXPECT_TRUE(forward.wait(5000));
    EXPECT_EQ(forward.count(), 1);

    // Once the first is gone, the next start is the instance.
    first.reset();
    SingleInstance third(folder.path());
    EXPECT_TRUE(third.claim());
}

// What a crashed instance leaves behind (its lock naming a process that is
// gone, its socket file) does not keep the next one from starting.
TEST(SingleInstance, LeftoversOfACrashedInstanceAreTakenOver)
{
    QTemporaryDir folder;
    QProcess gone;
    gone.start(QStringLiteral("true"));
    ASSERT_TRUE(gone.waitForStarted(5000));
    const qint64 deadPid = gone.processId();
    ASSERT_TRUE(gone.waitForFinished(5000));
    QFile lock(QDir(folder.path()).filePath(QStringLiteral("wispel.lock")));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(deadPid) + "\nwispel\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    QFile socket(QDir(folder.path()).filePath(QStringLiteral("wispel.socket")));
    ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
    socket.close();

    SingleInstance next(folder.path());
    QSignalSpy forward(&next, &SingleInstance::activationRequested);
    EXPECT_TRUE(next.claim());
    EXPECT_TRUE(next.holdsLock());
    SingleInstance later(folder.path());
    EXPECT_FALSE(later.claim());
    EXPECT_FALSE(later.holdsLock());
    EXPECT_TRUE(forward.wait(5000)) << "the new instance listens where the old socket was";
}

} // namespace
