#include "DataControlClipboard.h"

#include "ext-data-control-v1-client-protocol.h"
#include "wlr-data-control-unstable-v1-client-protocol.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QMimeData>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <wayland-client.h>

namespace {

// The two protocols are the same messages under two names: the session below
// is written once against these tables of their generated functions.
struct WlrProtocol {
    using Manager = zwlr_data_control_manager_v1;
    using Device = zwlr_data_control_device_v1;
    using Source = zwlr_data_control_source_v1;
    using Offer = zwlr_data_control_offer_v1;
    using DeviceListener = zwlr_data_control_device_v1_listener;
    using SourceListener = zwlr_data_control_source_v1_listener;
    using OfferListener = zwlr_data_control_offer_v1_listener;
    static constexpr DataControlClipboard::Protocol kind = DataControlClipboard::Protocol::wlr;
    static const wl_interface *managerInterface() { return &zwlr_data_control_manager_v1_interface; }
    static Device *getDevice(Manager *m, wl_seat *seat) { return zwlr_data_control_manager_v1_get_data_device(m, seat); }
    static Source *createSource(Manager *m) { return zwlr_data_control_manager_v1_create_data_source(m); }
    static void offer(Source *s, const char *type) { zwlr_data_control_source_v1_offer(s, type); }
    static void setSelection(Device *d, Source *s) { zwlr_data_control_device_v1_set_selection(d, s); }
    static void receive(Offer *o, const char *type, int fd) { zwlr_data_control_offer_v1_receive(o, type, fd); }
    static void listen(Device *d, const DeviceListener *l, void *data) { zwlr_data_control_device_v1_add_listener(d, l, data); }
    static void listen(Source *s, const SourceListener *l, void *data) { zwlr_data_control_source_v1_add_listener(s, l, data); }
    static void listen(Offer *o, const OfferListener *l, void *data) { zwlr_data_control_offer_v1_add_listener(o, l, data); }
    static void destroy(Manager *m) { zwlr_data_control_manager_v1_destroy(m); }
    static void destroy(Device *d) { zwlr_data_control_device_v1_destroy(d); }
    static void destroy(Source *s) { zwlr_data_control_source_v1_destroy(s); }
    static void destroy(Offer *o) { zwlr_data_control_offer_v1_destroy(o); }
};

struct ExtProtocol {
    using Manager = ext_data_control_manager_v1;
    using Device = ext_data_control_device_v1;
    using Source = ext_data_control_source_v1;
    using Offer = ext_data_control_offer_v1;
    using DeviceListener = ext_data_control_device_v1_listener;
    using SourceListener = ext_data_control_source_v1_listener;
    using OfferListener = ext_data_control_offer_v1_listener;
    static constexpr DataControlClipboard::Protocol kind = DataControlClipboard::Protocol::ext;
    static const wl_interface *managerInterface() { return &ext_data_control_manager_v1_interface; }
    static Device *getDevice(Manager *m, wl_seat *seat) { return ext_data_control_manager_v1_get_data_device(m, seat); }
    static Source *createSource(Manager *m) { return ext_data_control_manager_v1_create_data_source(m); }
    static void offer(Source *s, const char *type) { ext_data_control_source_v1_offer(s, type); }
    static void setSelection(Device *d, Source *s) { ext_data_control_device_v1_set_selection(d, s); }
    static void receive(Offer *o, const char *type, int fd) { ext_data_control_offer_v1_receive(o, type, fd); }
    static void listen(Device *d, const DeviceListener *l, void *data) { ext_data_control_device_v1_add_listener(d, l, data); }
    static void listen(Source *s, const SourceListener *l, void *data) { ext_data_control_source_v1_add_listener(s, l, data); }
    static void listen(Offer *o, const OfferListener *l, void *data) { ext_data_control_offer_v1_add_listener(o, l, data); }
    static void destroy(Manager *m) { ext_data_control_manager_v1_destroy(m); }
    static void destroy(Device *d) { ext_data_control_device_v1_destroy(d); }
    static void destroy(Source *s) { ext_data_control_source_v1_destroy(s); }
    static void destroy(Offer *o) { ext_data_control_offer_v1_destroy(o); }
};

// The MIME types a plain text is offered under as UTF-8: the Wayland names
// and the X11 ones, which Xwayland applications ask for through the
// compositor. X11's STRING is Latin-1 and gets its own bytes.
const char *const kUtf8TextTypes[] = {"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT"};
const char *const kLatin1TextType = "STRING";

// A connection to the compositor's socket `name` (a name in XDG_RUNTIME_DIR
// or an absolute path; WAYLAND_DISPLAY when empty). Made here rather than by
// wl_display_connect, which would take a WAYLAND_SOCKET handed to this
// process, the one connection meant for Qt.
wl_display *connectTo(const QString &name)
{
    QString path = name.isEmpty() ? qEnvironmentVariable("WAYLAND_DISPLAY") : name;
    if (path.isEmpty())
        return nullptr;
    if (!path.startsWith(QLatin1Char('/'))) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (runtime.isEmpty())
            return nullptr;
        path = runtime + QLatin1Char('/') + path;
    }
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (size_t(encoded.size()) >= sizeof address.sun_path)
        return nullptr;
    std::memcpy(address.sun_path, encoded.constData(), size_t(encoded.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return nullptr;
    }
    wl_display *display = wl_display_connect_to_fd(fd);
    if (!display)
        ::close(fd);
    return display;
}

// Writes `bytes` to `fd` on a thread of its own, then closes it. A reader
// that closes its end early would raise SIGPIPE: it is blocked on this thread
// (the write then fails with EPIPE) and taken before the thread ends.
void serveInBackground(int fd, QByteArray bytes)
{
    std::thread([fd, bytes = std::move(bytes)] {
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        qsizetype written = 0;
        while (written < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
            if (n > 0) {
                written += n;
            } else if (n < 0 && errno == EAGAIN) {
                pollfd ready{fd, POLLOUT, 0};
                if (::poll(&ready, 1, DataControlClipboard::stallMilliseconds) <= 0)
                    break;
            } else if (!(n < 0 && errno == EINTR)) {
                break;
            }
        }
        ::close(fd);
        const timespec noWait{};
        while (sigtimedwait(&pipeSignal, nullptr, &noWait) > 0) {
        }
    }).detach();
}

// Reads `fd` to its end; none when the writer stalls or fails.
std::optional<QByteArray> readToEnd(int fd)
{
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, DataControlClipboard::stallMilliseconds);
        if (polled < 0 && errno == EINTR)
            continue;
        if (polled <= 0)
            return std::nullopt;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            bytes.append(buffer, n);
        else if (n == 0)
            return bytes;
        else if (errno != EINTR && errno != EAGAIN)
            return std::nullopt;
    }
}

} // namespace

// The connection and what both protocols share; the protocol's own objects
// live in ProtocolSession below.
struct DataControlClipboard::Session {
    virtual ~Session()
    {
        delete notifier;
        if (seat)
            wl_seat_destroy(seat);
        if (registry)
            wl_registry_destroy(registry);
        if (display)
            wl_display_disconnect(display);
    }

    virtual Protocol protocol() const = 0;
    // Binds the manager and the seat's device; false when there is none.
    virtual bool start() = 0;
    virtual bool ownsSelection() const = 0;
    virtual const Contents &ownContents() const = 0;
    virtual QStringList offeredTypes() const = 0;
    // Asks the selection's owner to write `type` into `fd`; false when there
    // is no selection.
    virtual bool receive(const QString &type, int fd) = 0;
    virtual void setSelection(const Contents &contents, const QStringList &order) = 0;

    // Reads what the compositor sent, and sends what is queued.
    void readEvents()
    {
        if (!isConnected())
            return;
        while (wl_display_prepare_read(display) != 0)
            wl_display_dispatch_pending(display);
        wl_display_flush(display);
        if (wl_display_read_events(display) != 0) {
            disconnected();
            return;
        }
        wl_display_dispatch_pending(display);
        checkError();
    }

    // Sends what is queued and handles every event up to the compositor's
    // answer, so the state here is the compositor's at this moment.
    void sync()
    {
        if (!isConnected())
            return;
        if (wl_display_roundtrip(display) < 0)
            disconnected();
        checkError();
    }

    void checkError()
    {
        if (display && wl_display_get_error(display) != 0)
            disconnected();
    }

    void disconnected()
    {
        dead = true;
        if (notifier)
            notifier->setEnabled(false);
    }

    bool isConnected() const { return display && !dead; }

    wl_display *display = nullptr;
    wl_registry *registry = nullptr;
    wl_seat *seat = nullptr;
    QSocketNotifier *notifier = nullptr;
    bool dead = false;
    quint64 changeCount = 0;
    // The registry's interesting globals, bound by start().
    uint32_t managerName = 0;
    uint32_t managerVersion = 0;
    uint32_t seatName = 0;
    Protocol offered = Protocol::wlr;
};

namespace {

template <typename P>
class ProtocolSession final : public DataControlClipboard::Session {
public:
    using Contents = IClipboard::Contents;

    ~ProtocolSession() override
    {
        for (auto it = m_pendingOffers.cbegin(); it != m_pendingOffers.cend(); ++it)
            P::destroy(it.key());
        if (m_selection)
            P::destroy(m_selection);
        if (m_source)
            P::destroy(m_source);
        if (m_device)
            P::destroy(m_device);
        if (m_manager)
            P::destroy(m_manager);
        if (display)
            wl_display_flush(display);
    }

    DataControlClipboard::Protocol protocol() const override { return P::kind; }

    bool start() override
    {
        m_manager = static_cast<typename P::Manager *>(
            wl_registry_bind(registry, managerName, P::managerInterface(), 1));
        m_device = P::getDevice(m_manager, seat);
        P::listen(m_device, &deviceListener, this);
        // The device announces the current selection at once.
        sync();
        return isConnected();
    }

    bool ownsSelection() const override { return m_source != nullptr; }
    const Contents &ownContents() const override { return m_contents; }
    QStringList offeredTypes() const override { return m_selection ? m_selectionTypes : QStringList(); }

    bool receive(const QString &type, int fd) override
    {
        if (!m_selection)
            return false;
        P::receive(m_selection, type.toUtf8().constData(), fd);
        wl_display_flush(display);
        return true;
    }

    void setSelection(const Contents &contents, const QStringList &order) override
    {
        if (!isConnected())
            return;
        typename P::Source *source = P::createSource(m_manager);
        P::listen(source, &sourceListener, this);
        for (const QString &type : order)
            P::offer(source, type.toUtf8().constData());
        P::setSelection(m_device, source);
        // Our previous source goes now: its cancellation must not count as a
        // change someone else made.
        if (m_source)
            P::destroy(m_source);
        m_source = source;
        m_contents = contents;
        ++changeCount;
        sync();
    }

private:
    static void onDataOffer(void *data, typename P::Device *, typename P::Offer *offer)
    {
        auto *self = static_cast<ProtocolSession *>(data);
        self->m_pendingOffers.insert(offer, {});
        P::listen(offer, &offerListener, self);
    }

    static void onOfferType(void *data, typename P::Offer *offer, const char *type)
    {
        auto *self = static_cast<ProtocolSession *>(data);
        auto it = self->m_pendingOffers.find(offer);
        if (it != self->m_pendingOffers.end()) {
            const QString name = QString::fromUtf8(type);
            if (!it->contains(name))
                it->append(name);
        }
    }

    static void onSelection(void *data, typename P::Device *, typename P::Offer *offer)
    {
        auto *self = static_cast<ProtocolSession *>(data);
        if (self->m_selection)
            P::destroy(self->m_selection);
        self->m_selection = offer;
        self->m_selectionTypes = offer ? self->m_pendingOffers.take(offer) : QStringList();
        // While our source is the selection this is the compositor showing
        // us our own write; otherwise someone else changed the clipboard.
        if (!self->m_source)
            ++self->changeCount;
    }

    static void onPrimarySelection(void *data, typename P::Device *, typename P::Offer *offer)
    {
        // Only the clipboard is of interest: the primary selection's offer is dropped.
        auto *self = static_cast<ProtocolSession *>(data);
        if (offer) {
            self->m_pendingOffers.remove(offer);
            P::destroy(offer);
        }
    }

    static void onFinished(void *data, typename P::Device *)
    {
        static_cast<ProtocolSession *>(data)->disconnected();
    }

    static void onSend(void *data, typename P::Source *source, const char *type, int fd)
    {
        auto *self = static_cast<ProtocolSession *>(data);
        if (source != self->m_source) {
            ::close(fd);
            return;
        }
        serveInBackground(fd, self->m_contents.value(QString::fromUtf8(type)));
    }

    static void onCancelled(void *data, typename P::Source *source)
    {
        // Someone else took the selection from us.
        auto *self = static_cast<ProtocolSession *>(data);
        P::destroy(source);
        if (source == self->m_source) {
            self->m_source = nullptr;
            self->m_contents.clear();
            ++self->changeCount;
        }
    }

    static constexpr typename P::DeviceListener deviceListener = {&onDataOffer, &onSelection, &onFinished,
                                                                  &onPrimarySelection};
    static constexpr typename P::SourceListener sourceListener = {&onSend, &onCancelled};
    static constexpr typename P::OfferListener offerListener = {&onOfferType};

    typename P::Manager *m_manager = nullptr;
    typename P::Device *m_device = nullptr;
    // Offers announced and not yet made the selection, with their types.
    QHash<typename P::Offer *, QStringList> m_pendingOffers;
    typename P::Offer *m_selection = nullptr;
    QStringList m_selectionTypes;
    // Our source while it is the selection, and what it serves.
    typename P::Source *m_source = nullptr;
    Contents m_contents;
};

void registryGlobal(void *data, wl_registry *, uint32_t name, const char *interface, uint32_t version)
{
    auto *session = static_cast<DataControlClipboard::Session *>(data);
    if (std::strcmp(interface, ext_data_control_manager_v1_interface.name) == 0) {
        session->managerName = name;
        session->managerVersion = version;
        session->offered = DataControlClipboard::Protocol::ext;
    } else if (std::strcmp(interface, zwlr_data_control_manager_v1_interface.name) == 0
               && !(session->managerName && session->offered == DataControlClipboard::Protocol::ext)) {
        session->managerName = name;
        session->managerVersion = version;
        session->offered = DataControlClipboard::Protocol::wlr;
    } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && !session->seatName) {
        session->seatName = name;
    }
}

void registryGlobalRemove(void *, wl_registry *, uint32_t) {}

const wl_registry_listener kRegistryListener = {&registryGlobal, &registryGlobalRemove};

// A session before its protocol is known: it holds the connection while the
// registry's globals are looked at.
struct Probe final : DataControlClipboard::Session {
    DataControlClipboard::Protocol protocol() const override { return offered; }
    bool start() override { return false; }
    bool ownsSelection() const override { return false; }
    const IClipboard::Contents &ownContents() const override { return none; }
    QStringList offeredTypes() const override { return {}; }
    bool receive(const QString &, int) override { return false; }
    void setSelection(const IClipboard::Contents &, const QStringList &) override {}
    IClipboard::Contents none;
};

// A connection with the registry's globals looked at; null when the
// compositor cannot be reached, or offers no data-control for a seat.
std::unique_ptr<Probe> probe(const QString &socket)
{
    auto found = std::make_unique<Probe>();
    found->display = connectTo(socket);
    if (!found->display)
        return nullptr;
    found->registry = wl_display_get_registry(found->display);
    wl_registry_add_listener(found->registry, &kRegistryListener, found.get());
    found->sync();
    if (!found->isConnected() || !found->managerName || !found->seatName)
        return nullptr;
    return found;
}

template <typename P>
std::unique_ptr<DataControlClipboard::Session> takeOver(DataControlClipboard::Session &probed)
{
    auto session = std::make_unique<ProtocolSession<P>>();
    std::swap(session->display, probed.display);
    std::swap(session->registry, probed.registry);
    wl_registry_set_user_data(session->registry, session.get());
    session->managerName = probed.managerName;
    session->managerVersion = probed.managerVersion;
    session->seatName = probed.seatName;
    session->offered = probed.offered;
    return session;
}

} // namespace

bool DataControlClipboard::isOffered(const QString &socket)
{
    return probe(socket) != nullptr;
}

std::unique_ptr<DataControlClipboard> DataControlClipboard::connect(const QString &socket, QObject *parent)
{
    const std::unique_ptr<Probe> found = probe(socket);
    if (!found)
        return nullptr;
    std::unique_ptr<Session> session
        = found->offered == Protocol::ext ? takeOver<ExtProtocol>(*found) : takeOver<WlrProtocol>(*found);
    session->seat = static_cast<wl_seat *>(wl_registry_bind(session->registry, session->seatName, &wl_seat_interface, 1));
    if (!session->start())
        return nullptr;
    return std::unique_ptr<DataControlClipboard>(new DataControlClipboard(std::move(session), parent));
}

DataControlClipboard::DataControlClipboard(std::unique_ptr<Session> session, QObject *parent)
    : QObject(parent)
    , m_session(std::move(session))
{
    Session *s = m_session.get();
    s->notifier = new QSocketNotifier(wl_display_get_fd(s->display), QSocketNotifier::Read);
    QObject::connect(s->notifier, &QSocketNotifier::activated, this, [s] { s->readEvents(); });
}

DataControlClipboard::~DataControlClipboard() = default;

DataControlClipboard::Protocol DataControlClipboard::protocol() const
{
    return m_session->protocol();
}

bool DataControlClipboard::isConnected() const
{
    return m_session->isConnected();
}

quint64 DataControlClipboard::changeCount() const
{
    m_session->sync();
    return m_session->changeCount;
}

QStringList DataControlClipboard::types()
{
    m_session->sync();
    if (m_session->ownsSelection())
        return m_session->ownContents().keys();
    return m_session->offeredTypes();
}

std::optional<QByteArray> DataControlClipboard::dataForType(const QString &type)
{
    m_session->sync();
    if (m_session->ownsSelection()) {
        const Contents &own = m_session->ownContents();
        if (!own.contains(type))
            return std::nullopt;
        return own.value(type);
    }
    if (!m_session->offeredTypes().contains(type))
        return std::nullopt;
    // When this process's own Qt holds the clipboard (a copy in one of our
    // windows under Qt's Wayland platform), Qt would serve it on this very
    // thread, which waits below: ask Qt directly.
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance());
        gui && QGuiApplication::platformName() == QLatin1String("wayland") && gui->clipboard()->ownsClipboard()) {
        const QMimeData *data = gui->clipboard()->mimeData();
        if (!data || !data->hasFormat(type) || data->data(type).isEmpty())
            return std::nullopt;
        return data->data(type);
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return std::nullopt;
    if (!m_session->receive(type, fds[1])) {
        ::close(fds[0]);
        ::close(fds[1]);
        return std::nullopt;
    }
    // The compositor has its own copy of the writing end now.
    ::close(fds[1]);
    std::optional<QByteArray> bytes = readToEnd(fds[0]);
    ::close(fds[0]);
    // An owner that gives nothing (or does not answer in time) is left out
    // rather than put back as an empty value.
    if (bytes && bytes->isEmpty())
        return std::nullopt;
    return bytes;
}

void DataControlClipboard::writeString(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    Contents contents;
    QStringList order;
    for (const char *type : kUtf8TextTypes) {
        contents.insert(QString::fromLatin1(type), utf8);
        order << QString::fromLatin1(type);
    }
    contents.insert(QString::fromLatin1(kLatin1TextType), text.toLatin1());
    order << QString::fromLatin1(kLatin1TextType);
    m_session->setSelection(contents, order);
}

void DataControlClipboard::writeContents(const Contents &contents)
{
    m_session->setSelection(contents, contents.keys());
}
