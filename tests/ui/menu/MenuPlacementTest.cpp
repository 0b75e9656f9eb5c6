#include "MenuPlacement.h"

#include <gtest/gtest.h>

namespace {

TEST(MenuPlacementTest, OpensBesideTheIconOrAtThePointerInsideTheScreen)
{
    const QRect screen(0, 28, 1920, 1052); // a 28-pixel top panel is excluded
    const QSize menu(304, 300);
    const struct {
        const char *name;
        QRect icon;
        QPoint pointer;
        QPoint expected;
    } cases[] = {
        {"icon in a top panel", QRect(1800, 2, 24, 24), {}, QPoint(1616, 30)},
        {"icon near the right end is kept on screen", QRect(1890, 2, 24, 24), {}, QPoint(1616, 30)},
        {"icon in a bottom panel", QRect(900, 1056, 24, 24), {}, QPoint(759, 1056 - 4 - 300)},
        {"icon in a left panel", QRect(2, 600, 24, 24), {}, QPoint(30, 461)},
        {"icon in a right panel", QRect(1894, 600, 24, 24), {}, QPoint(1894 - 4 - 304, 461)},
        {"no icon geometry: at the pointer", QRect(), QPoint(500, 400), QPoint(500, 400)},
        {"pointer near the bottom right opens up and left", QRect(), QPoint(1900, 1000), QPoint(1596, 700)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MenuPlacement::position(c.icon, c.pointer, menu, screen), c.expected);
    }
    // Larger than the area: the top-left corner stays visible.
    EXPECT_EQ(MenuPlacement::position(QRect(), QPoint(10, 40), QSize(4000, 2000), screen), QPoint(0, 28));
}

} // namespace
