#include "MenuBarModel.h"
#include "MenuBarWindow.h"
#include "MenuFakes.h"
#include "SymbolIcons.h"
#include "SymbolImageProvider.h"

#include <QDir>
#include <QGuiApplication>
#include <QMutex>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

// The software scene graph keeps what it made of a closed window's images:
// the textures are never released when the window is destroyed (its render
// context is not invalidated), and with them the image data behind them.
// Matching those allocations needs full stacks through the Qt libraries.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:QSGRenderContext::textureForFactory\n"
           "leak:QQuickPixmap::load\n"
           "leak:QQuickPixmap::setImage\n";
}
extern "C" const char *__asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

namespace {

QString artifactsDir()
{
    const QString dir = qEnvironmentVariable("WISPEL_ARTIFACTS_DIR");
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../artifacts") : dir;
}

// Collects Qt warnings (QML errors and binding warnings arrive this way).
class WarningCapture {
public:
    WarningCapture() { s_previous = qInstallMessageHandler(&WarningCapture::handle); }
    ~WarningCapture() { qInstallMessageHandler(s_previous); }
    QStringList warnings() const
    {
        QMutexLocker lock(&s_mutex);
        return s_warnings;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &, const QString &message)
    {
        // The offscreen platform's own notes about what it cannot do are not ours.
        if (type == QtDebugMsg || type == QtInfoMsg || message.startsWith(QLatin1String("This plugin does not support")))
            return;
        QMutexLocker lock(&s_mutex);
        s_warnings << message;
    }
    static inline QtMessageHandler s_previous = nullptr;
    static inline QMutex s_mutex;
    static inline QStringList s_warnings;
};

class MenuBarViewTest : public ::testing::Test, protected MenuFakes {
protected:
    std::unique_ptr<MenuBarModel> model;
    std::unique_ptr<MenuBarWindow> window;

    void SetUp() override
    {
        // Drawn without a GPU, so screenshots come out the same everywhere.
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        permissions.microphone = true;
        permissions.trusted = true;
        model = std::make_unique<MenuBarModel>(&state, &permissions);
        window = std::make_unique<MenuBarWindow>(model.get());
    }
    void TearDown() override
    {
        window.reset();
        // Textures of the closed window are released through deferred deletes.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    QQuickItem *item(const char *name) const
    {
        return window->view()->rootObject()->findChild<QQuickItem *>(QString::fromLatin1(name));
    }
    void openAndSettle()
    {
        window->open(QRect());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window->view()));
        QTest::qWait(50);
    }
    void screenshot(const QString &name)
    {
        const QString dir = artifactsDir();
        QDir().mkpath(dir);
        QTest::qWait(50);
        const QImage image = window->view()->grabWindow();
        ASSERT_FALSE(image.isNull());
        ASSERT_TRUE(image.save(dir + QStringLiteral("/menu-%1.png").arg(name)));
    }
};

TEST_F(MenuBarViewTest, ViewLoadsWithoutErrorsOrWarnings)
{
    WarningCapture capture;
    QQmlEngine engine;
    engine.addImageProvider(QString::fromLatin1(SymbolImageProvider::providerId), new SymbolImageProvider);
    QQmlComponent component(&engine, QUrl(QString::fromLatin1(MenuBarWindow::viewUrl)));
    ASSERT_EQ(component.status(), QQmlComponent::Ready) << component.errorString().toStdString();
    std::unique_ptr<QObject> root(
        component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue<QObject *>(model.get())}}));
    ASSERT_TRUE(root);
    // Through every state the bindings go through.
    state.setRecording(true);
    service.setStreaming(true);
    service.loading = true;
    service.changed();
    state.setLastTranscription(QStringLiteral("text"));
    QTest::qWait(10);
    EXPECT_TRUE(capture.warnings().isEmpty()) << capture.warnings().join(QLatin1Char('\n')).toStdString();
}

TEST_F(MenuBarViewTest, WindowShowsTheModelAndClosesOnEscape)
{
    WarningCapture capture;
    service.modelLoaded = true;
    service.changed();
    openAndSettle();
    EXPECT_TRUE(model->isPolling()) << "coming on screen starts the poll";
    EXPECT_EQ(item("statusText")->property("text").toString(), "Ready");
    EXPECT_FALSE(item("spinner")->isVisible());
    EXPECT_FALSE(item("lastTranscriptionBlock")->isVisible()) << "empty transcription hides the block";
    EXPECT_FALSE(item("updatesButton")->isEnabled()) << "no check possible";
    EXPECT_EQ(item("autoPasteButton")->property("text").toString(), "Auto-Paste On");
    EXPECT_NEAR(window->view()->rootObject()->width(), 280 + 2 * 12, 1);

    updates.setCanCheck(true);
    EXPECT_TRUE(item("updatesButton")->isEnabled());

    state.setLastTranscription(QStringLiteral("one two three four five six seven eight nine ten eleven twelve "
                                                  "thirteen fourteen fifteen sixteen seventeen eighteen nineteen "
                                                  "twenty twenty-one twenty-two twenty-three twenty-four"));
    QQuickItem *last = item("lastTranscription");
    EXPECT_TRUE(item("lastTranscriptionBlock")->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return last->property("lineCount").toInt() == 2; }, 3000))
        << last->property("lineCount").toInt();
    EXPECT_TRUE(last->property("truncated").toBool());

    service.loading = true;

    service.changed();
    EXPECT_TRUE(item("spinner")->isVisible());
    EXPECT_FALSE(item("statusSymbol")->isVisible());

    QTest::keyClick(window->view(), Qt::Key_Escape);
    EXPECT_FALSE(window->isOpen());
    EXPECT_FALSE(model->isPolling()) << "leaving the screen stops the poll";
    EXPECT_TRUE(capture.warnings().isEmpty()) << capture.warnings().join(QLatin1Char('\n')).toStdString();
}

TEST_F(MenuBarViewTest, ClickingButtonsCallsTheModel)
{
    openAndSettle();
    updates.setCanCheck(true);
    QTest::qWait(10);
    QMetaObject::invokeMethod(item("updatesButton"), "clicked");
    EXPECT_EQ(updateChecks(), 1);
    permissions.trusted = false;
    state.keyboardRetries = 0;
    QMetaObject::invokeMethod(item("refreshButton"), "clicked");
    EXPECT_EQ(item("autoPasteButton")->property("text").toString(), "Enable Auto-Paste");
    EXPECT_EQ(state.keyboardRetries, 0);
}

// The refresh button shows only a symbol: hovering it says what it does.
TEST_F(MenuBarViewTest, RefreshButtonSaysWhatItDoes)
{
    const QString said = QStringLiteral("Check microphone and auto-paste again");
    openAndSettle();
    QQuickItem *refresh = item("refreshButton");
    ASSERT_NE(refresh, nullptr);
    EXPECT_EQ(refresh->property("text").toString(), QString()) << "a symbol, no label";
    const std::function<QQuickItem *(QQuickItem *)> shown = [&](QQuickItem *at) -> QQuickItem * {
        if (at->isVisible() && at->property("text").toString() == said && at != refresh)
            return at;
        for (QQuickItem *child : at->childItems())
            if (QQuickItem *found = shown(child))
                return found;
        return nullptr;
    };
    EXPECT_EQ(shown(window->view()->contentItem()), nullptr);
    const QPointF centre = refresh->mapToScene(QPointF(refresh->width() / 2, refresh->height() / 2));
    QTest::mouseMove(window->view(), QPoint(1, 1));
    QTest::mouseMove(window->view(), centre.toPoint());
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown(window->view()->contentItem()) != nullptr; }, 5000))
        << "no tool tip on hover";
}

TEST_F(MenuBarViewTest, Screenshots)
{
    // Written for a person to look at: the menu in its main states.
    state.setLastTranscription(QStringLiteral("Remember to buy oat milk and call the dentist about Thursday."));
    service.modelLoaded = true;
    service.changed();
    openAndSettle();
    screenshot(QStringLiteral("idle"));

    state.setRecording(true);
    service.setStreaming(true);
    screenshot(QStringLiteral("recording"));
    state.setRecording(false);
    service.setStreaming(false);

    service.loading = true;

    service.changed();
    service.status = QStringLiteral("Downloading base");
    service.changed();
    service.progress = 0.456;
    service.changed();
    screenshot(QStringLiteral("loading"));
    service.loading = false;
    service.changed();

    permissions.trusted = false;
    permissions.microphone = false;
    model->refreshPermissions();
    screenshot(QStringLiteral("clipboard-mode"));

    // The dark palette of a dark desktop theme.
    const QPalette light = QGuiApplication::palette();
    QPalette dark(QColor(0x30, 0x30, 0x33), QColor(0x24, 0x24, 0x26));
    dark.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::ButtonText, QColor(0xee, 0xee, 0xee));
    dark.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
    QGuiApplication::setPalette(dark);
    screenshot(QStringLiteral("dark"));
    QGuiApplication::setPalette(light);
}

TEST(SymbolIconsTest, EverySymbolTheViewsNameIsDrawn)
{
    const char *names[] = {"mic", "mic.fill", "waveform", "waveform.circle.fill", "record.circle.fill",
                           "checkmark.circle.fill", "xmark.circle.fill", "doc.on.clipboard", "arrow.clockwise",
                           "gear", "arrow.triangle.2.circlepath"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        const QImage image = SymbolIcons::render(QString::fromLatin1(name), QSize(32, 32), Qt::red);
        ASSERT_FALSE(image.isNull());
        int inked = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x)
                if (qAlpha(image.pixel(x, y)) > 128) {
                    ++inked;
                    EXPECT_TRUE(qGreen(image.pixel(x, y)) == 0 && qBlue(image.pixel(x, y)) == 0);
                }
        EXPECT_GT(inked, 20) << "visible";
        EXPECT_LT(inked, 32 * 32) << "not a solid square";
    }
    for (const char *name : {"mic", "mic.fill", "waveform"})
        EXPECT_FALSE(SymbolIcons::trayIcon(QString::fromLatin1(name)).isNull()) << name;
    EXPECT_TRUE(SymbolIcons::render(QStringLiteral("no.such.symbol"), QSize(16, 16), Qt::red).isNull());
    EXPECT_TRUE(SymbolIcons::symbolPath(QStringLiteral("../tray/mic")).isEmpty());

    SymbolImageProvider provider;
    QSize size;
    const QImage tinted = provider.requestImage(QStringLiteral("gear/2ea043"), &size, QSize(20, 20));
    EXPECT_EQ(size, QSize(20, 20));
    EXPECT_FALSE(tinted.isNull());
}

} // namespace
