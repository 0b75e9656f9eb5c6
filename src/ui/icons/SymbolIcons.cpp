#include "SymbolIcons.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace SymbolIcons {

QString symbolPath(const QString &name)
{
    const QString path = QStringLiteral(":/icons/symbols/%1.svg").arg(name);
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && QFile::exists(path) ? path : QString();
}

QString trayPath(const QString &name)
{
    const QString path = QStringLiteral(":/icons/tray/%1.svg").arg(name);
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && QFile::exists(path) ? path : QString();
}

QIcon trayIcon(const QString &name)
{
    const QString path = trayPath(name);
    return path.isEmpty() ? QIcon() : QIcon(path);
}

QString applicationIconPath()
{
    return QStringLiteral(":/icons/wispel.svg");
}

QImage render(const QString &name, const QSize &size, const QColor &colour)
{
    const QString path = symbolPath(name);
    if (path.isEmpty() || size.isEmpty())
        return QImage();
    QSvgRenderer renderer(path);
    if (!renderer.isValid())
        return QImage();
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    // The glyph is black on transparent: keep its coverage, take the colour.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour);
    painter.end();
    return image;
}

} // namespace SymbolIcons
