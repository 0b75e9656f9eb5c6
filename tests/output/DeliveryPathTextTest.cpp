#include "DeliveryPathText.h"
#include "SessionDeliveryPath.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

TEST(DeliveryPath, TheSessionAloneDecidesBetweenXtestUinputAndTheClipboard)
{
    EXPECT_EQ(SessionDeliveryPath::decide(true, false), DeliveryPath::xtest);
    EXPECT_EQ(SessionDeliveryPath::decide(true, true), DeliveryPath::xtest);
    EXPECT_EQ(SessionDeliveryPath::decide(false, true), DeliveryPath::uinput);
    EXPECT_EQ(SessionDeliveryPath::decide(false, false), DeliveryPath::clipboardOnly);

    // The device node is tested for writing, not for existence.
    QTemporaryDir dir;
    const QString node = dir.filePath("uinput");
    const QByteArray saved[] = {qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY")};
    qunsetenv("DISPLAY");
    qputenv("WAYLAND_DISPLAY", "wayland-0");
    EXPECT_EQ(SessionDeliveryPath(node).deliveryPath(), DeliveryPath::clipboardOnly) << "missing";
    QFile file(node);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_EQ(SessionDeliveryPath(node).deliveryPath(), DeliveryPath::uinput);
    if (::geteuid() != 0) { // root writes whatever the mode says
        file.setPermissions(QFile::ReadOwner);
        EXPECT_EQ(SessionDeliveryPath(node).deliveryPath(), DeliveryPath::clipboardOnly) << "read-only";
    }
    saved[0].isNull() ? qunsetenv("DISPLAY") : qputenv("DISPLAY", saved[0]);
    saved[1].isNull() ? qunsetenv("WAYLAND_DISPLAY") : qputenv("WAYLAND_DISPLAY", saved[1]);
}

TEST(DeliveryPath, EveryPathIsNamedAndOnlyTheLimitedOnesTellTheUserWhatToDo)
{
    const struct {
        DeliveryPath path;
        bool needsAdvice;
    } cases[] = {
        {DeliveryPath::xtest, false},
        {DeliveryPath::virtualKeyboard, false},
        {DeliveryPath::remoteDesktopPortal, true},
        {DeliveryPath::uinput, false},
        {DeliveryPath::clipboardOnly, true},
    };
    QStringList titles;
    for (const auto &c : cases) {
        const QString title = DeliveryPathText::title(c.path);
        EXPECT_FALSE(title.isEmpty()) << int(c.path);
        EXPECT_FALSE(titles.contains(title)) << title.toStdString();
        titles << title;
        EXPECT_EQ(DeliveryPathText::advice(c.path).isEmpty(), !c.needsAdvice) << int(c.path);
    }
    // The portal's consent is asked once; the rule's trade-off is stated.
    EXPECT_TRUE(DeliveryPathText::advice(DeliveryPath::remoteDesktopPortal).contains("asks once"));
    EXPECT_TRUE(DeliveryPathText::advice(DeliveryPath::clipboardOnly).contains("any program you run can type anywhere"));
}

TEST(DeliveryPath, TheCommandInstallsExactlyTheShippedRule)
{
    QFile shipped(QStringLiteral(WISPEL_SOURCE_DIR "/data/udev/70-wispel-uinput.rules"));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    const QByteArray text = shipped.readAll();
    // The file itself states the trade-off for whoever finds it in /etc.
    EXPECT_TRUE(text.contains("any program that user runs can then type anywhere"));

    const QString rule = DeliveryPathText::uinputRule();
    EXPECT_EQ(rule, QStringLiteral("KERNEL==\"uinput\", SUBSYSTEM==\"misc\", TAG+=\"uaccess\", OPTIONS+=\"static_node=uinput\""));
    EXPECT_TRUE(text.contains(rule.toUtf8()));

    const QString command = DeliveryPathText::uinputRuleCommand();
    EXPECT_TRUE(command.startsWith("echo '" + rule + "' | sudo tee /etc/udev/rules.d/70-wispel-uinput.rules"))
        << command.toStdString();
    EXPECT_TRUE(command.contains("sudo udevadm control --reload"));
    EXPECT_TRUE(command.contains("sudo udevadm trigger --name-match=uinput"));
}

} // namespace
