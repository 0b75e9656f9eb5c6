#include "UinputPasteChordPoster.h"

#include "EvdevChord.h"
#include "PasteKeyFinder.h"

#include <QFile>
#include <QRegularExpression>
#include <cstring>
#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int evdevOffset = 8; // XKB keycode = evdev code + 8

bool sendEvent(int fd, uint16_t type, uint16_t code, int32_t value)
{
    input_event event{};
    event.type = type;
    event.code = code;
    event.value = value;
    return write(fd, &event, sizeof event) == ssize_t(sizeof event);
}

QByteArray firstOfList(const QByteArray &list)
{
    return list.split(',').value(0).trimmed();
}

} // namespace

UinputPasteChordPoster::LayoutNames UinputPasteChordPoster::configuredLayout(const QString &keyboardFile)
{
    LayoutNames names{qgetenv("XKB_DEFAULT_LAYOUT"), qgetenv("XKB_DEFAULT_VARIANT")};
    if (names.layout.isEmpty()) {
        QFile file(keyboardFile);
        if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            static const QRegularExpression line(QStringLiteral("^\\s*(XKBLAYOUT|XKBVARIANT)\\s*=\\s*\"?([^\"#]*)\"?"));
            while (!file.atEnd()) {
                const auto match = line.match(QString::fromUtf8(file.readLine()));
                if (!match.hasMatch())
                    continue;
                (match.captured(1) == QLatin1String("XKBLAYOUT") ? names.layout : names.variant) =
                    match.captured(2).trimmed().toUtf8();
            }
        }
    }
    if (names.layout.isEmpty()) {
        names.layout = "us";
        names.variant.clear();
    }
    names.layout = firstOfList(names.layout);
    names.variant = firstOfList(names.variant);
    return names;
}

int UinputPasteChordPoster::evdevCodeForV(const LayoutNames &names)
{
    xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context)
        return 0;
    xkb_keymap *keymap = PasteKeyFinder::keymapFromNames(context, names.layout.constData(), names.variant.constData());
    const auto keys = PasteKeyFinder::find(keymap, 0);
    if (keymap)
        xkb_keymap_unref(keymap);
    xkb_context_unref(context);
    return keys ? int(keys->v) - evdevOffset : 0;
}

UinputPasteChordPoster::UinputPasteChordPoster()
    : m_vCode(evdevCodeForV(configuredLayout()))
{
    m_fd = open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fd < 0 || m_vCode <= 0)
        return;
    uinput_setup setup{};
    setup.id.bustype = BUS_VIRTUAL;
    setup.id.vendor = 0x1;
    setup.id.product = 0x1;
    std::strncpy(setup.name, "Wispel paste keyboard", UINPUT_MAX_NAME_SIZE - 1);
    m_created = ioctl(m_fd, UI_SET_EVBIT, EV_KEY) == 0 && ioctl(m_fd, UI_SET_EVBIT, EV_SYN) == 0
        && ioctl(m_fd, UI_SET_KEYBIT, KEY_LEFTCTRL) == 0 && ioctl(m_fd, UI_SET_KEYBIT, KEY_LEFTSHIFT) == 0
        && ioctl(m_fd, UI_SET_KEYBIT, KEY_INSERT) == 0 && ioctl(m_fd, UI_SET_KEYBIT, m_vCode) == 0
        && ioctl(m_fd, UI_DEV_SETUP, &setup) == 0 && ioctl(m_fd, UI_DEV_CREATE) == 0;
}

UinputPasteChordPoster::~UinputPasteChordPoster()
{
    if (m_fd < 0)
        return;
    if (m_created)
        ioctl(m_fd, UI_DEV_DESTROY);
    close(m_fd);
}

IPasteChordPoster::Result UinputPasteChordPoster::postPasteChord(Chord chord)
{
    if (m_fd < 0)
        return Result::noEventSource;
    if (!m_created)
        return Result::noKeyEvents;
    // The modifiers are released even when a write in between fails, so none
    // stays down.
    auto send = [this](uint16_t code, int32_t value) {
        sendEvent(m_fd, EV_KEY, code, value);
        sendEvent(m_fd, EV_SYN, SYN_REPORT, 0);
    };
    for (const auto &[code, pressed] : EvdevChord::events(chord, m_vCode))
        send(uint16_t(code), pressed ? 1 : 0);
    return Result::posted;
}
