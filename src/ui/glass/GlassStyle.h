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
// an injectable provider (the running system's by default) and is asked again
// every time a piece reads these properties.
class GlassStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString systemVersion READ systemVersion NOTIFY versionChanged)
    Q_PROPERTY(bool usesGlass READ usesGlass NOTIFY versionChanged)
    Q_PROPERTY(bool hasSymbolEffects READ hasSymbolEffects NOTIFY versionChanged)

public:
    // The one instance shared by every QML engine of the process.
    static GlassStyle *instance();
    static GlassStyle *create(QQmlEngine *, QJSEngine *);

    // Replaces the version provider; null restores the running system's.
    static void setVersionProvider(std::shared_ptr<IOsVersion> provider);

    QVersionNumber version() const;
    QString systemVersion() const { return version().toString(); }
    // System version 26.0.0 or newer (26 and 26.0 count as 26.0.0): glass effects.
    bool usesGlass() const;
    // System version 15.0.0 or newer: animated symbol effects (the breathe).
    bool hasSymbolEffects() const;

signals:
    void versionChanged();

private:
    GlassStyle();
    std::shared_ptr<IOsVersion> m_provider;
};
