#include "library/nudge_card.hpp"

#include <atomic>
#include <mutex>

namespace nudge_card {
namespace {

constexpr const char* kCardWindow = "note-popup";
std::atomic<std::uint64_t> last_token{0};
std::mutex kind_mutex;
std::string shown_kind;

}  // namespace

std::uint64_t present(window_shell::WindowShell& shell, const std::string& event, const std::string& kind,
                      vx::json payload) {
  std::uint64_t token = ++last_token;
  {
    std::lock_guard lock(kind_mutex);
    shown_kind = kind;
  }
  payload["token"] = token;
  shell.emit(event, payload);
  shell.post_main([&shell] { shell.show_window(kCardWindow, false); });
  return token;
}

void dismiss_note_popup(window_shell::WindowShell& shell) {
  auto hide = [&shell] { shell.hide_window(kCardWindow); };
  if (shell.on_main_thread()) hide();
  else shell.post_main(hide);
}

void closed_by_system(window_shell::WindowShell&) {
  std::lock_guard lock(kind_mutex);
  shown_kind.clear();
}

void place(window_shell::WindowShell& shell, const std::string& label, double width, double height, double) {
  shell.set_window_size(label, {width, height});
}

void announce(window_shell::WindowShell&) {}

}  // namespace nudge_card
