// A dictation delivered on real compositors started headless (sway, KWin):
// the text injector with the session's paste keys (LinuxPasteChordPoster,
// which picks the virtual keyboard on sway and KWin's fake input, offered to
// the program a .desktop entry names, on KWin) and the focused app id where
// there is one, pasting into the rig's native Wayland text field, and the
// user's clipboard put back after. Nothing runs as root on the way: sway in
// a user namespace of its own, and no device files.
//
// The clipboard here is the wl-clipboard tools' (wl-copy holds what is
// written, wl-paste reads), which offer one type per owner: the cases keep
// to one type each (text, an image).
#include "AppSettings.h"
#include "FakeNotificationPoster.h"
#include "HeadlessCompositor.h"
#include "IClipboard.h"
#include "LinuxPasteChordPoster.h"
#include "TextInjector.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

constexpr int kWaitMs = 20000; // a safety net only; every wait is for a condition

// The compositor's clipboard through wl-copy and wl-paste.
class WlClipboardTools : public IClipboard {
public:
    explicit WlClipboardTools(QProcessEnvironment environment)
        : m_environment(std::move(environment))
    {
    }
    ~WlClipboardTools() override { stopOwner(); }

    QStringList types() override
    {
        const QString out = QString::fromUtf8(run({QStringLiteral("--list-types")}));
        return out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    std::optional<QByteArray> dataForType(const QString &type) override
    {
        return run({QStringLiteral("--no-newline"), QStringLiteral("--type"), type});
    }
    void writeString(const QString &text) override
    {
        writeContents({{QStringLiteral("text/plain;charset=utf-8"), text.toUtf8()}});
    }
    void writeContents(const Contents &contents) override
    {
        stopOwner();
        ++m_changes;
        if (contents.isEmpty())
            return;
        // One type per wl-copy (which adds the usual text aliases itself):
        // an image where there is one, else plain text, else the first.
        QString type = contents.firstKey();
        for (const QString &candidate : {QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain")}) {
            if (contents.contains(candidate))
                type = candidate;
        }
        for (const QString &candidate : contents.keys()) {
            if (candidate.startsWith(QStringLiteral("image/")))
                type = candidate;
        }
        m_owner = std::make_unique<QProcess>();
        m_owner->setProcessEnvironment(m_environment);
        m_owner->start(QStringLiteral("wl-copy"), {QStringLiteral("--foreground"), QStringLiteral("--type"), type});
        m_owner->write(contents.value(type));
        m_owner->closeWriteChannel();
        // Offered once wl-paste sees it. Until wl-copy has taken the
        // clipboard it is empty, and wl-paste on KWin then waits for an
        // offer that does not come: each look is cut short.
        (void)QTest::qWaitFor(
            [&] {
                return QString::fromUtf8(run({QStringLiteral("--list-types")}, 500)).split(QLatin1Char('\n')).contains(type);
            },
            kWaitMs);
    }
    quint64 changeCount() const override { return m_changes; }

private:
    QByteArray run(const QStringList &args, int ms = kWaitMs)
    {
        QProcess paste;
        paste.setProcessEnvironment(m_environment);
        paste.start(QStringLiteral("wl-paste"), args);
        if (!paste.waitForFinished(ms)) {
            paste.kill();
            paste.waitForFinished();
            return {};
        }
        return paste.exitCode() == 0 ? paste.readAllStandardOutput() : QByteArray();
    }
    void stopOwner()
    {
        if (!m_owner)
            return;
        m_owner->terminate();
        m_owner->waitForFinished(5000);
        m_owner.reset();
    }

    QProcessEnvironment m_environment;
    std::unique_ptr<QProcess> m_owner;
    quint64 m_changes = 0;
};

QByteArray pngBytes()
{
    // A 1x1 PNG: the bytes are compared, not decoded.
    return QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==");
}

class WaylandDeliveryEndToEnd : public ::testing::TestWithParam<HeadlessCompositor::Kind> {};

TEST_P(WaylandDeliveryEndToEnd, DictationArrivesInNativeFieldAndClipboardComesBack)
{
    for (const char *tool : {"wl-copy", "wl-paste"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " not installed; scripts/setup installs it";
    }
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
    const QProcessEnvironment environment = compositor.clientEnvironment();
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
    auto clipboard = std::make_shared<WlClipboardTools>(environment);
    TextInjector::Platform platform{clipboard, poster, std::make_shared<FakeNotificationPoster>()};
    platform.focusedWindow = poster->waylandFocusedWindow();
    TextInjector injector(settings, platform);

    const struct {
        const char *name;
        QString type;
        QByteArray bytes;
        QString dictated;
    } cases[] = {
        {"text on the clipboard", QStringLiteral("text/plain"), "the user's own copy", QStringLiteral("first dictation")},
        {"an image on the clipboard", QStringLiteral("image/png"), pngBytes(), QStringLiteral(", second dictation")},
    };
    QString expected;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        clipboard->writeContents({{c.type, c.bytes}});
        ASSERT_EQ(clipboard->dataForType(c.type), c.bytes);

        injector.injectText(c.dictated);
        expected += c.dictated;
        EXPECT_EQ(field->waitForLine("text:" + expected.toUtf8(), kWaitMs), "text:" + expected.toUtf8());
        // Put back once the restore has run: the same type, byte for byte.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !injector.savedPasteboardContents().has_value(); }, kWaitMs));
        EXPECT_TRUE(clipboard->types().contains(c.type)) << clipboard->types().join(',').toStdString();
        EXPECT_EQ(clipboard->dataForType(c.type), c.bytes);
    }
}

INSTANTIATE_TEST_SUITE_P(Compositors, WaylandDeliveryEndToEnd,
                         ::testing::Values(HeadlessCompositor::Kind::sway, HeadlessCompositor::Kind::kwin),
                         [](const auto &info) { return HeadlessCompositor::name(info.param).toStdString(); });

} // namespace
