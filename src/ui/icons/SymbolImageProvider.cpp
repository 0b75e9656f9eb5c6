#include "SymbolImageProvider.h"

#include "SymbolIcons.h"

SymbolImageProvider::SymbolImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

QImage SymbolImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const qsizetype slash = id.lastIndexOf(QLatin1Char('/'));
    const QString name = slash < 0 ? id : id.left(slash);
    QColor colour(Qt::black);
    if (slash >= 0) {
        const QString colourText = id.mid(slash + 1);
        const QColor parsed = QColor::fromString(
            colourText.size() == 6 || colourText.size() == 8 ? QLatin1Char('#') + colourText : colourText);
        if (parsed.isValid())
            colour = parsed;
    }
    QSize wanted = requestedSize;
    if (wanted.width() <= 0)
        wanted.setWidth(wanted.height() > 0 ? wanted.height() : 16);
    if (wanted.height() <= 0)
        wanted.setHeight(wanted.width());
    const QImage image = SymbolIcons::render(name, wanted, colour);
    if (size)
        *size = image.size();
    return image;
}
