#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <poll.h>
#include <unistd.h>

#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/lone_keys.hpp"

namespace lone_keys {

struct X11Watch::Impl {
  std::mutex mutex;
  Display* display = nullptr;
  int xi_opcode = 0;
  int wake[2] = {-1, -1};
  std::thread thread;
  std::function<void(std::uint32_t, bool)> handler;

  std::optional<std::string> open() {
    if (display) return std::nullopt;
    display = XOpenDisplay(nullptr);
    if (!display) return std::string("no X display is reachable");
    return std::nullopt;
  }

  // Xlib is used from one thread at a time: the display is only touched under the mutex, and the handler is
  // called outside it.
  void loop() {
    const int fd = ConnectionNumber(display);
    for (;;) {
      std::vector<std::pair<std::uint32_t, bool>> keys;
      std::function<void(std::uint32_t, bool)> copy;
      {
        std::lock_guard lock(mutex);
        while (XPending(display)) {
          XEvent event;
          XNextEvent(display, &event);
          XGenericEventCookie* cookie = &event.xcookie;
          if (cookie->type != GenericEvent || cookie->extension != xi_opcode || !XGetEventData(display, cookie))
            continue;
          if (cookie->evtype == XI_RawKeyPress || cookie->evtype == XI_RawKeyRelease) {
            auto* raw = static_cast<XIRawEvent*>(cookie->data);
            keys.emplace_back(std::uint32_t(raw->detail), cookie->evtype == XI_RawKeyPress);
          }
          XFreeEventData(display, cookie);
        }
        copy = handler;
      }
      if (copy)
        for (auto [code, down] : keys) copy(code, down);
      pollfd fds[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) continue;
      if (fds[1].revents) return;
    }
  }
};

X11Watch::X11Watch() : impl_(std::make_unique<Impl>()) {}

X11Watch::~X11Watch() {
  if (impl_->thread.joinable()) {
    char byte = 1;
    (void)!::write(impl_->wake[1], &byte, 1);
    impl_->thread.join();
  }
  for (int fd : impl_->wake)
    if (fd >= 0) ::close(fd);
  if (impl_->display) XCloseDisplay(impl_->display);
}

std::optional<std::uint32_t> X11Watch::key_code_of(const std::string& keysym) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->open()) return std::nullopt;
  KeySym sym = XStringToKeysym(keysym.c_str());
  if (sym == NoSymbol) return std::nullopt;
  KeyCode code = XKeysymToKeycode(impl_->display, sym);
  if (code == 0) return std::nullopt;
  return std::uint32_t(code);
}

std::optional<std::string> X11Watch::start(std::function<void(std::uint32_t, bool)> handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->handler = std::move(handler);
  if (impl_->thread.joinable()) return std::nullopt;
  if (auto error = impl_->open()) return error;
  int event = 0, error = 0;
  if (!XQueryExtension(impl_->display, "XInputExtension", &impl_->xi_opcode, &event, &error))
    return std::string("the X server has no XInput extension");
  int major = 2, minor = 0;
  if (XIQueryVersion(impl_->display, &major, &minor) != Success) return std::string("the X server has no XInput2");
  unsigned char mask_bits[XIMaskLen(XI_LASTEVENT)] = {};
  XISetMask(mask_bits, XI_RawKeyPress);
  XISetMask(mask_bits, XI_RawKeyRelease);
  XIEventMask mask{XIAllMasterDevices, int(sizeof mask_bits), mask_bits};
  XISelectEvents(impl_->display, DefaultRootWindow(impl_->display), &mask, 1);
  XFlush(impl_->display);
  if (::pipe(impl_->wake) != 0) return std::string("no pipe for the key watch");
  impl_->thread = std::thread([impl = impl_.get()] { impl->loop(); });
  return std::nullopt;
}

}  // namespace lone_keys
