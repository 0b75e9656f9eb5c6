// Which clipboard backend a session gets, and the Qt platform asked for on a
// desktop that offers no data-control.
#include "ClipboardChooser.h"
#include "HeadlessCompositor.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {

TEST(ClipboardChooser, PathFollowsWhatTheSessionOffers)
{
    const struct {
        bool x11;
        bool dataControl;
        const char *qtPlatform;
        ClipboardPath expected;
    } cases[] = {
        {true, false, "xcb", ClipboardPath::x11Selection},
        {false, true, "wayland", ClipboardPath::dataControl},
        {false, true, "xcb", ClipboardPath::dataControl},
        {false, false, "xcb", ClipboardPath::xwaylandSelection},
        {false, false, "wayland", ClipboardPath::focusedOnly},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.qtPlatform) + (c.x11 ? " x11" : " wayland") + (c.dataControl ? " data-control" : ""));
        EXPECT_EQ(ClipboardChooser::pathFor(c.x11, c.dataControl, QString::fromLatin1(c.qtPlatform)), c.expected);
    }
}

// The process environment as a session of the compositor would set it, put
// back afterwards.
class SessionVariables {
public:
    explicit SessionVariables(const QMap<QByteArray, QByteArray> &values)
    {
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            m_saved.insert(it.key(), qEnvironmentVariableIsSet(it.key()) ? std::optional(qgetenv(it.key())) : std::nullopt);
            if (it.value().isNull())
                qunsetenv(it.key());
            else
                qputenv(it.key(), it.value());
        }
    }
    ~SessionVariables()
    {
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it) {
            if (*it)
                qputenv(it.key(), **it);
            else
                qunsetenv(it.key());
        }
    }

private:
    QMap<QByteArray, std::optional<QByteArray>> m_saved;
};

TEST(ClipboardChooser, AsksForX11OnlyWhereTheCompositorOffersNoDataControl)
{
    const struct {
        HeadlessCompositor::Kind kind;
        QByteArray expected;
    } cases[] = {{HeadlessCompositor::Kind::sway, {}}, {HeadlessCompositor::Kind::kwin, {}},
                 {HeadlessCompositor::Kind::mutter, "xcb"}};
    int ran = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(HeadlessCompositor::name(c.kind).toStdString());
        HeadlessCompositor compositor(c.kind);
        QString whyNot;
        if (!compositor.start(&whyNot))
            continue;
        ++ran;
        const QByteArray socket = QDir(compositor.runtimeDir()).filePath(compositor.waylandDisplay()).toUtf8();
        {
            SessionVariables session({{"WAYLAND_DISPLAY", socket},
                                      {"DISPLAY", ":99"},
                                      {"XDG_SESSION_TYPE", "wayland"},
                                      {"QT_QPA_PLATFORM", QByteArray()}});
            EXPECT_EQ(ClipboardChooser::qtPlatformToRequest(), c.expected);
        }
        {
            // A platform the user chose stays.
            SessionVariables session({{"WAYLAND_DISPLAY", socket},
                                      {"DISPLAY", ":99"},
                                      {"XDG_SESSION_TYPE", "wayland"},
                                      {"QT_QPA_PLATFORM", "wayland"}});
            EXPECT_EQ(ClipboardChooser::qtPlatformToRequest(), QByteArray());
        }
        {
            // No Xwayland: nothing better to ask for.
            SessionVariables session({{"WAYLAND_DISPLAY", socket},
                                      {"DISPLAY", QByteArray()},
                                      {"XDG_SESSION_TYPE", "wayland"},
                                      {"QT_QPA_PLATFORM", QByteArray()}});
            EXPECT_EQ(ClipboardChooser::qtPlatformToRequest(), QByteArray());
        }
    }
    if (ran == 0)
        GTEST_SKIP() << "no compositor started here";
}

} // namespace
