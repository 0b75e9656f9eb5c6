#pragma once

#include <QQuickImageProvider>

// Serves "image://symbol/<name>/<rrggbb or colour name>" to QML: a symbol of
// the icon set, tinted, drawn at the requested size so it stays crisp.
class SymbolImageProvider : public QQuickImageProvider {
public:
    static constexpr const char *providerId = "symbol";

    SymbolImageProvider();
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
