#pragma once
// Small helpers shared by the X11 services of this layer (window stack, clipboard): X errors on their own
// connections are taken as failed requests instead of ending the process, and window properties are read in one
// call each. Include after the C++ headers: it brings Xlib in.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <X11/Xlib.h>

namespace x11_support {

// Errors of requests on this connection are dropped (a window that went away answers nothing); errors of other
// connections still reach the handler that was installed before.
void quiet_errors_on(Display* display);
void forget_connection(Display* display);

// A 32-bit-format property (CARDINAL, WINDOW, ATOM lists); empty when absent.
std::vector<unsigned long> long_property(Display* display, ::Window window, Atom property, Atom type);
// The process of the X client that made the window, as the server knows it (only for a client on this machine).
std::optional<std::int32_t> client_pid(Display* display, ::Window window);
// The process that made the window: its _NET_WM_PID, else that of its client leader, else the X server's record
// of the client that made it (a window manager's frame stands for the window in it).
std::optional<std::int32_t> window_pid(Display* display, ::Window window);

}  // namespace x11_support
