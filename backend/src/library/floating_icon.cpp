/*
 * Manages the floating icon's window and its stored settings. Most setters check or clean their
 * input, store it through `settings::update` and then either lay the window out again or just
 * announce the new payload, depending on whether the size can change. The layout reads its size
 * from the stored settings, so a change has to be stored before it runs. Custom pictures are
 * checked by content and written to disk before the settings refer to them. The task functions go
 * through a replaceable `TaskSide`, whose default refuses each request.
 */
#include "library/floating_icon.hpp"

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>

#include "common/failure.hpp"
#include "common/files.hpp"
#include "common/folder_state.hpp"
#include "common/log.hpp"
#include "library/overlay_actions.hpp"
#include "library/overlay_look.hpp"
#include "settings/settings.hpp"

namespace floating_icon {
namespace {

// Guards `bound_side` itself, not the calls made on the object it points to.
std::mutex side_mutex;
std::shared_ptr<TaskSide> bound_side;

// A settings change that moves the icon's size: stored through `settings::update`, then the layout.
Outcome<vx::ordered_json> change_and_lay_out(window_shell::WindowShell& shell,
                                     const std::function<void(settings::AppSettings&)>& change) {
  // A failed store returns here, so the window keeps its layout and no window is told of a change
  // that was not kept.
  if (auto error = settings::update(change)) return *error;
  // The layout emits "overlay-actions" itself when the icon's window exists, so this helper does
  // not emit again.
  apply_overlay_layout_with(shell, true);
  return overlay_actions::overlay_actions_payload();
}

// A change that leaves the size alone: stored, then the fresh payload to every window.
Outcome<vx::ordered_json> change_and_announce(window_shell::WindowShell& shell,
                                      const std::function<void(settings::AppSettings&)>& change) {
  if (auto error = settings::update(change)) return *error;
  vx::ordered_json payload = overlay_actions::overlay_actions_payload();
  shell.emit("overlay-actions", payload);
  return payload;
}

// At most one byte more than the limit is read, whatever the file's size said before: a file that grew since
// is still refused by its size.
std::optional<std::string> read_limited(const std::filesystem::path& path, std::string& bytes) {
  std::error_code error;
  auto file = vx::open_regular_file(path, error);  // a FIFO or a device named as a picture must not hold the call
  if (!file) return vx::because("Could not read that file", vx::error_text(error));
  // The extra byte is what tells a file of exactly the limit from a larger one: a larger file
  // fills the whole buffer and so exceeds the limit when `check_icon` sees it.
  bytes.resize(overlay_look::kMaxPictureBytes + 1);
  try {
    // Shrinks the buffer to the bytes really read, so a short file carries no trailing zeros into
    // the check. The function returns nullopt on success and an error sentence otherwise.
    bytes.resize(file->read_fully(bytes.data(), bytes.size()));
  } catch (const std::system_error& failure) {
    return vx::because("Could not read that file", vx::error_text(failure.code()));
  }
  return std::nullopt;
}

}  // namespace

// The default throws because its return type has no room for an error sentence; the two defaults
// after it return theirs as a value. Callers therefore have to handle both ways of refusing.
data_lock::Connection TaskSide::open_tasks_db() { throw vx::Failure("Tasks are not available yet."); }

Outcome<ReminderContext> TaskSide::reminder_ctx(std::int64_t, bool) {
  return std::string("Reminders are not available yet.");
}

std::optional<std::string> TaskSide::extend_slot(sqlite3*, const ReminderContext&, std::int64_t, int) {
  return "Time slots are not available yet.";
}

// Converting an out-of-range or NaN double to int is undefined, so those cases are settled first.
// Values in range lose their fraction towards zero: -3.7 becomes -3.
int saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
  if (v <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
  return int(v);
}

TaskSide& task_side() {
  std::lock_guard lock(side_mutex);
  // The default is created on first use, and again after a null pointer has been bound. The
  // returned reference does not own the object: it stays valid while `bound_side` or another
  // shared pointer holds it, and binding a new side gives up the hold on the old one.
  if (!bound_side) bound_side = std::make_shared<TaskSide>();
  return *bound_side;
}

void bind_task_side(std::shared_ptr<TaskSide> side) {
  std::lock_guard lock(side_mutex);
  bound_side = std::move(side);
}

double overlay_window_width() { return overlay_actions::window_size(settings::load_settings()).width; }
double overlay_window_height() { return overlay_actions::window_size(settings::load_settings()).height; }

void elevate_window(window_shell::WindowShell& shell, const std::string& label) {
  if (!shell.has_window(label)) {
    vx::log("overlay", "cannot elevate: no window '{}'", label);
    return;
  }
  shell.set_window_level(label, kOverlayLevel);
  shell.set_all_workspaces(label, true);
  shell.show_window(label, false);
  vx::log("overlay", "elevated: level={}, visible={}", shell.window_level(label).value_or(0),
          shell.window_visible(label));
}

void elevate_overlay_window(window_shell::WindowShell& shell) { elevate_window(shell, kLabel); }

void overlay_drift_check(window_shell::WindowShell& shell, bool first) {
  auto level = shell.window_level(kLabel);
  if (!level) return;
  if (first) vx::log("overlay", "3s drift-check: level={}, visible={}", *level, shell.window_visible(kLabel));
  // Only a level below the wanted one is corrected; a higher one is left alone. Raising goes
  // through the full elevation, which also sets the workspaces and shows the window again.
  if (*level < kOverlayLevel) {
    vx::log("overlay", "level drifted to {}; restoring {}", *level, kOverlayLevel);
    elevate_overlay_window(shell);
  }
}

void apply_overlay_layout_with(window_shell::WindowShell& shell, bool save) {
  if (!shell.has_window(kLabel)) return;
  auto size = overlay_actions::window_size(settings::load_settings());
  double f = shell.window_scale(kLabel);
  // An unknown scale may come back as zero, negative or NaN, and the negated test catches all
  // three. A factor of 1 then treats logical units as pixels.
  if (!(f > 0)) f = 1;
  auto at = shell.window_position(kLabel);
  auto logical = shell.window_size(kLabel);
  if (at && logical) {
    // Positions are in pixels and sizes in logical units, so sizes are scaled before the two are
    // mixed. At scale 2, a 100 × 100 icon at (500, 300) that shrinks to 60 × 60 moves to (540,
    // 380), which keeps its centre line at 600 and its bottom edge at 500.
    double w = logical->width * f, h = logical->height * f;
    double nw = size.width * f, nh = size.height * f;
    double nx = at->x + (w - nw) / 2;  // same centre line
    double ny = at->y + (h - nh);      // same bottom edge: the icon grows upwards
    auto monitor = shell.window_monitor(kLabel);
    if (!monitor) {
      if (auto primary = shell.primary_monitor())
        monitor = window_shell::MonitorFrame{0, 0, primary->width, primary->height, primary->scale};
    }
    if (monitor) {
      // `std::clamp` needs its upper bound not to lie below the lower one, hence the inner `max`
      // with 0. An icon wider than the monitor ends up at the left edge.
      nx = std::clamp(nx, monitor->x, monitor->x + std::max(monitor->width - nw, 0.0));
      ny = std::clamp(ny, monitor->y, monitor->y + std::max(monitor->height - nh, 0.0));
    }
    shell.set_window_size(kLabel, {size.width, size.height});
    shell.set_window_position(kLabel, {saturate(nx), saturate(ny)});
    // The corrected position is stored as unrounded doubles, while the window gets whole pixels.
    // Callers pass false to leave the stored position as it is.
    if (save) {
      settings::update([&](settings::AppSettings& s) {
        s.overlay_x = nx;
        s.overlay_y = ny;
      });
    }
  } else {
    // Without a known position or old size there is nothing to align with, so the size alone is
    // applied and no position is stored. The payload is still sent afterwards.
    shell.set_window_size(kLabel, {size.width, size.height});
  }
  shell.emit("overlay-actions", overlay_actions::overlay_actions_payload());
}

void overlay_set_clickable(window_shell::WindowShell& shell, bool clickable) {
  if (shell.has_window(kLabel)) shell.set_pointer_passthrough(kLabel, !clickable);
}

Outcome<vx::ordered_json> set_overlay_actions(window_shell::WindowShell& shell, const std::vector<std::string>& order,
                                      const std::vector<std::string>& hidden) {
  auto kept_order = overlay_actions::clean_order(order);
  auto kept_hidden = overlay_actions::clean_hidden(hidden);
  return change_and_lay_out(shell, [&](settings::AppSettings& s) {
    s.overlay_order = kept_order;
    s.overlay_hidden = kept_hidden;
  });
}

Outcome<vx::ordered_json> set_overlay_look(window_shell::WindowShell& shell, const std::string& look) {
  // "custom" is accepted only while a picture file is found for the stored extension, so the look
  // cannot be switched to a missing picture.
  bool known = overlay_look::is_builtin_look(look) ||
               (look == "custom" && overlay_look::overlay_custom_file(settings::load_settings().overlay_custom_ext));
  if (!known) return std::string("That look is not available.");
  return change_and_announce(shell, [&](settings::AppSettings& s) { s.overlay_look = look; });
}

Outcome<vx::ordered_json> reset_overlay_look(window_shell::WindowShell& shell) {
  // The stored custom picture and its extension are left alone, so "custom" can be chosen again
  // after a reset. Two of the values are scales, so this goes through the layout.
  return change_and_lay_out(shell, [](settings::AppSettings& s) {
    s.overlay_look = "inspect";
    s.overlay_scale = s.overlay_tray_scale = s.overlay_opacity = 0.7;
  });
}

Outcome<vx::ordered_json> set_overlay_scale(window_shell::WindowShell& shell, double scale) {
  // The value is passed through the rule first, so what is stored, laid out and announced is the
  // rule's result and not the raw argument.
  double kept = overlay_look::scale_rule(scale);
  return change_and_lay_out(shell, [&](settings::AppSettings& s) { s.overlay_scale = kept; });
}

Outcome<vx::ordered_json> set_overlay_tray_scale(window_shell::WindowShell& shell, double scale) {
  double kept = overlay_look::scale_rule(scale);
  return change_and_lay_out(shell, [&](settings::AppSettings& s) { s.overlay_tray_scale = kept; });
}

Outcome<vx::ordered_json> set_overlay_opacity(window_shell::WindowShell& shell, double opacity) {
  double kept = overlay_look::opacity_rule(opacity);
  return change_and_announce(shell, [&](settings::AppSettings& s) { s.overlay_opacity = kept; });
}

Outcome<vx::ordered_json> set_overlay_progress(window_shell::WindowShell& shell, const std::string& mode) {
  if (!overlay_look::is_progress_mode(mode)) return std::string("That is not one of the choices.");
  return change_and_lay_out(shell, [&](settings::AppSettings& s) { s.overlay_progress = mode; });
}

std::optional<std::string> save_overlay_position(double x, double y) {
  // The coordinates are stored as given, without clamping to a monitor, and nothing is emitted or
  // laid out.
  return settings::update([&](settings::AppSettings& s) {
    s.overlay_x = x;
    s.overlay_y = y;
  });
}

Outcome<vx::ordered_json> set_overlay_custom_icon(window_shell::WindowShell& shell, const std::filesystem::path& path) {
  std::error_code error;
  auto status = std::filesystem::status(path, error);
  if (error) return vx::because("Could not read that file", vx::error_text(error));
  if (!std::filesystem::is_regular_file(status)) return std::string("That is not a file.");
  auto size = std::filesystem::file_size(path, error);
  // This early test refuses a large file without reading it. If the size cannot be determined, the
  // bounded read and the content check still decide.
  if (!error && size > overlay_look::kMaxPictureBytes) return overlay_look::too_large_sentence(size);
  std::string bytes;
  if (auto failure = read_limited(path, bytes)) return *failure;
  auto checked = overlay_look::check_icon(bytes);
  if (auto* sentence = std::get_if<std::string>(&checked)) return *sentence;
  auto kind = std::get<overlay_look::Kind>(checked);
  // The extension follows from the checked content and not from the name of the chosen file, so a
  // PNG named "a.svg" is stored as "icon.png".
  std::string ext = overlay_look::extension(kind);

  auto folder = overlay_look::overlay_icon_dir_path();
  if (auto refusal = vx::held_folder_refusal(folder)) return *refusal;  // nothing is made at the old path
  std::filesystem::create_directories(folder, error);
  if (error) return vx::error_text(error);
  auto target = folder / ("icon." + ext);
  try {
    vx::write_file_atomic(target, bytes);
  } catch (const std::system_error& e) {
    return vx::not_saved_text(e.code(), "The picture could not be saved");
  }
  // The picture of the other kind goes only after the new one is written, so a failed write leaves
  // it in place. A failure to remove it does not stop the change.
  std::filesystem::remove(folder / (std::string("icon.") + (ext == "png" ? "svg" : "png")), error);
  // The settings come last, so they do not name an extension before its file exists. The revision
  // rises with each stored picture, which marks a replacement even when the extension stays the
  // same.
  if (auto failure = settings::update([&](settings::AppSettings& s) {
        s.overlay_custom_ext = ext;
        s.overlay_custom_rev += 1;
        s.overlay_look = "custom";
      }))
    return *failure;
  vx::log("overlay", "custom icon stored ({} bytes, {})", bytes.size(), ext);
  vx::ordered_json payload = overlay_actions::overlay_actions_payload();
  shell.emit("overlay-actions", payload);
  return payload;
}

Outcome<vx::ordered_json> remove_overlay_custom_icon(window_shell::WindowShell& shell) {
  auto folder = overlay_look::overlay_icon_dir_path();
  if (auto refusal = vx::held_folder_refusal(folder)) return *refusal;  // nothing is removed at the old path
  // Names that do not exist are normal here, and errors are ignored so that one file that cannot
  // be removed does not keep the settings from being cleared.
  std::error_code ignored;
  for (const char* name : {"icon.png", "icon.svg", "icon.png.tmp", "icon.svg.tmp"})
    std::filesystem::remove(folder / name, ignored);
  return change_and_announce(shell, [](settings::AppSettings& s) {
    s.overlay_custom_ext.clear();
    // A built-in look that is in use stays; only a look that needs the removed picture falls back.
    if (s.overlay_look == "custom") s.overlay_look = "inspect";
  });
}

std::optional<std::string> get_overlay_custom_icon() {
  auto file = overlay_look::overlay_custom_file(settings::load_settings().overlay_custom_ext);
  if (!file) return std::nullopt;
  std::string bytes;
  // An engaged result means the read failed. The content is checked again here because the file
  // may have changed since it was stored, and a picture that no longer passes gives nullopt.
  if (read_limited(file->path, bytes)) return std::nullopt;
  auto checked = overlay_look::check_icon(bytes);
  if (!std::holds_alternative<overlay_look::Kind>(checked)) return std::nullopt;
  return overlay_look::data_url(std::get<overlay_look::Kind>(checked), bytes);
}

}  // namespace floating_icon
