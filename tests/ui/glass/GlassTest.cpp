#include "FakeOsVersion.h"
#include "GlassStyle.h"
#include "LinuxOsVersion.h"

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <gtest/gtest.h>
#include <memory>

namespace {

class GlassTest : public ::testing::Test {
protected:
    void SetUp() override { GlassStyle::serve(&style); }
    void TearDown() override { GlassStyle::serve(nullptr); }

    void useVersion(const QString &version)
    {
        os->version = QVersionNumber::fromString(version);
        emit style.versionChanged();
    }

    // Instantiates `body` (QML with Wispel.Glass imported) and keeps it alive
    // for the rest of the test.
    QObject *create(const QString &body)
    {
        auto component = std::make_unique<QQmlComponent>(&engine);
        component->setData(("import QtQuick\nimport Wispel.Glass\n" + body).toUtf8(), QUrl("qrc:/glass-test.qml"));
        QObject *object = component->create();
        EXPECT_NE(object, nullptr) << component->errorString().toStdString();
        objects.emplace_back(object);
        return object;
    }

    static QQuickItem *child(QObject *root, const char *name)
    {
        return root->findChild<QQuickItem *>(QString::fromLatin1(name));
    }

    std::shared_ptr<FakeOsVersion> os = std::make_shared<FakeOsVersion>(QVersionNumber());
    GlassStyle style{os};
    QQmlEngine engine;
    std::vector<std::unique_ptr<QObject>> objects;
};

struct VersionCase {
    const char *version;
    bool glass;
};

} // namespace

TEST_F(GlassTest, VersionTestPicksTheVariantOfEveryPiece)
{
    const VersionCase cases[] = {
        {"14.0.0", false}, {"15.4", false}, {"25.9.9", false}, {"6.1.0", false},
        {"26.0.0", true},  {"26", true},    {"27.2.1", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        useVersion(QString::fromLatin1(c.version));
        EXPECT_EQ(style.usesGlass(), c.glass);

        for (const char *piece : {"GlassBackgroundModifier", "OpaqueGlassBackgroundModifier"}) {
            SCOPED_TRACE(piece);
            QObject *bg = create(QString("%1 { width: 100; height: 40; cornerRadius: 12 }").arg(piece));
            ASSERT_TRUE(bg);
            EXPECT_EQ(bg->property("isGlass").toBool(), c.glass);
            EXPECT_EQ(child(bg, "material")->isVisible(), !c.glass);
            EXPECT_EQ(child(bg, "glass")->property("active").toBool(), c.glass);
            EXPECT_EQ(child(bg, "material")->property("radius").toReal(), 12.0);
        }
        for (const char *piece : {"GlassButtonModifier", "GlassProminentButtonModifier"}) {
            SCOPED_TRACE(piece);
            QObject *button = create(QString("%1 { text: \"OK\" }").arg(piece));
            ASSERT_TRUE(button);
            EXPECT_EQ(child(button, "bordered")->isVisible(), !c.glass);
            EXPECT_EQ(child(button, "glass")->property("active").toBool(), c.glass);
        }
        QObject *container = create("OptionalGlassContainer { Rectangle { width: 30; height: 20 } }");
        ASSERT_TRUE(container);
        EXPECT_EQ(container->property("isGlass").toBool(), c.glass);
        // The content keeps its size in both variants.
        EXPECT_EQ(container->property("implicitWidth").toReal(), 30.0);
        EXPECT_EQ(container->property("implicitHeight").toReal(), 20.0);
    }
}

TEST_F(GlassTest, PiecesFollowAVersionChangeAndTheRunningSystemDrawsMaterial)
{
    useVersion("14.0.0");
    QObject *bg = create("OpaqueGlassBackgroundModifier { width: 10; height: 10 }");
    ASSERT_TRUE(bg);
    EXPECT_FALSE(bg->property("isGlass").toBool());

    useVersion("26.0.0");
    EXPECT_TRUE(bg->property("isGlass").toBool());
    EXPECT_TRUE(child(bg, "glass")->property("active").toBool());

    // The running Linux system answers its kernel release: below 26.
    const GlassStyle running(std::make_shared<LinuxOsVersion>());
    EXPECT_FALSE(running.usesGlass());
    EXPECT_FALSE(running.systemVersion().isEmpty());
}

TEST(GlassStyleServed, WithoutAServedStyleThePiecesDrawMaterial)
{
    // Windows made without the composition root (view tests) still find a
    // style: one that knows no version.
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Wispel.Glass\n"
                      "QtObject { property bool material: GlassStyle.usesGlass === false && GlassStyle.systemVersion === \"\" }",
                      QUrl("qrc:/glass-unserved.qml"));
    std::unique_ptr<QObject> object(component.create());
    ASSERT_TRUE(object) << component.errorString().toStdString();
    EXPECT_TRUE(object->property("material").toBool());
}

TEST_F(GlassTest, SymbolEffectsFromVersion15)
{
    const std::pair<const char *, bool> cases[] = {{"14.9", false}, {"15.0.0", true}, {"26.0.0", true}};
    for (const auto &[version, effects] : cases) {
        useVersion(QString::fromLatin1(version));
        EXPECT_EQ(style.hasSymbolEffects(), effects) << version;
    }
}

// Draws every piece in both variants over a light and a dark desktop (with a
// pattern behind, to show the translucency) and writes the pictures as
// artifacts for a person to judge.
TEST_F(GlassTest, ScreenshotsOfBothVariants)
{
    const QString dir = qEnvironmentVariable("WISPEL_ARTIFACTS", QDir::tempPath() + "/wispel-artifacts/glass");
    QDir().mkpath(dir);
    for (const char *version : {"14.0.0", "26.0.0"}) {
        useVersion(QString::fromLatin1(version));
        for (const char *backdrop : {"light", "dark"}) {
            QObject *root = create(QString(R"(
Window {
    width: 360; height: 130; visible: true
    color: "%1" === "light" ? "#e8e8ec" : "#24262b"
    Repeater {
        model: 12
        Rectangle { x: index * 32 - 40; y: -20; width: 10; height: 200; rotation: 30
                    color: index %% 2 ? "#c0392b" : "#2e86de"; opacity: 0.7 }
    }
    Column {
        x: 16; y: 16; spacing: 12
        Row {
            spacing: 12
            Item { width: 150; height: 44
                GlassBackgroundModifier { anchors.fill: parent; cornerRadius: 10 }
                Text { anchors.centerIn: parent; text: "Glass background"; color: GlassPalette.secondary } }
            Item { width: 170; height: 44
                OpaqueGlassBackgroundModifier { anchors.fill: parent; cornerRadius: 12 }
                Text { anchors.centerIn: parent; text: "Opaque glass background"; color: GlassPalette.primary } }
        }
        OptionalGlassContainer {
            Row { spacing: 12
                GlassButtonModifier { text: "Cancel" }
                GlassProminentButtonModifier { text: "Continue" } }
        }
    }
})").arg(QString::fromLatin1(backdrop)).replace("%%", "%"));
            ASSERT_TRUE(root);
            auto *window = qobject_cast<QQuickWindow *>(root);
            ASSERT_TRUE(window);
            const QImage shot = window->grabWindow();
            ASSERT_FALSE(shot.isNull());
            const QString file = QString("%1/glass-%2-on-%3.png").arg(dir, QString::fromLatin1(version), QString::fromLatin1(backdrop));
            EXPECT_TRUE(shot.save(file)) << file.toStdString();
        }
    }
}
