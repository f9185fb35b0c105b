#include "platform/memory_shell.hpp"

#include <fmt/format.h>

#include <atomic>

namespace memory_shell {

using window_shell::MenuItem;

namespace {

MenuItem* find_mutable(std::vector<MenuItem>& menu, const std::string& id) {
  for (auto& item : menu) {
    if (item.id == id) return &item;
    if (auto* inner = find_mutable(item.items, id)) return inner;
  }
  return nullptr;
}

void apply_change(MenuItem& item, const window_shell::MenuChange& change) {
  if (change.text) item.text = *change.text;
  if (change.enabled) item.enabled = *change.enabled;
  if (change.checked) item.checked = *change.checked;
  if (change.visible) item.visible = *change.visible;
}

}  // namespace

const MenuItem* find_item(const std::vector<MenuItem>& menu, const std::string& id) {
  for (const auto& item : menu) {
    if (item.id == id) return &item;
    if (const auto* inner = find_item(item.items, id)) return inner;
  }
  return nullptr;
}

// ---- RecordingShell ----

void RecordingShell::note(std::string line) { journal_.push_back(std::move(line)); }

std::optional<std::string> RecordingShell::create_window(const window_shell::WindowOptions& options) {
  std::lock_guard lock(records_mutex_);
  note("create_window " + options.label);
  if (refused_windows_.count(options.label)) return "The window " + options.label + " could not be created.";
  if (windows_.count(options.label)) return "A window labelled " + options.label + " already exists.";
  WindowRecord record;
  record.options = options;
  record.visible = options.visible;
  record.focused = options.visible && options.focused;
  record.size = options.size;
  double scale = monitor_ ? monitor_->scale : 1;
  record.position = {int(options.x.value_or(0) * scale), int(options.y.value_or(0) * scale)};
  record.level = options.always_on_top ? 3 : 0;
  record.all_workspaces = options.all_workspaces;
  windows_[options.label] = std::move(record);
  return std::nullopt;
}

bool RecordingShell::has_window(const std::string& label) const {
  std::lock_guard lock(records_mutex_);
  return windows_.count(label) > 0;
}

void RecordingShell::show_window(const std::string& label, bool focus) {
  std::lock_guard lock(records_mutex_);
  note("show_window " + label);
  if (auto it = windows_.find(label); it != windows_.end()) {
    it->second.visible = true;
    if (focus) it->second.focused = true;
  }
}

void RecordingShell::hide_window(const std::string& label) {
  std::lock_guard lock(records_mutex_);
  note("hide_window " + label);
  if (auto it = windows_.find(label); it != windows_.end()) it->second.visible = it->second.focused = false;
}

bool RecordingShell::window_has_focus(const std::string& label) const {
  std::lock_guard lock(records_mutex_);
  auto it = windows_.find(label);
  return it != windows_.end() && it->second.visible && it->second.focused;
}

void RecordingShell::focus_window(const std::string& label, bool forced) {
  std::lock_guard lock(records_mutex_);
  note("focus_window " + label + (forced ? " forced" : ""));
  auto it = windows_.find(label);
  if (it == windows_.end() || !it->second.visible) return;
  bool granted = true;
  if (auto& answers = focus_answers_[label]; !answers.empty()) {
    granted = answers.front();
    answers.erase(answers.begin());
  }
  if (!granted) return;
  for (auto& [other, record] : windows_) record.focused = false;
  it->second.focused = true;
}

void RecordingShell::script_focus(const std::string& label, std::vector<bool> answers) {
  std::lock_guard lock(records_mutex_);
  focus_answers_[label] = std::move(answers);
}

void RecordingShell::lose_focus() {
  std::lock_guard lock(records_mutex_);
  for (auto& [label, record] : windows_) record.focused = false;
}

bool RecordingShell::window_visible(const std::string& label) const {
  std::lock_guard lock(records_mutex_);
  auto it = windows_.find(label);
  return it != windows_.end() && it->second.visible;
}

void RecordingShell::set_window_position(const std::string& label, window_shell::Point physical) {
  std::lock_guard lock(records_mutex_);
  note(fmt::format("set_window_position {} {} {}", label, physical.x, physical.y));
  if (auto it = windows_.find(label); it != windows_.end()) it->second.position = physical;
}

std::optional<window_shell::Point> RecordingShell::window_position(const std::string& label) const {
  std::lock_guard lock(records_mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.position;
}

void RecordingShell::set_window_size(const std::string& label, window_shell::Size logical) {
  std::lock_guard lock(records_mutex_);
  note("set_window_size " + label);
  if (auto it = windows_.find(label); it != windows_.end()) it->second.size = logical;
}

std::optional<window_shell::Size> RecordingShell::window_size(const std::string& label) const {
  std::lock_guard lock(records_mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.size;
}

double RecordingShell::window_scale(const std::string&) const {
  std::lock_guard lock(records_mutex_);
  return monitor_ ? monitor_->scale : 1;
}

void RecordingShell::set_window_level(const std::string& label, int level) {
  std::lock_guard lock(records_mutex_);
  note(fmt::format("set_window_level {} {}", label, level));
  if (auto it = windows_.find(label); it != windows_.end()) it->second.level = level;
}

std::optional<int> RecordingShell::window_level(const std::string& label) const {
  std::lock_guard lock(records_mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second.level;
}

void RecordingShell::set_all_workspaces(const std::string& label, bool on) {
  std::lock_guard lock(records_mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) it->second.all_workspaces = on;
}

void RecordingShell::set_window_theme(const std::string& label, std::optional<std::string> theme) {
  std::lock_guard lock(records_mutex_);
  note("set_window_theme " + label + " " + theme.value_or("none"));
  if (auto it = windows_.find(label); it != windows_.end()) it->second.theme = std::move(theme);
}

bool RecordingShell::window_fullscreen(const std::string& label) const {
  std::lock_guard lock(records_mutex_);
  auto it = windows_.find(label);
  return it != windows_.end() && it->second.fullscreen;
}

void RecordingShell::set_window_fullscreen(const std::string& label, bool on) {
  std::lock_guard lock(records_mutex_);
  note(fmt::format("set_window_fullscreen {} {}", label, on));
  auto it = windows_.find(label);
  if (it == windows_.end() || (!on && it->second.keeps_fullscreen)) return;
  it->second.fullscreen = on;
}

void RecordingShell::keep_fullscreen(const std::string& label) {
  std::lock_guard lock(records_mutex_);
  if (auto it = windows_.find(label); it != windows_.end()) it->second.keeps_fullscreen = true;
}

void RecordingShell::start_dragging(const std::string& label) {
  std::lock_guard lock(records_mutex_);
  note("start_dragging " + label);
  if (auto it = windows_.find(label); it != windows_.end()) ++it->second.drags;
}

void RecordingShell::set_window_event_handler(const std::string& label, window_shell::WindowEventHandler handler) {
  std::lock_guard lock(records_mutex_);
  note("set_window_event_handler " + label);
  if (auto it = windows_.find(label); it != windows_.end()) it->second.handler = std::move(handler);
}

std::optional<window_shell::Monitor> RecordingShell::primary_monitor() const {
  std::lock_guard lock(records_mutex_);
  return monitor_;
}

std::vector<window_shell::MonitorFrame> RecordingShell::monitors() const {
  {
    std::lock_guard lock(records_mutex_);
    if (monitor_frames_) return *monitor_frames_;
  }
  return WindowShell::monitors();
}

std::optional<window_shell::Rect> RecordingShell::tray_rect(const std::string& tray_id) const {
  std::lock_guard lock(records_mutex_);
  if (!tray_ || tray_->id != tray_id) return std::nullopt;
  return tray_rect_;
}

void RecordingShell::set_tray_rect(std::optional<window_shell::Rect> rect) {
  std::lock_guard lock(records_mutex_);
  tray_rect_ = rect;
}

std::optional<std::string> RecordingShell::set_tray(window_shell::TrayIcon icon) {
  std::lock_guard lock(records_mutex_);
  note("set_tray " + icon.id);
  if (refused_tray_) return refused_tray_;
  tray_ = std::move(icon);
  return std::nullopt;
}

std::optional<std::string> RecordingShell::set_app_menu(std::vector<MenuItem> menu, window_shell::MenuHandler handler) {
  std::lock_guard lock(records_mutex_);
  note("set_app_menu");
  if (refused_app_menu_) return refused_app_menu_;
  app_menu_ = std::move(menu);
  app_menu_handler_ = std::move(handler);
  return std::nullopt;
}

void RecordingShell::change_menu_item(const std::string& id, const window_shell::MenuChange& change) {
  std::lock_guard lock(records_mutex_);
  note("change_menu_item " + id);
  if (tray_) {
    if (auto* item = find_mutable(tray_->menu, id)) apply_change(*item, change);
  }
  if (auto* item = find_mutable(app_menu_, id)) apply_change(*item, change);
}

void RecordingShell::replace_submenu(const std::string& id, std::vector<MenuItem> items) {
  std::lock_guard lock(records_mutex_);
  if (!tray_) return;
  if (auto* item = find_mutable(tray_->menu, id)) item->items = std::move(items);
}

void RecordingShell::set_tray_tooltip(const std::string& text) {
  std::lock_guard lock(records_mutex_);
  if (tray_) tray_->tooltip = text;
}

std::optional<std::string> RecordingShell::set_shortcut_handler(window_shell::ShortcutHandler handler) {
  std::lock_guard lock(records_mutex_);
  note("set_shortcut_handler");
  if (refused_service_) return refused_service_;
  shortcut_handler_ = std::move(handler);
  return std::nullopt;
}

std::optional<std::string> RecordingShell::register_shortcut(const window_shell::Shortcut& shortcut) {
  std::lock_guard lock(records_mutex_);
  note(fmt::format("register_shortcut {}", shortcut.id));
  if (auto it = refused_shortcuts_.find(shortcut.id); it != refused_shortcuts_.end()) return it->second;
  shortcuts_.push_back(shortcut);
  return std::nullopt;
}

void RecordingShell::unregister_shortcut(const window_shell::Shortcut& shortcut) {
  std::lock_guard lock(records_mutex_);
  note(fmt::format("unregister_shortcut {}", shortcut.id));
  std::erase(shortcuts_, shortcut);
}

void RecordingShell::set_activation_policy(window_shell::ActivationPolicy policy) {
  std::lock_guard lock(records_mutex_);
  note(fmt::format("set_activation_policy {}", int(policy)));
  policy_ = policy;
}

window_shell::ActivationPolicy RecordingShell::activation_policy() const {
  std::lock_guard lock(records_mutex_);
  return policy_;
}

bool RecordingShell::notify(const std::string& title, const std::string& body) {
  std::lock_guard lock(records_mutex_);
  notifications_.emplace_back(title, body);
  return true;
}

std::optional<std::string> RecordingShell::open_url(const std::string& url) {
  std::lock_guard lock(records_mutex_);
  urls_.push_back(url);
  return std::nullopt;
}

void RecordingShell::file_dialog(const window_shell::FileDialog& dialog, window_shell::FileDialogDone done) {
  std::optional<std::vector<std::string>> answer;
  {
    std::lock_guard lock(records_mutex_);
    note("file_dialog");
    answer = file_answer_;
    if (dialog.kind == window_shell::FileDialog::Kind::Save && save_answer_)
      answer = std::vector<std::string>{*save_answer_};
  }
  done(answer);
}

void RecordingShell::message_dialog(const window_shell::MessageDialog&, window_shell::MessageDialogDone done) {
  {
    std::lock_guard lock(records_mutex_);
    note("message_dialog");
  }
  done(true);
}

void RecordingShell::mark(std::string line) {
  std::lock_guard lock(records_mutex_);
  note(std::move(line));
}

std::vector<std::string> RecordingShell::journal() const {
  std::lock_guard lock(records_mutex_);
  return journal_;
}

std::optional<WindowRecord> RecordingShell::window(const std::string& label) const {
  std::lock_guard lock(records_mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  return it->second;
}

std::optional<window_shell::TrayIcon> RecordingShell::tray() const {
  std::lock_guard lock(records_mutex_);
  return tray_;
}

std::vector<MenuItem> RecordingShell::app_menu() const {
  std::lock_guard lock(records_mutex_);
  return app_menu_;
}

std::vector<window_shell::Shortcut> RecordingShell::shortcuts() const {
  std::lock_guard lock(records_mutex_);
  return shortcuts_;
}

std::vector<std::pair<std::string, std::string>> RecordingShell::notifications() const {
  std::lock_guard lock(records_mutex_);
  return notifications_;
}

std::vector<std::string> RecordingShell::opened_urls() const {
  std::lock_guard lock(records_mutex_);
  return urls_;
}

void RecordingShell::refuse_window(const std::string& label) {
  std::lock_guard lock(records_mutex_);
  refused_windows_.insert(label);
}

void RecordingShell::refuse_shortcut(const window_shell::Shortcut& shortcut, std::string why) {
  std::lock_guard lock(records_mutex_);
  refused_shortcuts_[shortcut.id] = std::move(why);
}

void RecordingShell::refuse_shortcut_service(std::string why) {
  std::lock_guard lock(records_mutex_);
  refused_service_ = std::move(why);
}

void RecordingShell::refuse_tray_menu(std::string why) {
  std::lock_guard lock(records_mutex_);
  refused_tray_ = std::move(why);
}

void RecordingShell::refuse_app_menu(std::string why) {
  std::lock_guard lock(records_mutex_);
  refused_app_menu_ = std::move(why);
}

std::optional<window_shell::MonitorFrame> RecordingShell::window_monitor(const std::string& label) const {
  std::lock_guard lock(records_mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return std::nullopt;
  std::vector<window_shell::MonitorFrame> frames;
  if (monitor_frames_) {
    frames = *monitor_frames_;
  } else if (monitor_) {
    frames.push_back({0, 0, monitor_->width, monitor_->height, monitor_->scale});
  }
  if (frames.empty()) return std::nullopt;
  double scale = monitor_ ? monitor_->scale : 1;
  double cx = it->second.position.x + it->second.size.width * scale / 2;
  double cy = it->second.position.y + it->second.size.height * scale / 2;
  for (const auto& f : frames)
    if (cx >= f.x && cx < f.x + f.width && cy >= f.y && cy < f.y + f.height) return f;
  return frames.front();
}

void RecordingShell::set_pointer_passthrough(const std::string& label, bool passthrough) {
  std::lock_guard lock(records_mutex_);
  note(fmt::format("set_pointer_passthrough {} {}", label, passthrough));
  if (auto it = windows_.find(label); it != windows_.end()) it->second.pointer_passthrough = passthrough;
}

std::optional<window_shell::PointerState> RecordingShell::pointer_state() const {
  std::lock_guard lock(records_mutex_);
  return pointer_;
}

std::uint32_t RecordingShell::press_count() const { return presses_.load(); }

void RecordingShell::set_monitor_frames(std::vector<window_shell::MonitorFrame> frames) {
  std::lock_guard lock(records_mutex_);
  monitor_frames_ = std::move(frames);
}

void RecordingShell::set_pointer(std::optional<window_shell::PointerState> pointer) {
  std::lock_guard lock(records_mutex_);
  pointer_ = pointer;
}

void RecordingShell::count_presses(std::uint32_t n) { presses_ += n; }

void RecordingShell::set_monitor(std::optional<window_shell::Monitor> monitor) {
  std::lock_guard lock(records_mutex_);
  monitor_ = monitor;
}

void RecordingShell::answer_file_dialogs(std::optional<std::vector<std::string>> paths) {
  std::lock_guard lock(records_mutex_);
  file_answer_ = std::move(paths);
}

void RecordingShell::answer_save_dialogs(std::optional<std::string> path) {
  std::lock_guard lock(records_mutex_);
  save_answer_ = std::move(path);
}

power::PowerService& RecordingShell::power() {
  std::lock_guard lock(records_mutex_);
  return power_ ? *power_ : static_cast<power::PowerService&>(memory_power_);
}

power::MemoryPower& RecordingShell::memory_power() { return memory_power_; }

void RecordingShell::use_power(std::unique_ptr<power::PowerService> service) {
  std::lock_guard lock(records_mutex_);
  power_ = std::move(service);
}

bool RecordingShell::request_close(const std::string& label) {
  window_shell::WindowEventHandler handler;
  {
    std::lock_guard lock(records_mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return false;
    handler = it->second.handler;
  }
  window_shell::WindowEvent event{window_shell::WindowEvent::Kind::CloseRequested};
  if (handler) handler(event);
  if (event.prevent_close) return true;
  std::lock_guard lock(records_mutex_);
  windows_.erase(label);
  return false;
}

void RecordingShell::window_event(const std::string& label, window_shell::WindowEvent::Kind kind,
                                  const std::function<void(WindowRecord&)>& change) {
  window_shell::WindowEventHandler handler;
  {
    std::lock_guard lock(records_mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return;
    change(it->second);
    handler = it->second.handler;
  }
  window_shell::WindowEvent event{kind};
  if (handler) handler(event);
}

void RecordingShell::move_by_person(const std::string& label, window_shell::Point physical) {
  window_event(label, window_shell::WindowEvent::Kind::Moved, [&](WindowRecord& w) { w.position = physical; });
}

void RecordingShell::lose_focus(const std::string& label) {
  window_event(label, window_shell::WindowEvent::Kind::Blurred, [](WindowRecord& w) { w.focused = false; });
}

void RecordingShell::press_shortcut(const window_shell::Shortcut& shortcut, window_shell::ShortcutState state) {
  window_shell::ShortcutHandler handler;
  {
    std::lock_guard lock(records_mutex_);
    if (std::find(shortcuts_.begin(), shortcuts_.end(), shortcut) == shortcuts_.end()) return;
    handler = shortcut_handler_;
  }
  if (handler) handler(shortcut, state);
}

void RecordingShell::click_menu(const std::string& id, bool app_menu) {
  window_shell::MenuHandler handler;
  {
    std::lock_guard lock(records_mutex_);
    if (app_menu) {
      handler = app_menu_handler_;
    } else if (tray_) {
      handler = tray_->on_menu;
    }
  }
  if (handler) handler(id);
}

std::optional<std::uint32_t> RecordingShell::key_code_of(const std::string& keysym) {
  std::lock_guard lock(records_mutex_);
  if (removed_keys_.count(keysym)) return std::nullopt;
  auto [it, added] = key_codes_.try_emplace(keysym, 200 + std::uint32_t(key_codes_.size()));
  return it->second;
}

void RecordingShell::remove_key(const std::string& keysym) {
  std::lock_guard lock(records_mutex_);
  removed_keys_.insert(keysym);
}

std::optional<std::string> RecordingShell::set_lone_key_watch(window_shell::LoneKeyHandler handler) {
  std::lock_guard lock(records_mutex_);
  note("set_lone_key_watch");
  lone_key_handler_ = std::move(handler);
  return std::nullopt;
}

bool RecordingShell::press_lone_key(std::uint32_t key_code, bool down) {
  window_shell::LoneKeyHandler handler;
  {
    std::lock_guard lock(records_mutex_);
    handler = lone_key_handler_;
  }
  if (!handler) return false;
  handler(key_code, down);
  return true;
}

// ---- MemoryShell ----

MemoryShell::~MemoryShell() {
  if (loop_.joinable()) stop();
}

void MemoryShell::emit(const std::string& event, const vx::ordered_json& payload) {
  std::lock_guard lock(mutex_);
  events_.push_back({event, vx::json(payload), std::nullopt, window_shell::payload_text(payload, false)});
}

void MemoryShell::emit_to(const std::string& label, const std::string& event, const vx::ordered_json& payload) {
  std::lock_guard lock(mutex_);
  events_.push_back({event, vx::json(payload), label, window_shell::payload_text(payload, false)});
}

int MemoryShell::run(std::function<void()> setup, window_shell::RunEventHandler on_run_event) {
  return main_.run(std::move(setup), on_run_event);
}

void MemoryShell::start(std::function<void()> setup, window_shell::RunEventHandler on_run_event) {
  std::promise<void> started;
  auto ready = started.get_future();
  loop_ = std::thread([this, setup = std::move(setup), on_run_event = std::move(on_run_event), &started]() mutable {
    exit_status_ = run(
        [&] {
          if (setup) setup();
          started.set_value();
        },
        on_run_event);
  });
  ready.wait();
}

int MemoryShell::stop(int code) {
  main_.exit(code);
  if (loop_.joinable()) loop_.join();
  return exit_status_;
}

int MemoryShell::wait() {
  if (loop_.joinable()) loop_.join();
  return exit_status_;
}

void MemoryShell::on_main(std::function<void()> task) {
  std::promise<void> done;
  main_.post([&] {
    task();
    done.set_value();
  });
  done.get_future().wait();
}

std::future<window_shell::Answer> MemoryShell::invoke(const std::string& name, vx::json payload,
                                                      std::optional<vx::Bytes> bytes, const std::string& window,
                                                      bool local_page) {
  auto promise = std::make_shared<std::promise<window_shell::Answer>>();
  auto settled = std::make_shared<std::atomic<bool>>(false);
  window_shell::Call call;
  call.name = name;
  call.payload = std::move(payload);
  call.bytes = std::move(bytes);
  call.window = window;
  call.local_page = local_page;
  call.respond = [promise, settled](window_shell::Answer a) {
    if (!settled->exchange(true)) promise->set_value(std::move(a));
  };
  auto future = promise->get_future();
  main_.post([this, call = std::move(call)]() mutable {
    auto respond = call.respond;
    std::string name = call.name;
    if (!handler_ || !handler_(call)) respond(window_shell::Answer::of_failure(window_shell::not_found_sentence(name)));
  });
  return future;
}

std::vector<Event> MemoryShell::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

}  // namespace memory_shell
