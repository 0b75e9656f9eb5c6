#include "LinuxAccessibilityTrust.h"

#include "X11Session.h"

#include <QFile>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <fcntl.h>
#include <linux/uinput.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

// XTEST on the display named by $DISPLAY: none when there is no reachable
// display, otherwise 0 when the extension answered or a negative errno value.
std::optional<int> xtestAnswer()
{
    if (!isX11Session())
        return std::nullopt;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return std::nullopt;
    }
    int result = -ENOSYS;
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &xcb_test_id);
    if (ext && ext->present) {
        xcb_generic_error_t *error = nullptr;
        xcb_test_get_version_reply_t *version = xcb_test_get_version_reply(c, xcb_test_get_version(c, 2, 2), &error);
        if (version)
            result = 0;
        else
            result = -EPROTO;
        free(version);
        free(error);
    }
    xcb_disconnect(c);
    return result;
}

int uinputAnswer(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -errno;
    unsigned int version = 0;
    const int result = ioctl(fd, UI_GET_VERSION, &version) < 0 ? -errno : 0;
    ::close(fd);
    return result;
}

} // namespace

LinuxAccessibilityTrust::LinuxAccessibilityTrust(QString uinputPath)
    : m_uinputPath(std::move(uinputPath))
{
}

bool LinuxAccessibilityTrust::isProcessTrusted()
{
    if (const auto x11 = xtestAnswer())
        return *x11 == 0;
    return ::access(QFile::encodeName(m_uinputPath).constData(), W_OK) == 0;
}

int LinuxAccessibilityTrust::probe()
{
    if (const auto x11 = xtestAnswer())
        return *x11;
    return uinputAnswer(m_uinputPath);
}
