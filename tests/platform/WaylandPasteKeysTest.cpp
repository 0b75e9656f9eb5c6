// The paste keys on a real wlroots compositor: sway 1.7 headless, with the
// tests' text field as a native Wayland client (QT_QPA_PLATFORM=wayland).
// The chord goes through our virtual keyboard and must arrive in the field;
// the focused window's app id comes from the compositor's toplevel list.
#include "IPasteChordPoster.h"
#include "TerminalPasteChords.h"
#include "VirtualKeyboardPasteChordPoster.h"
#include "WaylandConnection.h"
#include "WlrFocusedWindow.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The text field helper program, reporting its lines.
class FieldClient {
public:
    bool start(const QString &runtime, const QString &socket, const QString &appId)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        env.remove(QStringLiteral("DISPLAY"));
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] {
            while (m_process.canReadLine())
                m_lines << QString::fromUtf8(m_process.readLine()).trimmed();
        });
        m_process.start(QCoreApplication::applicationDirPath() + QStringLiteral("/e2e_text_field"),
                        {QStringLiteral("--app-id"), appId});
        return waitFor(QStringLiteral("ready"));
    }
    ~FieldClient()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    void send(const QByteArray &line)
    {
        m_lines.clear();
        m_process.write(line + '\n');
    }
    bool waitFor(const QString &line, int ms = 15000)
    {
        return QTest::qWaitFor([&] { return m_lines.contains(line); }, ms);
    }
    QStringList lines() const { return m_lines; }
    // Sends a command and waits until the client has handled it and every
    // command before it.
    bool sendAndSettle(const QByteArray &line)
    {
        send(line);
        send("clipboard");
        return QTest::qWaitFor([&] {
            return std::any_of(m_lines.begin(), m_lines.end(), [](const QString &l) { return l.startsWith(QStringLiteral("clipboard:")); });
        }, 15000);
    }

private:
    QProcess m_process;
    QStringList m_lines;
};

class WaylandPasteKeysTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *tool : {"sway", "unshare"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " not installed; scripts/setup installs it";
        }
        ASSERT_TRUE(m_dir.isValid());
        m_runtime = m_dir.filePath(QStringLiteral("runtime"));
        QDir().mkpath(m_runtime);
        QFile::setPermissions(m_runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QFile config(m_dir.filePath(QStringLiteral("config")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write("output HEADLESS-1 resolution 1024x768\n");
        config.close();
        QProcessEnvironment env;
        env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
        env.insert(QStringLiteral("HOME"), m_dir.path());
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime);
        env.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        env.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        env.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        m_sway.setProcessEnvironment(env);
        m_sway.setProcessChannelMode(QProcess::MergedChannels);
        // sway refuses to run as root: in a user namespace it is not.
        m_sway.start(QStringLiteral("unshare"), {QStringLiteral("--user"), QStringLiteral("sway"), QStringLiteral("-c"),
                                                 config.fileName()});
        const bool up = QTest::qWaitFor([&] { return !socket().isEmpty() || m_sway.state() == QProcess::NotRunning; }, 20000)
            && !socket().isEmpty();
        if (!up)
            GTEST_SKIP() << "sway did not start here: " << m_sway.readAll().right(2000).constData();
        m_connection = std::make_shared<WaylandConnection>(m_runtime + QLatin1Char('/') + socket());
        ASSERT_TRUE(m_connection->isConnected());
    }

    void TearDown() override
    {
        m_connection.reset();
        if (m_sway.state() != QProcess::NotRunning) {
            m_sway.terminate();
            if (!m_sway.waitForFinished(10000)) {
                m_sway.kill();
                m_sway.waitForFinished();
            }
        }
    }

    QString socket() const
    {
        for (const QString &name : QDir(m_runtime).entryList({QStringLiteral("wayland-*")}, QDir::System)) {
            if (!name.endsWith(QStringLiteral(".lock")))
                return name;
        }
        return {};
    }

    // A field client that has the keyboard focus.
    std::unique_ptr<FieldClient> focusedField(const QString &appId)
    {
        auto field = std::make_unique<FieldClient>();
        if (!field->start(m_runtime, socket(), appId))
            return nullptr;
        field->send("activate");
        if (!field->waitFor(QStringLiteral("active")))
            return nullptr;
        return field;
    }

    QTemporaryDir m_dir;
    QString m_runtime;
    QProcess m_sway;
    std::shared_ptr<WaylandConnection> m_connection;
};

TEST_F(WaylandPasteKeysTest, ChordsArriveInNativeField)
{
    VirtualKeyboardPasteChordPoster poster(m_connection);
    ASSERT_TRUE(poster.isAvailable());
    auto field = focusedField(QStringLiteral("wispel-test-field"));
    ASSERT_TRUE(field);

    // Both chords a Qt field pastes on; each delivery on the one keyboard.
    const struct {
        IPasteChordPoster::Chord chord;
        QByteArray text;
    } cases[] = {
        {IPasteChordPoster::Chord::controlV, "from the virtual keyboard"},
        {IPasteChordPoster::Chord::shiftInsert, "second delivery, Shift+Insert"},
        {IPasteChordPoster::Chord::controlV, "third, again Ctrl+V"},
    };
    for (const auto &c : cases) {
        field->send("set-clipboard " + c.text);
        ASSERT_TRUE(field->waitFor(QStringLiteral("clipboard-set")));
        ASSERT_TRUE(field->sendAndSettle("clear"));
        EXPECT_EQ(poster.postPasteChord(c.chord), IPasteChordPoster::Result::posted);
        EXPECT_TRUE(field->waitFor(QStringLiteral("text:") + QString::fromUtf8(c.text)))
            << field->lines().join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(WaylandPasteKeysTest, FocusedAppIdPicksTheTerminalChord)
{
    WlrFocusedWindow focused(m_connection);
    TerminalPasteChords chords(m_dir.filePath(QStringLiteral("terminals.conf")));
    auto editor = focusedField(QStringLiteral("org.example.Editor"));
    ASSERT_TRUE(editor);
    EXPECT_TRUE(QTest::qWaitFor([&] { return focused.windowClass() == QStringList{QStringLiteral("org.example.Editor")}; }, 10000))
        << focused.windowClass().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(chords.chordFor(focused.windowClass()), IPasteChordPoster::Chord::controlV);

    // A second window takes the focus: its app id counts from then on.
    auto terminal = focusedField(QStringLiteral("kitty"));
    ASSERT_TRUE(terminal);
    EXPECT_TRUE(QTest::qWaitFor([&] { return focused.windowClass() == QStringList{QStringLiteral("kitty")}; }, 10000))
        << focused.windowClass().join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(chords.chordFor(focused.windowClass()), IPasteChordPoster::Chord::controlShiftV);

    // Its window gone, the focus is back on the editor.
    terminal.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return focused.windowClass() == QStringList{QStringLiteral("org.example.Editor")}; }, 10000))
        << focused.windowClass().join(QLatin1Char(',')).toStdString();
}

} // namespace
