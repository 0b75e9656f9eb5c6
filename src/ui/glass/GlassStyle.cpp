#include "GlassStyle.h"

#include <QPointer>
#include <QQmlEngine>

namespace {

// The style QML engines are given.
QPointer<GlassStyle> &served()
{
    static QPointer<GlassStyle> style;
    return style;
}

// Answers no version: the material variants.
class UnknownVersion : public IOsVersion {
public:
    QVersionNumber operatingSystemVersion() const override { return {}; }
};

} // namespace

GlassStyle::GlassStyle(std::shared_ptr<IOsVersion> provider, QObject *parent)
    : QObject(parent)
    , m_provider(std::move(provider))
{
}

GlassStyle *GlassStyle::create(QQmlEngine *, QJSEngine *)
{
    GlassStyle *style = served();
    if (!style) {
        // Lives until the process ends, like the views that read it.
        static GlassStyle *unknown = new GlassStyle(std::make_shared<UnknownVersion>());
        style = unknown;
    }
    QQmlEngine::setObjectOwnership(style, QQmlEngine::CppOwnership);
    return style;
}

void GlassStyle::serve(GlassStyle *style)
{
    served() = style;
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
