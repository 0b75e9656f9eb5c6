// A dictation delivered on real compositors started headless (sway, KWin):
// the text injector with the session's paste keys (LinuxPasteChordPoster,
// which picks the virtual keyboard on sway and KWin's fake input, offered to
// the program a .desktop entry names, on KWin) and the focused app id where
// there is one, pasting into the rig's native Wayland text field, and the
// user's clipboard put back after. Nothing runs as root on the way: sway in
// a user namespace of its own, and no device files.
//
// The clipboard is the real data-control backend; the user's clipboard,
// text and an image together, is set by another client (as an application
// the user copied in; the field itself cannot on sway before it has had any
// input, its selection request needs an input serial), and must read the
// same, byte for byte, for us and for the field once the restore has run.
#include "AppSettings.h"
#include "DataControlClipboard.h"
#include "FakeNotificationPoster.h"
#include "HeadlessCompositor.h"
#include "IClipboard.h"
#include "LinuxPasteChordPoster.h"
#include "TextInjector.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr int kWaitMs = 20000; // a safety net only; every wait is for a condition

QByteArray pngBytes()
{
    // A 1x1 PNG: the bytes are compared, not decoded.
    return QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
}

class WaylandDeliveryEndToEnd : public ::testing::TestWithParam<HeadlessCompositor::Kind> {};

TEST_P(WaylandDeliveryEndToEnd, DictationArrivesInNativeFieldAndClipboardComesBack)
{
    // KWin's fake input for this program, as the installed entry gives it Wispel.
    QTemporaryDir data;
    QDir().mkpath(data.filePath(QStringLiteral("applications")));
    QFile entry(data.filePath(QStringLiteral("applications/wispel-test.desktop")));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=delivery test\nExec=" + QCoreApplication::applicationFilePath().toUtf8()
                + "\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n");
    entry.close();
    HeadlessCompositor::Options options;
    options.environment.insert(QStringLiteral("XDG_DATA_DIRS"), data.path() + QStringLiteral(":/usr/local/share:/usr/share"));
    HeadlessCompositor compositor(GetParam(), options);
    QString whyNot;
    if (!compositor.start(&whyNot))
        GTEST_SKIP() << whyNot.toStdString();
    auto field = compositor.startTextField(&whyNot);
    ASSERT_TRUE(field) << whyNot.toStdString();

    // The session as the application sees it: a Wayland compositor, no X.
    const QByteArray display = qgetenv("WAYLAND_DISPLAY");
    const QByteArray x11 = qgetenv("DISPLAY");
    qputenv("WAYLAND_DISPLAY", (compositor.runtimeDir() + QLatin1Char('/') + compositor.waylandDisplay()).toUtf8());
    qunsetenv("DISPLAY");
    auto poster = std::make_shared<LinuxPasteChordPoster>();
    if (display.isEmpty())
        qunsetenv("WAYLAND_DISPLAY");
    else
        qputenv("WAYLAND_DISPLAY", display);
    if (!x11.isEmpty())
        qputenv("DISPLAY", x11);
    ASSERT_EQ(poster->deliveryPath(), DeliveryPath::virtualKeyboard);
    EXPECT_EQ(poster->compositor(),
              GetParam() == HeadlessCompositor::Kind::kwin ? WaylandCompositor::kwin : WaylandCompositor::wlroots);

    QTemporaryDir dir;
    AppSettings settings(dir.filePath(QStringLiteral("Wispel.conf")));
    std::shared_ptr<DataControlClipboard> clipboard =
        DataControlClipboard::connect(compositor.runtimeDir() + QLatin1Char('/') + compositor.waylandDisplay());
    ASSERT_TRUE(clipboard);
    // Another application, the one the user copies in (a process of its own:
    // reading what it offers waits on it).
    ChildProcess userApplication(compositor.clientEnvironment(), ChildProcess::sibling("data_control_owner"), QStringList());
    ASSERT_EQ(userApplication.waitForLine("", kWaitMs), QByteArray("ready"));
    TextInjector::Platform platform{clipboard, poster, std::make_shared<FakeNotificationPoster>()};
    platform.focusedWindow = poster->waylandFocusedWindow();
    TextInjector injector(settings, platform);

    // What the field itself says its clipboard holds: every type, base64.
    auto fieldClipboard = [&] {
        field->send("clipboard");
        const QByteArray line = field->waitForLine("clipboard ", kWaitMs);
        return QJsonDocument::fromJson(line.mid(line.indexOf(' ') + 1)).object();
    };
    // Every type and its bytes as our clipboard reads them.
    auto contents = [&] {
        IClipboard::Contents out;
        for (const QString &type : clipboard->types())
            out.insert(type, clipboard->dataForType(type).value_or(QByteArray("<refused>")));
        return out;
    };

    const QString dictations[] = {QStringLiteral("first dictation"), QStringLiteral(", second dictation")};
    QString expected;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // The user copies text and an image together in another application.
        const QByteArray userText = "the user's own copy " + QByteArray::number(i);
        const QJsonObject copied{{QStringLiteral("text/plain"), QString::fromLatin1(userText.toBase64())},
                                 {QStringLiteral("image/png"), QString::fromLatin1(pngBytes().toBase64())}};
        userApplication.send("set " + QJsonDocument(copied).toJson(QJsonDocument::Compact));
        ASSERT_EQ(userApplication.waitForLine("", kWaitMs), QByteArray("ok"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return clipboard->dataForType(QStringLiteral("text/plain")) == userText; }, kWaitMs));
        const IClipboard::Contents before = contents();
        ASSERT_EQ(before.value(QStringLiteral("image/png")), pngBytes());

        injector.injectText(dictations[i]);
        expected += dictations[i];
        EXPECT_EQ(field->waitForLine("text:" + expected.toUtf8(), kWaitMs), "text:" + expected.toUtf8());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !injector.savedPasteboardContents().has_value(); }, kWaitMs));

        // Every type back, byte for byte, for us and for the field.
        EXPECT_EQ(contents(), before);
        // The field hears of the restored selection when the compositor gets
        // round to offering it: ask until it has, then compare.
        QJsonObject seen;
        const bool arrived = QTest::qWaitFor(
            [&] {
                seen = fieldClipboard();
                for (auto it = copied.begin(); it != copied.end(); ++it)
                    if (seen.value(it.key()).toString() != it.value().toString())
                        return false;
                return true;
            },
            kWaitMs);
        EXPECT_TRUE(arrived) << "the field never saw the restored clipboard";
        for (auto it = copied.begin(); it != copied.end(); ++it)
            EXPECT_EQ(seen.value(it.key()).toString(), it.value().toString()) << it.key().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Compositors, WaylandDeliveryEndToEnd,
                         ::testing::Values(HeadlessCompositor::Kind::sway, HeadlessCompositor::Kind::kwin),
                         [](const auto &info) { return HeadlessCompositor::name(info.param).toStdString(); });

} // namespace
