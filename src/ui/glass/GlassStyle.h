#pragma once

#include "IOsVersion.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <memory>

class QQmlEngine;
class QJSEngine;

// Decides which variant the glass pieces draw: the glass one from system
// version 26.0.0 on, the material/bordered one before. The version comes from
// the provider the style is made with and is asked again every time a piece
// reads these properties. The composition root makes the style with the
// running system's version and serves it to QML.
class GlassStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString systemVersion READ systemVersion NOTIFY versionChanged)
    Q_PROPERTY(bool usesGlass READ usesGlass NOTIFY versionChanged)
    Q_PROPERTY(bool hasSymbolEffects READ hasSymbolEffects NOTIFY versionChanged)

public:
    explicit GlassStyle(std::shared_ptr<IOsVersion> provider, QObject *parent = nullptr);

    // The style every QML engine of the process reads as `GlassStyle`: the
    // one served (which must outlive the engines that read it); none served,
    // a style that knows no version and draws the material variants.
    static GlassStyle *create(QQmlEngine *, QJSEngine *);
    static void serve(GlassStyle *style);

    QVersionNumber version() const;
    QString systemVersion() const { return version().toString(); }
    // System version 26.0.0 or newer (26 and 26.0 count as 26.0.0): glass effects.
    bool usesGlass() const;
    // System version 15.0.0 or newer: animated symbol effects (the breathe).
    bool hasSymbolEffects() const;

signals:
    // Emitted by whoever knows the provider's answer changed.
    void versionChanged();

private:
    std::shared_ptr<IOsVersion> m_provider;
};
