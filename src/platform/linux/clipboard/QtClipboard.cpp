#include "QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

// Targets of the X selection protocol itself: they describe the transfer,
// not the user's data, and the clipboard owner answers them on its own.
bool isProtocolTarget(const QString &type)
{
    static const QStringList protocol = {"TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "DELETE", "INCR"};
    return protocol.contains(type);
}

} // namespace

QtClipboard::QtClipboard(QObject *parent)
    : QtClipboard(QClipboard::Clipboard, parent)
{
}

QtClipboard::QtClipboard(QClipboard::Mode mode, QObject *parent)
    : QObject(parent)
    , m_mode(mode)
{
    // Emitted for our own writes and, through XFixes, when another client
    // takes the selection.
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode changed) {
        if (changed == m_mode)
            ++m_changeCount;
    });
}

bool QtClipboard::hasPrimarySelection()
{
    return QGuiApplication::clipboard()->supportsSelection();
}

QStringList QtClipboard::types()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(m_mode);
    QStringList result;
    if (!data)
        return result;
    const QStringList formats = data->formats();
    for (const QString &format : formats)
        if (!format.isEmpty() && !isProtocolTarget(format))
            result << format;
    return result;
}

std::optional<QByteArray> QtClipboard::dataForType(const QString &type)
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(m_mode);
    if (!data || !data->hasFormat(type))
        return std::nullopt;
    QByteArray bytes = data->data(type);
    // An owner that does not answer in time gives nothing: leave the type out
    // rather than put back an empty value under it.
    if (bytes.isEmpty())
        return std::nullopt;
    return bytes;
}

void QtClipboard::writeString(const QString &text)
{
    auto *data = new QMimeData;
    data->setText(text);
    QGuiApplication::clipboard()->setMimeData(data, m_mode);
}

void QtClipboard::writeContents(const Contents &contents)
{
    auto *data = new QMimeData;
    for (auto it = contents.cbegin(); it != contents.cend(); ++it)
        data->setData(it.key(), it.value());
    QGuiApplication::clipboard()->setMimeData(data, m_mode);
}
