#include "DeliveryPathText.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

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
