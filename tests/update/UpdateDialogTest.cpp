#include "UpdateDialog.h"
#include "UpdateDialogUserDriver.h"
#include "UpdaterError.h"

#include <QTest>
#include <gtest/gtest.h>

namespace {

UpdateItem release()
{
    UpdateItem item;
    item.version = QStringLiteral("1.10");
    item.minimumSystemVersion = QStringLiteral("Debian 12");
    item.releaseNotes = QStringLiteral("<p>Faster start-up.</p><img src=\"file:///etc/hostname\">");
    item.downloadLink = QUrl(QStringLiteral("https://example.org/wispel/download"));
    return item;
}

} // namespace

TEST(UpdateDialogTest, ShowsEachAnswerAndOpensTheDownloadPage)
{
    QList<QUrl> opened;
    UpdateDialogUserDriver driver;
    driver.setUrlOpener([&](const QUrl &url) {
        opened << url;
        return true;
    });
    driver.showCheckingForUpdates();
    ASSERT_NE(driver.dialog(), nullptr);
    EXPECT_TRUE(driver.dialog()->isVisible());
    EXPECT_EQ(driver.dialog()->heading(), "Checking for updates…");

    driver.showUpToDate("1.9");
    EXPECT_EQ(driver.dialog()->heading(), "Wispel is up to date");
    EXPECT_EQ(driver.dialog()->message(), "Version 1.9 is the newest version available.");

    driver.showUpdateError(UpdaterError::httpStatus(404));
    EXPECT_EQ(driver.dialog()->heading(), "Could not check for updates");
    EXPECT_EQ(driver.dialog()->message(), "The update server answered with HTTP status 404.");

    driver.showCheckingForUpdates();
    driver.showUpdateFound(release(), "1.9");
    UpdateDialog *dialog = driver.dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->heading(), "Wispel 1.10 is available");
    EXPECT_EQ(dialog->downloadLink(), release().downloadLink);
    dialog->download();
    EXPECT_EQ(opened, QList<QUrl>({release().downloadLink}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.dialog() == nullptr; }, 2000)); // closed and deleted
}

TEST(UpdateDialogTest, ClosingWhileCheckingDismissesTheAnswer)
{
    UpdateDialogUserDriver driver;
    driver.setUrlOpener([](const QUrl &) { return true; });
    for (int answer = 0; answer < 3; ++answer) {
        driver.showCheckingForUpdates();
        driver.dialog()->close();
        ASSERT_TRUE(QTest::qWaitFor([&] { return driver.dialog() == nullptr; }, 2000));
        if (answer == 0)
            driver.showUpdateFound(release(), "1.9");
        else if (answer == 1)
            driver.showUpToDate("1.9");
        else
            driver.showUpdateError(UpdaterError::timedOut(30));
        EXPECT_EQ(driver.dialog(), nullptr) << answer;
    }
    // A background check (no progress shown) opens the dialog for a newer version.
    driver.showUpdateFound(release(), "1.9");
    ASSERT_NE(driver.dialog(), nullptr);
    EXPECT_TRUE(driver.dialog()->isVisible());
}
