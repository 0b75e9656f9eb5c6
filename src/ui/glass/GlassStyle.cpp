#include "GlassStyle.h"

#include "LinuxOsVersion.h"

#include <QQmlEngine>

GlassStyle::GlassStyle()
    : m_provider(std::make_shared<LinuxOsVersion>())
{
}

GlassStyle *GlassStyle::instance()
{
    // Lives until the process ends, like the views that read it.
    static GlassStyle *style = new GlassStyle;
    return style;
}

GlassStyle *GlassStyle::create(QQmlEngine *, QJSEngine *)
{
    GlassStyle *style = instance();
    QQmlEngine::setObjectOwnership(style, QQmlEngine::CppOwnership);
    return style;
}

void GlassStyle::setVersionProvider(std::shared_ptr<IOsVersion> provider)
{
    GlassStyle *style = instance();
    style->m_provider = provider ? std::move(provider) : std::make_shared<LinuxOsVersion>();
    emit style->versionChanged();
}

QVersionNumber GlassStyle::version() const
{
    return m_provider->operatingSystemVersion();
}

bool GlassStyle::usesGlass() const
{
    return version().normalized() >= QVersionNumber(26);
}

bool GlassStyle::hasSymbolEffects() const
{
    return version().normalized() >= QVersionNumber(15);
}
