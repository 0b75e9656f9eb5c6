// The Wayland rig itself: each compositor comes up headless on its own runtime
// folder, a native Wayland client gets the keyboard focus there, and where the
// compositor has an Xwayland its display answers.
#include "HeadlessCompositor.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Kind = HeadlessCompositor::Kind;

class HeadlessCompositorTest : public ::testing::TestWithParam<Kind> {};

TEST_P(HeadlessCompositorTest, NativeFieldGetsTheKeyboardFocus)
{
    HeadlessCompositor compositor(GetParam());
    QString whyNot;
    if (!compositor.start(&whyNot))
        GTEST_SKIP() << whyNot.toStdString();
    EXPECT_TRUE(compositor.globals().contains(QStringLiteral("wl_seat")));

    std::unique_ptr<ChildProcess> field = compositor.startTextField(&whyNot);
    ASSERT_TRUE(field) << whyNot.toStdString();
    // "focus" comes from the compositor's keyboard focus (wl_keyboard.enter).
    // Where the compositor takes a virtual keyboard, keys typed now arrive.
    if (!compositor.globals().contains(QStringLiteral("zwp_virtual_keyboard_manager_v1"))
        || QStandardPaths::findExecutable(QStringLiteral("wtype")).isEmpty())
        return;
    QProcess wtype;
    wtype.setProcessEnvironment(compositor.clientEnvironment());
    // wtype uploads a keymap of its own; a key right after it may be read
    // with the old one, so it waits a moment, and only the last key counts.
    wtype.start(QStringLiteral("wtype"), {QStringLiteral("-s"), QStringLiteral("300"), QStringLiteral("hi")});
    ASSERT_TRUE(wtype.waitForFinished(30000));
    QByteArray text;
    while (!text.endsWith('i') && !(text = field->waitForLine("text:")).isEmpty()) {
    }
    EXPECT_TRUE(text.endsWith('i')) << field->seen.join(" | ").constData();
}

TEST_P(HeadlessCompositorTest, XwaylandDisplayAnswersWhereThereIsOne)
{
    HeadlessCompositor::Options options;
    options.xwayland = true;
    HeadlessCompositor compositor(GetParam(), options);
    QString whyNot;
    if (!compositor.start(&whyNot))
        GTEST_SKIP() << whyNot.toStdString();
    if (GetParam() == Kind::sway) {
        EXPECT_TRUE(compositor.xDisplay().isEmpty());
        return;
    }
    ASSERT_FALSE(compositor.xDisplay().isEmpty());
    QProcess xdpyinfo;
    xdpyinfo.setProcessEnvironment(compositor.clientEnvironment());
    xdpyinfo.start(QStringLiteral("xdpyinfo"), {QStringLiteral("-queryExtensions")});
    ASSERT_TRUE(xdpyinfo.waitForFinished(30000));
    EXPECT_EQ(xdpyinfo.exitCode(), 0) << xdpyinfo.readAllStandardError().constData();
    EXPECT_TRUE(xdpyinfo.readAllStandardOutput().contains("XTEST"));
}

INSTANTIATE_TEST_SUITE_P(Compositors, HeadlessCompositorTest, ::testing::Values(Kind::sway, Kind::kwin, Kind::mutter),
                         [](const auto &info) { return HeadlessCompositor::name(info.param).toStdString(); });

} // namespace
