#include <algorithm>
#include <mutex>

#include "platform/x11_support.hpp"

#include <X11/Xatom.h>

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
  return previous ? previous(display, error) : 0;
}

}  // namespace

void quiet_errors_on(Display* display) {
  std::lock_guard lock(connections_mutex);
  quiet.push_back(display);
  if (!installed) {
    previous = XSetErrorHandler(on_error);
    installed = true;
  }
}

void forget_connection(Display* display) {
  std::lock_guard lock(connections_mutex);
  std::erase(quiet, display);
}

std::vector<unsigned long> long_property(Display* display, ::Window window, Atom property, Atom type) {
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

std::optional<std::int32_t> window_pid(Display* display, ::Window window) {
  static thread_local Display* cached_for = nullptr;
  static thread_local Atom pid_atom = None;
  if (cached_for != display) {
    pid_atom = XInternAtom(display, "_NET_WM_PID", False);
    cached_for = display;
  }
  auto values = long_property(display, window, pid_atom, XA_CARDINAL);
  if (values.empty() || values[0] == 0) return std::nullopt;
  return std::int32_t(values[0]);
}

}  // namespace x11_support
