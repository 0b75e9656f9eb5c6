// The data-control clipboard against real compositors: another client
// (data_control_owner) holds the user's clipboard; the backend, never
// focused, reads every format, writes the delivered text, puts everything
// back, and leaves a newer copy alone. What the desktop sees is checked with
// wl-paste and in a native Wayland application that has the keyboard focus
// (the rig's text field: what Ctrl+V there would paste).
#include "AppSettings.h"
#include "ClipboardSamples.h"
#include "DataControlClipboard.h"
#include "FakeNotificationPoster.h"
#include "FakePasteChordPoster.h"
#include "HeadlessCompositor.h"
#include "TextInjector.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using Kind = HeadlessCompositor::Kind;
using Contents = IClipboard::Contents;

using ClipboardSamples::fromJsonLine;
using ClipboardSamples::toJson;
using ClipboardSamples::usersClipboard;

// Every type the clipboard offers, with its bytes.
Contents readEverything(IClipboard &clipboard)
{
    Contents read;
    for (const QString &type : clipboard.types())
        if (std::optional<QByteArray> bytes = clipboard.dataForType(type))
            read.insert(type, *bytes);
    return read;
}

class DataControlClipboardTest : public ::testing::TestWithParam<Kind> {
protected:
    DataControlClipboardTest()
        : settings(dir.filePath("Wispel.conf"))
    {
    }

    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("wl-paste")).isEmpty())
            GTEST_SKIP() << "wl-clipboard is not installed; scripts/setup installs it";
        QString whyNot;
        if (!compositor.start(&whyNot))
            GTEST_SKIP() << whyNot.toStdString();
        field = compositor.startTextField(&whyNot);
        ASSERT_TRUE(field) << whyNot.toStdString();
        clipboard = DataControlClipboard::connect(socket());
        ASSERT_TRUE(clipboard) << "no data-control on " << HeadlessCompositor::name(GetParam()).toStdString();
        owner = std::make_unique<ChildProcess>(compositor.clientEnvironment(),
                                               ChildProcess::sibling("data_control_owner"), QStringList());
        ASSERT_EQ(owner->waitForLine(""), QByteArray("ready"));
    }

    QString socket() const { return QDir(compositor.runtimeDir()).filePath(compositor.waylandDisplay()); }

    // Another application takes the clipboard, as the user copying there.
    void userCopies(const Contents &contents)
    {
        owner->send("set " + toJson(contents));
        ASSERT_EQ(owner->waitForLine(""), QByteArray("ok"));
    }

    // The clipboard as the focused application sees it (what Ctrl+V there pastes).
    Contents fieldsClipboard()
    {
        field->send("clipboard");
        return fromJsonLine(field->waitForLine("clipboard "));
    }

    // wl-paste with `args`: its output, or none when it failed. Our event loop
    // runs meanwhile, so this process can serve the clipboard it owns.
    std::optional<QByteArray> wlPaste(const QStringList &args)
    {
        QProcess paste;
        paste.setProcessEnvironment(compositor.clientEnvironment());
        paste.start(QStringLiteral("wl-paste"), args);
        if (!QTest::qWaitFor([&] { return paste.state() == QProcess::NotRunning; }, 20000)) {
            paste.kill();
            paste.waitForFinished();
            return std::nullopt;
        }
        if (paste.exitStatus() != QProcess::NormalExit || paste.exitCode() != 0)
            return std::nullopt;
        return paste.readAllStandardOutput();
    }
    std::optional<QByteArray> wlPasteType(const QString &type)
    {
        return wlPaste({QStringLiteral("--no-newline"), QStringLiteral("--type"), type});
    }

    void expectOnTheDesktop(const Contents &expected)
    {
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            EXPECT_EQ(wlPasteType(it.key()), std::optional<QByteArray>(it.value()));
        }
    }

    QTemporaryDir dir;
    AppSettings settings;
    HeadlessCompositor compositor{GetParam()};
    std::unique_ptr<ChildProcess> field;
    std::unique_ptr<ChildProcess> owner;
    std::shared_ptr<DataControlClipboard> clipboard;
};

TEST_P(DataControlClipboardTest, ReadsEveryFormatWritesTextAndPutsEveryFormatBack)
{
    EXPECT_EQ(clipboard->protocol(), DataControlClipboard::Protocol::wlr);
    const Contents before = usersClipboard();
    userCopies(before);

    const Contents read = readEverything(*clipboard);
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(read.value(it.key()), it.value());
    }

    const QString text = QStringLiteral("Grüße aus Wispel");
    clipboard->writeString(text);
    EXPECT_EQ(wlPaste({QStringLiteral("--no-newline")}), std::optional<QByteArray>(text.toUtf8()));
    EXPECT_EQ(fieldsClipboard().value(QStringLiteral("text/plain")), text.toUtf8());
    EXPECT_EQ(clipboard->dataForType(QStringLiteral("text/plain;charset=utf-8")), std::optional<QByteArray>(text.toUtf8()));
    // X11's STRING is Latin-1.
    EXPECT_EQ(wlPasteType(QStringLiteral("STRING")), std::optional<QByteArray>(text.toLatin1()));

    clipboard->writeContents(read);
    expectOnTheDesktop(before);
    EXPECT_EQ(fieldsClipboard().value(QStringLiteral("image/png")), before.value(QStringLiteral("image/png")));
    const std::optional<QByteArray> listed = wlPaste({QStringLiteral("--list-types")});
    ASSERT_TRUE(listed);
    QStringList types = QString::fromUtf8(*listed).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    types.sort();
    EXPECT_EQ(types, read.keys());
}

TEST_P(DataControlClipboardTest, OwnWritesAreNoChangeBySomeoneElseButAnotherCopyIs)
{
    clipboard->writeString(QStringLiteral("ours"));
    const quint64 afterOurWrite = clipboard->changeCount();
    // The compositor shows us our own selection: still our write.
    EXPECT_EQ(wlPaste({QStringLiteral("--no-newline")}), std::optional<QByteArray>("ours"));
    EXPECT_EQ(clipboard->changeCount(), afterOurWrite);

    userCopies({{"text/plain", "theirs"}});
    EXPECT_GT(clipboard->changeCount(), afterOurWrite);
    EXPECT_EQ(clipboard->dataForType(QStringLiteral("text/plain")), std::optional<QByteArray>("theirs"));
}

TEST_P(DataControlClipboardTest, InjectorPutsTheUsersClipboardBackAfterThePaste)
{
    const Contents before = usersClipboard();
    userCopies(before);
    auto chord = std::make_shared<FakePasteChordPoster>();
    QByteArray pasted;
    // What the focused application would paste at the moment of the chord.
    chord->onPost = [&] { pasted = fieldsClipboard().value(QStringLiteral("text/plain")); };
    TextInjector injector(settings, {clipboard, chord, std::make_shared<FakeNotificationPoster>()});

    injector.injectText(QStringLiteral("dictated words"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return chord->posts == 1; }, 10000));
    EXPECT_EQ(pasted, "dictated words");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !injector.savedPasteboardContents(); }, 10000));
    expectOnTheDesktop(before);
}

TEST_P(DataControlClipboardTest, NewerCopyByTheUserIsNotOverwritten)
{
    userCopies({{"text/plain", "old copy"}});
    auto chord = std::make_shared<FakePasteChordPoster>();
    // The user copies something else right after the paste, before the restore.
    chord->onPost = [&] { userCopies({{"text/plain", "newer copy"}}); };
    TextInjector injector(settings, {clipboard, chord, std::make_shared<FakeNotificationPoster>()});

    injector.injectText(QStringLiteral("dictated words"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !injector.savedPasteboardContents(); }, 10000));
    EXPECT_EQ(wlPasteType(QStringLiteral("text/plain")), std::optional<QByteArray>("newer copy"));
}

TEST_P(DataControlClipboardTest, ReaderThatLeavesEarlyHarmsNothing)
{
    // Far more than a pipe holds: the reader goes away in the middle.
    const QByteArray big(8 * 1024 * 1024, 'x');
    clipboard->writeContents({{"application/octet-stream", big}});
    QProcess partial;
    partial.setProcessEnvironment(compositor.clientEnvironment());
    partial.start(QStringLiteral("sh"), {QStringLiteral("-c"),
                                         QStringLiteral("wl-paste --type application/octet-stream | head -c 10")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return partial.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(partial.readAllStandardOutput(), QByteArray(10, 'x'));

    EXPECT_EQ(wlPasteType(QStringLiteral("application/octet-stream")), std::optional<QByteArray>(big));
    EXPECT_TRUE(clipboard->isConnected());
}

INSTANTIATE_TEST_SUITE_P(Compositors, DataControlClipboardTest, ::testing::Values(Kind::sway, Kind::kwin),
                         [](const auto &info) { return HeadlessCompositor::name(info.param).toStdString(); });

// Which compositors offer data-control at all (GNOME's does not).
TEST(DataControlClipboardOffer, OfferedOnSwayAndKwinNotOnMutter)
{
    const struct {
        Kind kind;
        bool offered;
    } cases[] = {{Kind::sway, true}, {Kind::kwin, true}, {Kind::mutter, false}};
    int ran = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(HeadlessCompositor::name(c.kind).toStdString());
        HeadlessCompositor compositor(c.kind);
        QString whyNot;
        if (!compositor.start(&whyNot))
            continue;
        ++ran;
        const QString socket = QDir(compositor.runtimeDir()).filePath(compositor.waylandDisplay());
        EXPECT_EQ(DataControlClipboard::isOffered(socket), c.offered);
        EXPECT_EQ(DataControlClipboard::connect(socket) != nullptr, c.offered);
    }
    if (ran == 0)
        GTEST_SKIP() << "no compositor started here";
}

} // namespace

namespace {

// Xwayland applications share the clipboard with data-control: KWin bridges
// the X11 CLIPBOARD selection both ways. (KWin 5.27 takes an X11 copy over to
// Wayland only while an X11 window has the focus, as it does when the user
// copies there: an X11 client without a focused window, as Wispel would be
// during a delivery, cannot set the clipboard of Wayland applications on KDE.)
TEST(DataControlClipboardXwayland, X11ApplicationsOnKwinReadAndOwnTheSameClipboard)
{
    HeadlessCompositor::Options options;
    options.xwayland = true;
    HeadlessCompositor compositor(Kind::kwin, options);
    QString whyNot;
    if (!compositor.start(&whyNot))
        GTEST_SKIP() << whyNot.toStdString();
    ASSERT_FALSE(compositor.xDisplay().isEmpty());
    QProcessEnvironment x11 = compositor.clientEnvironment();
    x11.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    x11.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // The user's X11 application, focused.
    ChildProcess peer(x11, ChildProcess::sibling("clipboard_peer"), {});
    ASSERT_EQ(peer.waitForLine("ready", 30000), QByteArray("ready"));
    std::unique_ptr<DataControlClipboard> clipboard
        = DataControlClipboard::connect(QDir(compositor.runtimeDir()).filePath(compositor.waylandDisplay()));
    ASSERT_TRUE(clipboard);
    auto x11Clipboard = [&] {
        peer.send("dump");
        return fromJsonLine(peer.waitForLine("clipboard "));
    };

    // The user copies in an X11 application; we read every format.
    const Contents before = usersClipboard();
    peer.send("set " + toJson(before));
    ASSERT_EQ(peer.waitForLine("ok"), QByteArray("ok"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard->types().contains(QStringLiteral("image/png")); }, 10000))
        << clipboard->types().join(QLatin1Char(' ')).toStdString();
    const Contents read = readEverything(*clipboard);
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(read.value(it.key()), it.value());
    }

    // Our text reaches the X11 application, and so does the restore.
    clipboard->writeString(QStringLiteral("Grüße aus Wispel"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return x11Clipboard().value(QStringLiteral("text/plain")) == "Grüße aus Wispel"; }, 10000));
    clipboard->writeContents(read);
    Contents seen;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (seen = x11Clipboard()).value(QStringLiteral("image/png")) == before.value(QStringLiteral("image/png")); }, 10000));
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        EXPECT_EQ(seen.value(it.key()), it.value());
    }
}

} // namespace
