// A clipboard history of the test's own, in a process of its own on the test's X display. On every change of the
// CLIPBOARD's owner (told by XFixes) it reads the new contents, their list of types and then each type, and takes
// the clipboard itself, serving what it read: as the usual clipboard histories do, so that a copy outlives the
// program that made it. Like many of them it heeds no marker type. It takes what is on the clipboard when it
// starts, then prints "ready" once it watches; after each take it prints "took " + the text it took (one line
// each, flushed). With an argument, a count of milliseconds, it takes the clipboard only that long after it read
// the contents, as a history on a busy machine does.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include "support/x_clipboard_owner.hpp"

namespace {

// The owner's contents, type by type (each read as a target reads it on paste).
std::vector<std::pair<std::string, std::string>> read_contents(Display* display) {
  std::vector<std::pair<std::string, std::string>> contents;
  auto listed = test_support::request_clipboard("TARGETS");
  if (!listed) return contents;
  const auto* atoms = reinterpret_cast<const long*>(listed->data());
  for (std::size_t k = 0; k < listed->size() / sizeof(long); ++k) {
    char* name = XGetAtomName(display, Atom(atoms[k]));
    std::string type = name ? name : "";
    if (name) XFree(name);
    if (type.empty() || type == "TARGETS" || type == "MULTIPLE" || type == "TIMESTAMP" || type == "SAVE_TARGETS")
      continue;
    if (auto value = test_support::request_clipboard(type.c_str())) contents.emplace_back(type, *value);
  }
  return contents;
}

std::chrono::milliseconds take_after{0};

// Reads the owner's contents and takes the clipboard with them.
void take_copy(Display* display, std::unique_ptr<test_support::OtherOwner>& copy) {
  auto contents = read_contents(display);
  if (contents.empty()) return;
  std::this_thread::sleep_for(take_after);
  std::string text;
  for (const auto& [type, data] : contents)
    if (type == "UTF8_STRING") text = data;
  copy = std::make_unique<test_support::OtherOwner>(std::move(contents));
  std::printf("took %s\n", text.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) take_after = std::chrono::milliseconds(std::atoi(argv[1]));
  Display* display = XOpenDisplay(nullptr);
  int event_base, error_base;
  if (!display || !XFixesQueryExtension(display, &event_base, &error_base)) return 1;
  Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  XFixesSelectSelectionInput(display, DefaultRootWindow(display), clipboard, XFixesSetSelectionOwnerNotifyMask);
  XSync(display, False);
  std::unique_ptr<test_support::OtherOwner> copy;
  if (XGetSelectionOwner(display, clipboard) != None) take_copy(display, copy);
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != event_base + XFixesSelectionNotify) continue;
    const auto& notice = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
    // Its own take, or one that an older notice reports, is no new copy.
    if (notice.owner == None || (copy && XGetSelectionOwner(display, clipboard) == copy->window())) continue;
    take_copy(display, copy);
  }
}
