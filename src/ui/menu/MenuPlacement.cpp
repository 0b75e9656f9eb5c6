#include "MenuPlacement.h"

#include <algorithm>

namespace MenuPlacement {

namespace {
int clampAxis(int value, int low, int length, int available)
{
    // A window larger than the area keeps its top/left edge visible.
    const int high = low + available - length;
    return high < low ? low : std::clamp(value, low, high);
}
} // namespace

QPoint position(const QRect &icon, const QPoint &pointer, const QSize &window, const QRect &available)
{
    QPoint p;
    if (icon.isValid() && !icon.isEmpty()) {
        // The icon sits in a panel along the screen edge nearest to it; the
        // window opens from that edge, next to the icon.
        const QPoint centre = icon.center();
        const int toTop = centre.y() - available.top();
        const int toBottom = available.bottom() - centre.y();
        const int toLeft = centre.x() - available.left();
        const int toRight = available.right() - centre.x();
        const int nearest = std::min({toTop, toBottom, toLeft, toRight});
        if (nearest == toTop || nearest == toBottom) {
            p.setX(centre.x() - window.width() / 2);
            p.setY(nearest == toTop ? icon.bottom() + 1 + gap : icon.top() - gap - window.height());
        } else {
            p.setX(nearest == toLeft ? icon.right() + 1 + gap : icon.left() - gap - window.width());
            p.setY(centre.y() - window.height() / 2);
        }
    } else {
        // Open towards the screen's middle from the pointer.
        p.setX(pointer.x() + window.width() <= available.right() + 1 ? pointer.x() : pointer.x() - window.width());
        p.setY(pointer.y() + window.height() <= available.bottom() + 1 ? pointer.y() : pointer.y() - window.height());
    }
    p.setX(clampAxis(p.x(), available.left(), window.width(), available.width()));
    p.setY(clampAxis(p.y(), available.top(), window.height(), available.height()));
    return p;
}

} // namespace MenuPlacement
