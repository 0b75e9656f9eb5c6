#include "TrayHost.h"

#include <QSocketNotifier>

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {
constexpr int panelHeight = 24;
constexpr int requestDock = 0;
} // namespace

TrayHost::TrayHost(const QByteArray &display)
{
    m_connection = xcb_connect(display.constData(), nullptr);
    if (xcb_connection_has_error(m_connection))
        return;
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
    m_root = screen->root;
    m_screenWidth = screen->width_in_pixels;
    m_screenHeight = screen->height_in_pixels;

    // The panel: a strip at the top right that holds the icons.
    const uint32_t panel = xcb_generate_id(m_connection);
    const uint32_t values[] = {screen->black_pixel, 1, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, panel, m_root, m_screenWidth - 200, 0, 200, panelHeight, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(m_connection, panel);

    const QByteArray selectionName = "_NET_SYSTEM_TRAY_S0";
    const uint32_t selection = atom(selectionName.constData());
    m_opcode = atom("_NET_SYSTEM_TRAY_OPCODE");
    xcb_set_selection_owner(m_connection, panel, selection, XCB_CURRENT_TIME);
    const uint32_t horizontal = 0;
    xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, panel, atom("_NET_SYSTEM_TRAY_ORIENTATION"),
                        XCB_ATOM_CARDINAL, 32, 1, &horizontal);

    // Announce the new tray to clients already waiting for one.
    xcb_client_message_event_t manager;
    std::memset(&manager, 0, sizeof manager);
    manager.response_type = XCB_CLIENT_MESSAGE;
    manager.format = 32;
    manager.window = m_root;
    manager.type = atom("MANAGER");
    manager.data.data32[0] = XCB_CURRENT_TIME;
    manager.data.data32[1] = selection;
    manager.data.data32[2] = panel;
    xcb_send_event(m_connection, 0, m_root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char *>(&manager));
    xcb_flush(m_connection);
    m_panel = panel;

    m_notifier = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { dispatch(); });
}

TrayHost::~TrayHost()
{
    m_notifier.reset();
    if (m_connection)
        xcb_disconnect(m_connection);
}

uint32_t TrayHost::atom(const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(m_connection, xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(name)), name), nullptr);
    const uint32_t value = reply ? reply->atom : 0;
    std::free(reply);
    return value;
}

void TrayHost::dispatch()
{
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        if ((event->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
            auto *message = reinterpret_cast<xcb_client_message_event_t *>(event);
            if (message->type == m_opcode && message->data.data32[1] == requestDock && m_iconGeometry.isEmpty()) {
                const uint32_t icon = message->data.data32[2];
                const int x = 200 - panelHeight - 4;
                xcb_reparent_window(m_connection, icon, m_panel, int16_t(x), 0);
                const uint32_t size[] = {uint32_t(x), 0, panelHeight, panelHeight};
                xcb_configure_window(m_connection, icon,
                                     XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH
                                         | XCB_CONFIG_WINDOW_HEIGHT,
                                     size);
                xcb_map_window(m_connection, icon);
                xcb_flush(m_connection);
                m_iconGeometry = QRect(m_screenWidth - 200 + x, 0, panelHeight, panelHeight);
            }
        }
        std::free(event);
    }
}

void TrayHost::clickIcon()
{
    const QPoint centre = m_iconGeometry.center();
    xcb_test_fake_input(m_connection, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, int16_t(centre.x()),
                        int16_t(centre.y()), 0);
    xcb_test_fake_input(m_connection, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(m_connection, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

uint32_t TrayHost::findMappedWindow(const QString &title)
{
    xcb_window_t found = 0;
    xcb_query_tree_reply_t *tree = xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
    if (!tree)
        return found;
    const xcb_window_t *children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        xcb_get_window_attributes_reply_t *attributes = xcb_get_window_attributes_reply(
            m_connection, xcb_get_window_attributes(m_connection, children[i]), nullptr);
        const bool mapped = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(attributes);
        if (!mapped)
            continue;
        xcb_get_property_reply_t *name = xcb_get_property_reply(
            m_connection,
            xcb_get_property(m_connection, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256),
            nullptr);
        if (name && QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(name)),
                                      xcb_get_property_value_length(name)) == title)
            found = children[i];
        std::free(name);
    }
    std::free(tree);
    return found;
}

QRect TrayHost::mappedWindow(const QString &title)
{
    QRect found;
    const xcb_window_t window = findMappedWindow(title);
    if (!window)
        return found;
    xcb_get_geometry_reply_t *g = xcb_get_geometry_reply(m_connection, xcb_get_geometry(m_connection, window), nullptr);
    if (g)
        found = QRect(g->x, g->y, g->width, g->height);
    std::free(g);
    return found;
}

QStringList TrayHost::windowStates(const QString &title)
{
    QStringList states;
    const xcb_window_t window = findMappedWindow(title);
    if (!window)
        return states;
    xcb_get_property_reply_t *reply = xcb_get_property_reply(
        m_connection, xcb_get_property(m_connection, 0, window, atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 64), nullptr);
    if (reply && reply->format == 32) {
        const auto *atoms = static_cast<const xcb_atom_t *>(xcb_get_property_value(reply));
        for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i) {
            xcb_get_atom_name_reply_t *name =
                xcb_get_atom_name_reply(m_connection, xcb_get_atom_name(m_connection, atoms[i]), nullptr);
            if (name)
                states << QString::fromLatin1(xcb_get_atom_name_name(name), xcb_get_atom_name_name_length(name));
            std::free(name);
        }
    }
    std::free(reply);
    return states;
}

QImage TrayHost::grabScreen()
{
    xcb_get_image_reply_t *reply = xcb_get_image_reply(
        m_connection,
        xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, 0, 0, m_screenWidth, m_screenHeight, ~0u),
        nullptr);
    if (!reply)
        return QImage();
    QImage image;
    if (reply->depth == 24 || reply->depth == 32) {
        image = QImage(xcb_get_image_data(reply), m_screenWidth, m_screenHeight, QImage::Format_RGB32).copy();
    }
    std::free(reply);
    return image;
}
