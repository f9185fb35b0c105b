/*
 * Reads window properties and works out which process a window belongs to, and keeps failed
 * requests on chosen connections from ending the process. Xlib has a single error handler for the
 * whole process, so one handler sorts errors by connection against a list guarded by a mutex. The
 * pid lookup goes from what the window states itself to what the server knows, stopping at the
 * first answer.
 */
#include <algorithm>
#include <mutex>

#include "platform/x11_support.hpp"

#include <X11/Xatom.h>
#include <X11/extensions/XRes.h>

namespace x11_support {
namespace {

std::mutex connections_mutex;
std::vector<Display*> quiet;
int (*previous)(Display*, XErrorEvent*) = nullptr;
bool installed = false;

int on_error(Display* display, XErrorEvent* error) {
  {
    std::lock_guard lock(connections_mutex);
    if (std::find(quiet.begin(), quiet.end(), display) != quiet.end()) return 0;
  }
  // Reached with the mutex already released, so the earlier handler does not run under it.
  return previous ? previous(display, error) : 0;
}

}  // namespace

void quiet_errors_on(Display* display) {
  std::lock_guard lock(connections_mutex);
  quiet.push_back(display);
  if (!installed) {
    // Done once only: a second call would return on_error itself as the previous handler, and an
    // error on another connection would then recurse without end.
    previous = XSetErrorHandler(on_error);
    installed = true;
  }
}

void forget_connection(Display* display) {
  std::lock_guard lock(connections_mutex);
  std::erase(quiet, display);
}

std::vector<unsigned long> long_property(Display* display, ::Window window, Atom property, Atom type) {
  // Xlib hands format 32 data over as an array of C longs, even where a long has 64 bits, hence
  // the cast below. The length limit counts 32-bit units, so at most 65536 values are read.
  Atom actual_type;
  int format;
  unsigned long count = 0, after;
  unsigned char* data = nullptr;
  std::vector<unsigned long> values;
  if (XGetWindowProperty(display, window, property, 0, 1 << 16, False, type, &actual_type, &format, &count, &after,
                         &data) == Success &&
      data && format == 32) {
    auto* longs = reinterpret_cast<unsigned long*>(data);
    values.assign(longs, longs + count);
  }
  if (data) XFree(data);
  return values;
}

namespace {

std::optional<std::int32_t> named_pid(Display* display, ::Window window, Atom pid_atom) {
  auto values = long_property(display, window, pid_atom, XA_CARDINAL);
  if (values.empty() || values[0] == 0) return std::nullopt;
  return std::int32_t(values[0]);
}

// The window a program made of the one a window manager put around it: the first below it that has WM_STATE;
// the window itself without a manager.
::Window client_of(Display* display, ::Window window, Atom wm_state, int depth = 0) {
  // Depth 3 ends the search: a window there is returned without looking at its children.
  if (!long_property(display, window, wm_state, AnyPropertyType).empty() || depth == 3) return window;
  ::Window root, parent, *children = nullptr;
  unsigned count = 0;
  ::Window found = None;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) {
    for (unsigned k = 0; k < count && found == None; ++k) {
      ::Window below = client_of(display, children[k], wm_state, depth + 1);
      // Getting the child itself back may mean it has WM_STATE or that nothing was found, so the
      // property is checked again. For frame, wrapper, client, the wrapper's call returns the
      // client, which differs and is taken at once.
      if (below != children[k] || !long_property(display, below, wm_state, AnyPropertyType).empty()) found = below;
    }
  }
  if (children) XFree(children);
  return found == None ? window : found;
}

}  // namespace

std::optional<std::int32_t> client_pid(Display* display, ::Window window) {
  int event_base, error_base;
  if (!XResQueryExtension(display, &event_base, &error_base)) return std::nullopt;
  XResClientIdSpec spec{window, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* values = nullptr;
  std::optional<std::int32_t> pid;
  if (XResQueryClientIds(display, 1, &spec, &count, &values) == Success) {
    for (long k = 0; k < count && !pid; ++k)
      if (XResGetClientIdType(&values[k]) == XRES_CLIENT_ID_PID && XResGetClientPid(&values[k]) > 0)
        pid = std::int32_t(XResGetClientPid(&values[k]));
    XResClientIdsDestroy(count, values);
  }
  return pid;
}

std::optional<std::int32_t> window_pid(Display* display, ::Window window) {
  // Interning an atom can take a round trip to the server, so each thread keeps them for the
  // display it used last.
  static thread_local Display* cached_for = nullptr;
  static thread_local Atom pid_atom = None, leader_atom = None, wm_state = None;
  if (cached_for != display) {
    pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    leader_atom = XInternAtom(display, "WM_CLIENT_LEADER", False);
    wm_state = XInternAtom(display, "WM_STATE", False);
    cached_for = display;
  }
  if (auto pid = named_pid(display, window, pid_atom)) return pid;
  // A toolkit that names no process on its window (Tk): its client leader may, else the server knows the client.
  ::Window client = client_of(display, window, wm_state);
  if (client != window) {
    if (auto pid = named_pid(display, client, pid_atom)) return pid;
  }
  auto leader = long_property(display, client, leader_atom, XA_WINDOW);
  // A leader that is the client itself has already been asked above.
  if (!leader.empty() && leader[0] != 0 && leader[0] != client) {
    if (auto pid = named_pid(display, leader[0], pid_atom)) return pid;
  }
  return client_pid(display, client);
}

}  // namespace x11_support
