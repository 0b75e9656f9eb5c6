#include "StreamingTextModel.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Hosts a panel's view over a desktop-like backdrop (light or dark theme,
// with a pattern behind to show the translucency) and saves a picture.
void shoot(const QString &view, QSize size, QObject *model, bool dark, const QString &file)
{
    QPalette palette;
    if (dark) {
        palette.setColor(QPalette::Window, QColor("#2b2d31"));
        palette.setColor(QPalette::WindowText, QColor("#f2f2f5"));
        palette.setColor(QPalette::Button, QColor("#3a3c42"));
        palette.setColor(QPalette::ButtonText, QColor("#f2f2f5"));
    }
    QGuiApplication::setPalette(palette);

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(QString(R"(
import QtQuick
Window {
    id: w
    property QtObject model
    width: %1; height: %2; visible: true
    color: %3 ? "#1e1f24" : "#dfe3ea"
    Repeater {
        model: 40
        Rectangle { x: index * 28 - 200; y: -100; width: 9; height: 1000; rotation: 25
                    color: index % 2 ? "#c0392b" : "#2e86de"; opacity: 0.55 }
    }
    Text { x: 12; y: 40; text: "Some document text behind the panel"; font.pixelSize: 18; color: %3 ? "#ddd" : "#222" }
    Loader { Component.onCompleted: w.model ? setSource("%4", { "model": w.model }) : setSource("%4") }
}
)")
                          .arg(size.width())
                          .arg(size.height())
                          .arg(dark ? "true" : "false", view)
                          .toUtf8(),
                      QUrl());
    QObject *root = component.createWithInitialProperties({{"model", QVariant::fromValue(model)}});
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto *window = qobject_cast<QQuickWindow *>(root);
    QTest::qWait(50);
    const QImage shot = window->grabWindow();
    EXPECT_FALSE(shot.isNull());
    EXPECT_TRUE(shot.save(file)) << file.toStdString();
    delete root;
    QGuiApplication::setPalette(QPalette());
}

} // namespace

TEST(OverlayScreenshots, LivePanelAndCopiedPanelOnLightAndDarkDesktops)
{
    const QString dir = qEnvironmentVariable("WISPEL_ARTIFACTS", QDir::tempPath() + "/wispel-artifacts/overlays");
    QDir().mkpath(dir);
    const QString live = "qrc:/qt-project.org/imports/Wispel/Overlays/StreamingOverlayView.qml";
    const QString copied = "qrc:/qt-project.org/imports/Wispel/Overlays/CopiedOverlayView.qml";

    struct State {
        const char *name;
        const char *confirmed;
        const char *unconfirmed;
        bool clipboard;
    };
    const QString longText = QString("This is a long dictation that keeps going so the live text has to wrap over "
                                     "several lines inside the panel while the speaker carries on talking. ")
                                 .repeated(2);
    const State states[] = {
        {"listening", "", "", false},
        {"text", "Meet me at the station", "at half past", false},
        {"long", "", "", false},
        {"clipboard-hint", "Buy milk and eggs.", "", true},
    };
    for (bool dark : {false, true}) {
        for (const State &s : states) {
            StreamingTextModel model;
            model.setConfirmedText(QString::fromLatin1(s.confirmed));
            model.setUnconfirmedText(QString::fromLatin1(s.unconfirmed));
            if (QString(s.name) == "long") {
                model.setConfirmedText(longText);
                model.setUnconfirmedText("and the last words are still changing");
            }
            model.setIsClipboardMode(s.clipboard);
            shoot(live, QSize(440, 600), &model, dark,
                  QString("%1/live-%2-%3.png").arg(dir, s.name, dark ? "dark" : "light"));
        }
        shoot(copied, QSize(360, 200), nullptr, dark, QString("%1/copied-%2.png").arg(dir, dark ? "dark" : "light"));
    }
}
