#include "app/window_manager_probe.h"

#include <QGuiApplication>
#include <QString>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

namespace kalvoran {
namespace {

// xcb hands every reply over as a malloc'ed block.
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

template <typename Reply>
ReplyPtr<Reply> Owned(Reply* reply) {
  return ReplyPtr<Reply>(reply, &std::free);
}

std::optional<xcb_atom_t> ExistingAtom(xcb_connection_t* connection, const char* name) {
  const auto reply = Owned(xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name),
      nullptr));
  if (!reply || reply->atom == XCB_ATOM_NONE) {
    return std::nullopt;
  }
  return reply->atom;
}

// The window a _NET_SUPPORTING_WM_CHECK property of `window` names, if any.
std::optional<xcb_window_t> CheckWindow(xcb_connection_t* connection, xcb_window_t window,
                                        xcb_atom_t property) {
  const auto reply = Owned(xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, window, property, XCB_ATOM_WINDOW, 0, 1),
      nullptr));
  if (!reply || reply->type != XCB_ATOM_WINDOW || reply->format != 32 ||
      xcb_get_property_value_length(reply.get()) < static_cast<int>(sizeof(xcb_window_t))) {
    return std::nullopt;
  }
  return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
}

bool X11WindowManagerAnnounced(xcb_connection_t* connection) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  const std::optional<xcb_atom_t> check = ExistingAtom(connection, "_NET_SUPPORTING_WM_CHECK");
  if (screen == nullptr || !check) {
    return false;
  }
  const std::optional<xcb_window_t> child = CheckWindow(connection, screen->root, *check);
  // A manager that has quit leaves the root's property behind, naming a window that is gone; a
  // running one keeps the same property on that window, naming itself.
  return child && CheckWindow(connection, *child, *check) == child;
}

}  // namespace

bool WindowManagerAnnounced() {
  if (QGuiApplication::platformName() == QStringLiteral("wayland")) {
    return true;
  }
  const auto* x11 =
      qGuiApp == nullptr ? nullptr : qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr) {
    return false;
  }
  return X11WindowManagerAnnounced(x11->connection());
}

}  // namespace kalvoran
