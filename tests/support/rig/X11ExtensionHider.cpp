#include "X11ExtensionHider.h"

#include <QList>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

constexpr std::uint8_t kQueryExtension = 98;

QByteArray socketPathFor(int number)
{
    return "/tmp/.X11-unix/X" + QByteArray::number(number);
}

int connectTo(const QByteArray &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    return fd;
}

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

size_t pad4(size_t n)
{
    return (n + 3) & ~size_t(3);
}

// One client connection: the client's requests are parsed so that the
// extension name in QueryExtension can be changed; the server's answers
// pass through untouched.
struct Link {
    int client = -1;
    int server = -1;
    QByteArray pending;  // client bytes not yet parsed (an incomplete request)
    QByteArray toServer; // parsed, waiting until the server's socket takes them
    QByteArray toClient; // the server's bytes, waiting until the client takes them
    bool setupDone = false;
    bool littleEndian = true;

    std::uint32_t read16(size_t at) const
    {
        const auto *b = reinterpret_cast<const std::uint8_t *>(pending.constData() + at);
        return littleEndian ? std::uint32_t(b[0] | b[1] << 8) : std::uint32_t(b[0] << 8 | b[1]);
    }
    std::uint32_t read32(size_t at) const
    {
        const auto *b = reinterpret_cast<const std::uint8_t *>(pending.constData() + at);
        return littleEndian ? std::uint32_t(b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t(b[3]) << 24)
                            : std::uint32_t(std::uint32_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]);
    }

    // Moves every complete request of `pending` to `toServer`, renaming
    // the hidden extensions; false when the stream makes no sense.
    bool parse(const QList<QByteArray> &hidden)
    {
        size_t used = 0;
        for (;;) {
            const size_t left = size_t(pending.size()) - used;
            size_t length = 0;
            if (!setupDone) {
                if (left < 12)
                    break;
                littleEndian = pending.at(int(used)) == 'l';
                length = 12 + pad4(read16(used + 6)) + pad4(read16(used + 8));
            } else {
                if (left < 4)
                    break;
                length = size_t(read16(used + 2)) * 4;
                if (length == 0) { // BIG-REQUESTS: the length follows the header
                    if (left < 8)
                        break;
                    length = size_t(read32(used + 4)) * 4;
                }
                if (length < 4)
                    return false;
            }
            if (left < length)
                break;
            if (setupDone && std::uint8_t(pending.at(int(used))) == kQueryExtension && length >= 8) {
                const size_t nameLength = read16(used + 4);
                char *name = pending.data() + used + 8;
                for (const QByteArray &extension : hidden) {
                    if (nameLength > 0 && nameLength == size_t(extension.size()) && 8 + nameLength <= length
                        && std::memcmp(name, extension.constData(), nameLength) == 0)
                        name[nameLength - 1] ^= 0x20; // same length, a name no server offers
                }
            }
            setupDone = true;
            used += length;
        }
        toServer.append(pending.constData(), qsizetype(used));
        pending.remove(0, qsizetype(used));
        return true;
    }

    void close()
    {
        if (client >= 0)
            ::close(client);
        if (server >= 0)
            ::close(server);
        client = server = -1;
    }
};

} // namespace

X11ExtensionHider::~X11ExtensionHider()
{
    stop();
}

bool X11ExtensionHider::start(const QByteArray &realDisplay, const QList<QByteArray> &hidden)
{
    if (!realDisplay.startsWith(':'))
        return false;
    bool ok = false;
    const int real = realDisplay.mid(1).split('.').first().toInt(&ok);
    if (!ok)
        return false;
    m_realSocket = socketPathFor(real);
    m_hidden = hidden;
    m_hidden << "MIT-SHM" << "DRI3";

    // Xvfb hands out the lowest free numbers; take a high one whose lock
    // file and socket nobody holds.
    for (int number = 3000 + int(::getpid() % 1000); number < 5000; ++number) {
        const QByteArray lock = "/tmp/.X" + QByteArray::number(number) + "-lock";
        const int lockFd = ::open(lock.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0444);
        if (lockFd < 0)
            continue;
        ::close(lockFd);
        const QByteArray path = socketPathFor(number);
        ::unlink(path.constData());
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0 && ::listen(fd, 16) == 0) {
            m_listener = fd;
            m_socketPath = path;
            m_display = ":" + QByteArray::number(number);
            break;
        }
        if (fd >= 0)
            ::close(fd);
        ::unlink(lock.constData());
    }
    if (m_listener < 0 || ::pipe2(m_wake, O_CLOEXEC) != 0) {
        stop();
        return false;
    }
    m_thread = std::thread([this] { run(); });
    return true;
}

void X11ExtensionHider::stop()
{
    if (m_thread.joinable()) {
        const char byte = 0;
        writeAll(m_wake[1], &byte, 1);
        m_thread.join();
    }
    for (int *fd : {&m_listener, &m_wake[0], &m_wake[1]}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    if (!m_display.isEmpty()) {
        ::unlink(m_socketPath.constData());
        ::unlink(("/tmp/.X" + m_display.mid(1) + "-lock").constData());
    }
    m_display.clear();
}

// Writes what the socket takes now; false when the peer is gone.
static bool flush(int fd, QByteArray &buffer)
{
    while (!buffer.isEmpty()) {
        const ssize_t n = ::send(fd, buffer.constData(), size_t(buffer.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (n <= 0)
            return false;
        buffer.remove(0, qsizetype(n));
    }
    return true;
}

void X11ExtensionHider::run()
{
    // Each side is read only when nothing of it waits to be written to the
    // other side, so a client that stops reading holds up only itself.
    std::vector<Link> links;
    for (;;) {
        std::vector<pollfd> fds{{m_wake[0], POLLIN, 0}, {m_listener, POLLIN, 0}};
        for (const Link &link : links) {
            fds.push_back({link.client, short((link.toServer.isEmpty() ? POLLIN : 0) | (link.toClient.isEmpty() ? 0 : POLLOUT)), 0});
            fds.push_back({link.server, short((link.toClient.isEmpty() ? POLLIN : 0) | (link.toServer.isEmpty() ? 0 : POLLOUT)), 0});
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[0].revents)
            break;
        char buffer[65536];
        for (size_t i = 0; i < links.size() && 2 + 2 * i + 1 < fds.size(); ++i) {
            Link &link = links[i];
            const short fromClient = fds[2 + 2 * i].revents;
            const short fromServer = fds[3 + 2 * i].revents;
            bool alive = true;
            if (fromClient & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(link.client, buffer, sizeof(buffer), MSG_DONTWAIT);
                if (n > 0) {
                    link.pending.append(buffer, n);
                    alive = link.parse(m_hidden);
                } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    alive = false;
                }
            }
            if (alive && (fromServer & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = ::recv(link.server, buffer, sizeof(buffer), MSG_DONTWAIT);
                if (n > 0)
                    link.toClient.append(buffer, n);
                else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                    alive = false;
            }
            alive = alive && flush(link.server, link.toServer) && flush(link.client, link.toClient);
            if (!alive)
                link.close();
        }
        std::erase_if(links, [](const Link &link) { return link.client < 0; });
        if (fds[1].revents & POLLIN) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                const int server = connectTo(m_realSocket);
                if (server < 0)
                    ::close(client);
                else {
                    Link link;
                    link.client = client;
                    link.server = server;
                    links.push_back(std::move(link));
                }
            }
        }
    }
    for (Link &link : links)
        link.close();
}
