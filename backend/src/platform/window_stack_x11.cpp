// The window stack of the X display, read on one connection of this service (guarded: callers are worker
// threads and command handlers). With a window manager its stacking list and active window are used; without
// one the root's mapped children in stacking order and the input focus stand in for them.
#include <algorithm>

#include "platform/window_stack.hpp"
#include "platform/x11_support.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

namespace window_stack {
namespace {

class X11WindowStack : public WindowStack {
 public:
  ~X11WindowStack() override {
    if (!display_) return;
    x11_support::forget_connection(display_);
    XCloseDisplay(display_);
  }

  std::optional<std::vector<Window>> windows() override {
    std::lock_guard lock(mutex_);
    if (!connect()) return std::nullopt;
    std::vector<::Window> order = stacking_bottom_to_top();
    std::reverse(order.begin(), order.end());
    std::vector<Window> out;
    for (::Window w : order) {
      XWindowAttributes attributes;
      if (!XGetWindowAttributes(display_, w, &attributes) || attributes.map_state != IsViewable) continue;
      Window entry;
      entry.id = w;
      entry.pid = x11_support::window_pid(display_, w);
      entry.normal = !attributes.override_redirect && normal_type(w);
      int x = 0, y = 0;
      ::Window child;
      if (XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &x, &y, &child)) {
        entry.bounds = Rect{x, y, attributes.width, attributes.height};
      }
      out.push_back(entry);
    }
    return out;
  }

  std::optional<std::int32_t> active_pid() override {
    std::lock_guard lock(mutex_);
    if (!connect()) return std::nullopt;
    // A popup or run box that holds the focus is no window the manager's active window names.
    if (auto popup = focused_override_redirect_pid()) return popup;
    auto active = x11_support::long_property(display_, DefaultRootWindow(display_), atom("_NET_ACTIVE_WINDOW"),
                                             XA_WINDOW);
    if (!active.empty() && active[0] != 0) return x11_support::window_pid(display_, active[0]);
    ::Window focus = None;
    int revert;
    XGetInputFocus(display_, &focus, &revert);
    // Without a window manager: the focused window or the first of its ancestors that names its process.
    while (focus != None && focus != PointerRoot && focus != DefaultRootWindow(display_)) {
      if (auto pid = x11_support::window_pid(display_, focus)) return pid;
      ::Window root, parent, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display_, focus, &root, &parent, &children, &count)) break;
      if (children) XFree(children);
      focus = parent;
    }
    return std::nullopt;
  }

  std::optional<Rect> main_display() override {
    std::lock_guard lock(mutex_);
    if (!connect()) return std::nullopt;
    ::Window root = DefaultRootWindow(display_);
    int event_base, error_base;
    if (XRRQueryExtension(display_, &event_base, &error_base)) {
      RROutput primary = XRRGetOutputPrimary(display_, root);
      XRRScreenResources* resources = primary ? XRRGetScreenResourcesCurrent(display_, root) : nullptr;
      if (resources) {
        std::optional<Rect> found;
        if (XRROutputInfo* output = XRRGetOutputInfo(display_, resources, primary)) {
          if (output->crtc) {
            if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display_, resources, output->crtc)) {
              if (crtc->width > 0) found = Rect{crtc->x, crtc->y, int(crtc->width), int(crtc->height)};
              XRRFreeCrtcInfo(crtc);
            }
          }
          XRRFreeOutputInfo(output);
        }
        XRRFreeScreenResources(resources);
        if (found) return found;
      }
    }
    Screen* screen = DefaultScreenOfDisplay(display_);
    return Rect{0, 0, WidthOfScreen(screen), HeightOfScreen(screen)};
  }

  bool activate(std::int32_t pid) override {
    auto all = windows();
    if (!all) return false;
    auto target = std::find_if(all->begin(), all->end(), [&](const Window& w) { return w.normal && w.pid == pid; });
    if (target == all->end()) return false;
    std::lock_guard lock(mutex_);
    ::Window root = DefaultRootWindow(display_);
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = target->id;
    message.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
    message.xclient.format = 32;
    message.xclient.data.l[0] = 2;  // a request on the person's behalf: not refused as focus stealing
    message.xclient.data.l[1] = CurrentTime;
    Status sent = XSendEvent(display_, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &message);
    if (x11_support::long_property(display_, root, atom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW).empty()) {
      // No window manager to act on the message: raise and focus the window directly.
      XRaiseWindow(display_, target->id);
      XSetInputFocus(display_, target->id, RevertToParent, CurrentTime);
    }
    XSync(display_, False);
    return sent != 0;
  }

  // The focused window and its ancestors up to the first with a class; the active window where the focus
  // names none (it follows the pointer).
  std::optional<WindowClass> focused_class() override {
    std::lock_guard lock(mutex_);
    if (!connect()) return std::nullopt;
    ::Window focus = None;
    int revert;
    XGetInputFocus(display_, &focus, &revert);
    for (::Window w = focus; w != None && w != PointerRoot && w != DefaultRootWindow(display_);) {
      if (auto found = class_of(w)) return found;
      ::Window root, parent, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display_, w, &root, &parent, &children, &count)) break;
      if (children) XFree(children);
      w = parent;
    }
    auto active = x11_support::long_property(display_, DefaultRootWindow(display_), atom("_NET_ACTIVE_WINDOW"),
                                             XA_WINDOW);
    if (!active.empty() && active[0] != 0) return class_of(active[0]);
    return std::nullopt;
  }

 private:
  // The process of the focused window when that window, or the top-level window it is in, is override-redirect.
  std::optional<std::int32_t> focused_override_redirect_pid() {
    ::Window focus = None;
    int revert;
    XGetInputFocus(display_, &focus, &revert);
    const ::Window root_window = DefaultRootWindow(display_);
    for (::Window w = focus; w != None && w != PointerRoot && w != root_window;) {
      ::Window root, parent, *children = nullptr;
      unsigned count = 0;
      if (!XQueryTree(display_, w, &root, &parent, &children, &count)) return std::nullopt;
      if (children) XFree(children);
      if (parent == root_window) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display_, w, &attributes) || !attributes.override_redirect) return std::nullopt;
        if (auto pid = x11_support::window_pid(display_, focus)) return pid;
        return x11_support::window_pid(display_, w);
      }
      w = parent;
    }
    return std::nullopt;
  }

  std::optional<WindowClass> class_of(::Window w) {
    XClassHint hint{};
    if (!XGetClassHint(display_, w, &hint)) return std::nullopt;
    WindowClass found{hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : ""};
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return found;
  }

  bool connect() {
    if (display_) return true;
    display_ = XOpenDisplay(nullptr);
    if (display_) x11_support::quiet_errors_on(display_);
    return display_ != nullptr;
  }

  Atom atom(const char* name) { return XInternAtom(display_, name, False); }

  std::vector<::Window> stacking_bottom_to_top() {
    ::Window root = DefaultRootWindow(display_);
    auto listed = x11_support::long_property(display_, root, atom("_NET_CLIENT_LIST_STACKING"), XA_WINDOW);
    if (!listed.empty()) return {listed.begin(), listed.end()};
    ::Window root_back, parent, *children = nullptr;
    unsigned count = 0;
    std::vector<::Window> out;
    if (XQueryTree(display_, root, &root_back, &parent, &children, &count)) out.assign(children, children + count);
    if (children) XFree(children);
    return out;
  }

  // A normal window on the ordinary level: type NORMAL or unset, and not kept above the others (the floating
  // icon and other panels live there, like windows of a raised level).
  bool normal_type(::Window w) {
    auto types = x11_support::long_property(display_, w, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM);
    if (!types.empty() && types[0] != atom("_NET_WM_WINDOW_TYPE_NORMAL")) return false;
    auto states = x11_support::long_property(display_, w, atom("_NET_WM_STATE"), XA_ATOM);
    return std::find(states.begin(), states.end(), atom("_NET_WM_STATE_ABOVE")) == states.end();
  }

  std::mutex mutex_;
  Display* display_ = nullptr;
};

}  // namespace

std::shared_ptr<WindowStack> make_x11_window_stack() { return std::make_shared<X11WindowStack>(); }

}  // namespace window_stack
