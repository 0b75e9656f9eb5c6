#include "CompositorBindings.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

TEST(CompositorBindings, EachDesktopGetsItsOwnLinesAndTheReadmeShowsTheSame)
{
    struct Case {
        const char *currentDesktop;
        const char *desktop;
        const char *firstLine;
    };
    const Case cases[] = {
        {"sway", "sway", "bindsym --no-repeat Super_R exec wispel --start"},
        {"Hyprland", "Hyprland", "bind = , Super_R, exec, wispel --start"},
        {"GNOME", "GNOME", "wispel --toggle"},
        {"ubuntu:GNOME", "GNOME", "wispel --toggle"},
        {"KDE", "KDE Plasma", "wispel --toggle"},
        {"XFCE", "your desktop", "wispel --start"},
        {"", "your desktop", "wispel --start"},
    };
    QFile readme(QStringLiteral(WISPEL_SOURCE_DIR "/README.md"));
    ASSERT_TRUE(readme.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(readme.readAll());
    for (const Case &c : cases) {
        const CompositorBindings bindings = CompositorBindings::forDesktop(QString::fromLatin1(c.currentDesktop));
        EXPECT_EQ(bindings.desktop, QString::fromLatin1(c.desktop)) << c.currentDesktop;
        EXPECT_EQ(bindings.lines.split(QLatin1Char('\n')).first(), QString::fromLatin1(c.firstLine)) << c.currentDesktop;
        EXPECT_FALSE(bindings.where.isEmpty());
        // Every line the settings window offers is the README's too.
        for (const QString &line : bindings.lines.split(QLatin1Char('\n')))
            EXPECT_TRUE(text.contains(line)) << line.toStdString() << " is not in the README";
    }
    EXPECT_EQ(CompositorBindings::forDesktop(QStringLiteral("sway")).lines,
              QStringLiteral("bindsym --no-repeat Super_R exec wispel --start\n"
                             "bindsym --release Super_R exec wispel --stop"));
}

} // namespace
