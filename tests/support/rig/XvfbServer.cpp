#include "XvfbServer.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

long long nowMs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

// Searches the viewable children of `parent`, `depth` levels deep.
bool findViewable(xcb_connection_t *c, xcb_window_t parent, const QByteArray &title, int depth)
{
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(c, xcb_query_tree(c, parent), nullptr);
    if (!tree)
        return false;
    bool found = false;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        auto *attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, children[i]), nullptr);
        const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        if (!viewable)
            continue;
        auto *name = xcb_get_property_reply(
            c, xcb_get_property(c, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
        if (name) {
            found = QByteArray(static_cast<const char *>(xcb_get_property_value(name)),
                               xcb_get_property_value_length(name))
                == title;
            free(name);
        }
        if (!found && depth > 1)
            found = findViewable(c, children[i], title, depth - 1);
    }
    free(tree);
    return found;
}

} // namespace

bool XvfbServer::hasViewableWindow(const QByteArray &display, const QByteArray &title)
{
    xcb_connection_t *c = xcb_connect(display.constData(), nullptr);
    bool found = false;
    if (!xcb_connection_has_error(c))
        found = findViewable(c, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, title, 3);
    xcb_disconnect(c);
    return found;
}

XvfbServer::~XvfbServer()
{
    stop();
}

bool XvfbServer::start(int timeoutMs)
{
    if (m_pid > 0)
        return true;

    // Xvfb picks a free display number itself and writes it to this pipe
    // once it accepts connections (-displayfd), so there is no race with
    // other servers started at the same time.
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;

    const std::string fd = std::to_string(fds[1]);
    const pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (pid == 0) {
        // Child: only async-signal-safe calls until exec.
        fcntl(fds[1], F_SETFD, 0); // the write end survives exec
        const int devnull = open("/dev/null", O_RDWR);
        if (devnull >= 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
        }
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               "-noreset", "+extension", "XTEST", "+extension", "XInputExtension", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    m_pid = pid;

    std::string number;
    const long long deadline = nowMs() + timeoutMs;
    bool done = false;
    while (!done) {
        const long long left = deadline - nowMs();
        if (left <= 0)
            break;
        pollfd p {fds[0], POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        char buf[32];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break; // the server exited before it was ready
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\n') {
                done = true;
                break;
            }
            number.push_back(buf[i]);
        }
    }
    close(fds[0]);

    if (!done || number.empty()) {
        stop();
        return false;
    }
    m_display = QByteArray(":") + QByteArray::fromStdString(number);
    return true;
}

void XvfbServer::stop()
{
    if (m_pid <= 0)
        return;
    kill(m_pid, SIGTERM);
    const long long deadline = nowMs() + 5000;
    for (;;) {
        const pid_t r = waitpid(m_pid, nullptr, WNOHANG);
        if (r == m_pid || (r < 0 && errno != EINTR))
            break;
        if (nowMs() > deadline) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            break;
        }
        usleep(10000);
    }
    m_pid = -1;
    m_display.clear();
}
