#pragma once
// The CLIPBOARD selection (or PRIMARY) as another program on the test's X display sees it: an owner that copied
// some typed contents and answers requests on a thread of its own, and a request for one type as a target makes
// on paste.
// Include it after the X11 headers.
#include <poll.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace test_support {

// Another program on the display that owns the selection with some types and answers requests.
class OtherOwner {
 public:
  explicit OtherOwner(std::vector<std::pair<std::string, std::string>> types, const char* selection = "CLIPBOARD")
      : types_(std::move(types)) {
    display_ = XOpenDisplay(nullptr);
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(display_, XInternAtom(display_, selection, False), window_, CurrentTime);
    XSync(display_, False);
    thread_ = std::thread([this] { serve(); });
  }
  // A program that hangs (or was stopped) answers nothing until it goes on; then it answers what waited.
  void hang(bool on) { hung_ = on; }
  ::Window window() const { return window_; }

  ~OtherOwner() {
    stop_ = true;
    thread_.join();
    XCloseDisplay(display_);
  }

 private:
  void serve() {
    pollfd wait_for{ConnectionNumber(display_), POLLIN, 0};
    while (!stop_) {
      if (hung_ || !XPending(display_)) {
        poll(&wait_for, 1, 20);
        continue;
      }
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type != SelectionRequest) continue;
      auto& request = event.xselectionrequest;
      XSelectionEvent reply{};
      reply.type = SelectionNotify;
      reply.requestor = request.requestor;
      reply.selection = request.selection;
      reply.target = request.target;
      reply.property = request.property;
      if (request.target == XInternAtom(display_, "TARGETS", False)) {
        std::vector<Atom> atoms;
        for (auto& [type, data] : types_) atoms.push_back(XInternAtom(display_, type.c_str(), False));
        XChangeProperty(display_, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(atoms.data()), int(atoms.size()));
      } else {
        reply.property = None;
        for (auto& [type, data] : types_) {
          if (request.target == XInternAtom(display_, type.c_str(), False)) {
            XChangeProperty(display_, request.requestor, request.property, request.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
            reply.property = request.property;
          }
        }
      }
      XSendEvent(display_, request.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
      XFlush(display_);
    }
  }
  std::vector<std::pair<std::string, std::string>> types_;
  Display* display_;
  ::Window window_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> hung_{false};
};

inline std::optional<std::string> request_clipboard(const char* type, const char* selection = "CLIPBOARD");

// The selection's owner now: None when nobody holds it.
inline ::Window selection_owner(const char* selection = "CLIPBOARD") {
  Display* display = XOpenDisplay(nullptr);
  ::Window owner = XGetSelectionOwner(display, XInternAtom(display, selection, False));
  XCloseDisplay(display);
  return owner;
}

// Leaves the selection without an owner, as when the program that copied last has gone.
inline void leave_without_owner(const char* selection = "CLIPBOARD") {
  OtherOwner gone({{"UTF8_STRING", "gone"}}, selection);
}

// A clipboard tool on the display that reads the text of every new copy at once, as clipboard histories do.
class ClipboardReader {
 public:
  ClipboardReader() {
    thread_ = std::thread([this] {
      Display* display = XOpenDisplay(nullptr);
      Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
      ::Window last = XGetSelectionOwner(display, clipboard);
      while (!stop_) {
        ::Window owner = XGetSelectionOwner(display, clipboard);
        if (owner != last && owner != None && request_clipboard("UTF8_STRING")) ++reads_;
        last = owner;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      XCloseDisplay(display);
    });
  }
  ~ClipboardReader() {
    stop_ = true;
    thread_.join();
  }
  int reads() const { return reads_; }

 private:
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<int> reads_{0};
};

// Asks the clipboard's (or the selection's) owner for one type, as a target would on paste.
inline std::optional<std::string> request_clipboard(const char* type, const char* selection) {
  Display* display = XOpenDisplay(nullptr);
  ::Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  Atom property = XInternAtom(display, "TEST_CLIP", False);
  XConvertSelection(display, XInternAtom(display, selection, False), XInternAtom(display, type, False), property,
                    window, CurrentTime);
  XFlush(display);
  std::optional<std::string> out;
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000);
  while (std::chrono::steady_clock::now() < until) {
    XEvent event;
    if (XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) {
      if (event.xselection.property != None) {
        Atom actual;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &actual, &format, &count,
                           &after, &data);
        std::size_t unit = format == 32 ? sizeof(long) : std::size_t(format / 8);  // a list of atoms: longs
        out = std::string(reinterpret_cast<char*>(data), data ? count * unit : 0);
        XFree(data);
      }
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  XCloseDisplay(display);
  return out;
}

}  // namespace test_support
