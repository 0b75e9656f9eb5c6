#include "DeliveryPathText.h"

#include <QFile>

namespace DeliveryPathText {

QString title(DeliveryPath path)
{
    switch (path) {
    case DeliveryPath::xtest:
        return QStringLiteral("Typed through the X server (XTEST)");
    case DeliveryPath::virtualKeyboard:
        return QStringLiteral("Typed through your compositor's virtual keyboard");
    case DeliveryPath::remoteDesktopPortal:
        return QStringLiteral("Typed through your desktop's remote control permission");
    case DeliveryPath::uinput:
        return QStringLiteral("Typed through a virtual keyboard (/dev/uinput)");
    case DeliveryPath::clipboardOnly:
        return QStringLiteral("Clipboard only — press Ctrl+V to paste");
    }
    return {};
}

QString advice(DeliveryPath path)
{
    switch (path) {
    case DeliveryPath::xtest:
    case DeliveryPath::virtualKeyboard:
    case DeliveryPath::uinput:
        return {};
    case DeliveryPath::remoteDesktopPortal:
        return QStringLiteral("The first time Wispel pastes, your desktop asks once whether it may control the "
                              "keyboard. Allow it; otherwise text stays on the clipboard.");
    case DeliveryPath::clipboardOnly:
        return QStringLiteral("Nothing in this session lets Wispel type. A udev rule can let you write "
                              "/dev/uinput, but then any program you run can type anywhere. Install it only if "
                              "you accept that (Settings → Accessibility has the command).");
    }
    return {};
}

QString uinputRule()
{
    QFile file(QStringLiteral(":/udev/70-wispel-uinput.rules"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList rules;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty() && !trimmed.startsWith(QLatin1Char('#')))
            rules << trimmed;
    }
    return rules.join(QLatin1Char('\n'));
}

QString uinputRuleCommand()
{
    const QString rule = uinputRule();
    if (rule.isEmpty() || rule.contains(QLatin1Char('\'')))
        return {};
    return QStringLiteral("echo '%1' | sudo tee /etc/udev/rules.d/70-wispel-uinput.rules"
                          " && sudo modprobe uinput && sudo udevadm control --reload"
                          " && sudo udevadm trigger --name-match=uinput")
        .arg(rule);
}

} // namespace DeliveryPathText
