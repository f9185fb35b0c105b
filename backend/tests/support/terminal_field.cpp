// The input line of a terminal, for the tests of the real windows: run inside a terminal (its -e program), it gives
// its terminal's window (WINDOWID, else the window of its parent's process) the keyboard focus, puts the terminal in raw mode and holds what the terminal
// sends as a shell's line editor would: Backspace (DEL or ^H) takes the last character away, every other control
// character stays, shown as a caret pair ("^V" for Control+V, "^M" for Return), so that a stray control
// character is seen. It reports as the field windows do, on descriptor 3: "ready" once its window holds the
// focus, and "text: " + the line whenever it changes; a line "clear" on descriptor 4 empties it.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

FILE* report;

void say(const std::string& line) {
  std::fprintf(report, "%s\n", line.c_str());
  std::fflush(report);
}

int ignore_errors(Display*, XErrorEvent*) { return 0; }

// The top-level window on screen that names `pid` as its process (_NET_WM_PID), for a terminal that sets no
// WINDOWID (the VTE ones; their client leader names it too, but is never mapped); 0 while there is none.
::Window window_of(Display* display, long pid) {
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", False);
  ::Window root, parent, *children = nullptr, found = 0;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return 0;
  for (unsigned k = 0; k < count && !found; ++k) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, children[k], &attributes) || attributes.map_state != IsViewable) continue;
    Atom type;
    int format;
    unsigned long items, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, children[k], pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                           &data) == Success && data && items == 1 && format == 32 &&
        *reinterpret_cast<long*>(data) == pid)
      found = children[k];
    if (data) XFree(data);
  }
  if (children) XFree(children);
  return found;
}

// Focuses the terminal's window once it can take the focus (it is mapped a moment after this program starts):
// the one WINDOWID names, else the one of the terminal, this program's parent.
bool take_focus(const char* id) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XSetErrorHandler(ignore_errors);
  bool focused = false;
  for (int tries = 0; tries < 1000 && !focused; ++tries) {
    const ::Window terminal = id ? ::Window(std::strtoul(id, nullptr, 10)) : window_of(display, long(getppid()));
    XWindowAttributes attributes;
    if (terminal && XGetWindowAttributes(display, terminal, &attributes) && attributes.map_state == IsViewable) {
      XSetInputFocus(display, terminal, RevertToParent, CurrentTime);
      XSync(display, False);
      ::Window focus;
      int revert;
      XGetInputFocus(display, &focus, &revert);
      focused = focus == terminal;
    }
    if (!focused) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  XCloseDisplay(display);
  return focused;
}

// Takes the last UTF-8 character off the line.
void erase_last(std::string& line) {
  while (!line.empty()) {
    const unsigned char last = line.back();
    line.pop_back();
    if ((last & 0xC0) != 0x80) return;
  }
}

}  // namespace

int main() {
  report = fdopen(3, "w");
  const char* id = std::getenv("WINDOWID");
  if (!report) return 1;
  termios raw;
  if (tcgetattr(0, &raw) != 0) return 1;
  cfmakeraw(&raw);
  tcsetattr(0, TCSANOW, &raw);
  if (!take_focus(id)) return 1;
  say("ready");
  std::string line, command;
  pollfd inputs[2] = {{0, POLLIN, 0}, {4, POLLIN, 0}};
  for (;;) {
    if (poll(inputs, 2, -1) < 0) return 1;
    char buffer[4096];
    if (inputs[0].revents & (POLLIN | POLLHUP)) {
      ssize_t n = read(0, buffer, sizeof buffer);
      if (n <= 0) return 0;
      for (ssize_t k = 0; k < n; ++k) {
        const unsigned char c = buffer[k];
        if (c == 0x7F || c == 0x08) {
          erase_last(line);
        } else if (c < 0x20) {
          line += '^';
          line += char(c + 0x40);
        } else {
          line += char(c);
        }
      }
      say("text: " + line);
    }
    if (inputs[1].revents & (POLLIN | POLLHUP)) {
      ssize_t n = read(4, buffer, sizeof buffer);
      if (n <= 0) return 0;
      command.append(buffer, std::size_t(n));
      for (auto end = command.find('\n'); end != std::string::npos; end = command.find('\n')) {
        if (command.substr(0, end) == "clear") {
          line.clear();
          say("text: ");
        }
        command.erase(0, end + 1);
      }
    }
  }
}
