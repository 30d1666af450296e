#include "platform/forms/WindowFrame.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QThread>
#include <QTimer>

#include <xcb/xcb.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

xcb_connection_t* Connection() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 != nullptr ? x11->connection() : nullptr;
}

struct FreeReply {
    void operator()(void* reply) const noexcept { std::free(reply); }
};
template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    const ReplyPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The window's CARDINAL or ATOM list property, as 32-bit values.
std::vector<std::uint32_t> ListProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                                        xcb_atom_t type, std::uint32_t maxValues) {
    const ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, maxValues), nullptr));
    if (!reply || reply->type != type || reply->format != 32) return {};
    const auto* values = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return {values, values + count};
}

// Device pixels to the window's device-independent pixels.
int Unscaled(std::uint32_t pixels, qreal ratio) { return static_cast<int>(std::lround(pixels / ratio)); }

}  // namespace

bool WindowFrame::Supported() { return Connection() != nullptr; }

WindowFrame::WindowFrame(QWidget* window) : window_(window) {
    xcb_connection_t* connection = Connection();
    if (connection == nullptr || window == nullptr) return;
    nativeWindow_ = static_cast<std::uint32_t>(window->winId());
    const ReplyPtr<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, xcb_get_geometry(connection, nativeWindow_), nullptr));
    if (geometry) root_ = geometry->root;
    extentsAtom_ = Atom(connection, "_NET_FRAME_EXTENTS");
    requestAtom_ = Atom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    supportedAtom_ = Atom(connection, "_NET_SUPPORTED");
    QCoreApplication::instance()->installNativeEventFilter(this);
}

WindowFrame::~WindowFrame() {
    if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool WindowFrame::ManagerOffersRequest() const {
    // A manager that ended leaves its list on the root window: only a running
    // one keeps the check window that the root names naming itself.
    xcb_connection_t* connection = Connection();
    const xcb_atom_t checkAtom = Atom(connection, "_NET_SUPPORTING_WM_CHECK");
    const std::vector<std::uint32_t> check = ListProperty(connection, root_, checkAtom, XCB_ATOM_WINDOW, 1);
    if (check.size() != 1 || ListProperty(connection, check[0], checkAtom, XCB_ATOM_WINDOW, 1) != check) return false;
    // The manager lists what it offers on the root window; with no manager
    // running the list is missing.
    for (std::uint32_t atom : ListProperty(connection, root_, supportedAtom_, XCB_ATOM_ATOM, 4096))
        if (atom == requestAtom_) return true;
    return false;
}

std::optional<QMargins> WindowFrame::Request(std::chrono::milliseconds wait) {
    xcb_connection_t* connection = Connection();
    if (connection == nullptr || root_ == 0 || requestAtom_ == XCB_ATOM_NONE || !ManagerOffersRequest()) return {};
    // An answer left from an earlier mapping would be taken for the new one.
    xcb_delete_property(connection, nativeWindow_, extentsAtom_);

    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = nativeWindow_;
    request.type = requestAtom_;
    xcb_send_event(connection, 0, root_, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&request));
    xcb_flush(connection);

    // Each look is a round trip to the server, which gives the manager its turn.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (auto frame = Published()) return frame;
        if (std::chrono::steady_clock::now() >= deadline) return {};
        QThread::msleep(2);
    }
}

std::optional<QMargins> WindowFrame::Published() const {
    xcb_connection_t* connection = Connection();
    if (connection == nullptr || window_ == nullptr || extentsAtom_ == XCB_ATOM_NONE) return {};
    const std::vector<std::uint32_t> extents =
        ListProperty(connection, nativeWindow_, extentsAtom_, XCB_ATOM_CARDINAL, 4);
    if (extents.size() != 4) return {};
    // Published as left, right, top, bottom.
    const qreal ratio = window_->devicePixelRatioF();
    return QMargins(Unscaled(extents[0], ratio), Unscaled(extents[2], ratio), Unscaled(extents[1], ratio),
                    Unscaled(extents[3], ratio));
}

bool WindowFrame::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || window_ == nullptr) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY) return false;
    const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
    if (change->window != nativeWindow_ || change->atom != extentsAtom_ || change->state != XCB_PROPERTY_NEW_VALUE)
        return false;
    // Heard in the middle of Qt's own event handling: acted on once it is done.
    QTimer::singleShot(0, window_, [this] {
        if (!OnChanged) return;
        if (const auto frame = Published()) OnChanged(*frame);
    });
    return false;
}
