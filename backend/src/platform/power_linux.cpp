/*
 * Takes sleep and idle locks from logind over D-Bus and works out the battery's state from the
 * small text files of sysfs. A hold opens its own bus connection, calls Inhibit and keeps only the
 * descriptor that came back; the connection is dropped before the hold is returned. A failure on
 * that path becomes a short phrase in Acquired, with GLib's text logged. Readings do not involve
 * the bus and go through the supply folder afresh at every call.
 */
#include <fcntl.h>
#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <vector>

#include "common/log.hpp"
#include "platform/power.hpp"

namespace power {

namespace {

// First line of the file without trailing blanks or line ends. None means the file could not be
// opened; it compares unequal to every text, so a missing scope file does not exclude a battery.
std::optional<std::string> read_attribute(const std::filesystem::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

std::optional<long long> read_number(const std::filesystem::path& file) {
  auto text = read_attribute(file);
  if (!text || text->empty()) return std::nullopt;
  long long value = 0;
  auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
  // The whole text must be a number: "87" gives 87, while "87%" or a value too large for long long
  // gives none, not a partial result.
  if (error != std::errc() || end != text->data() + text->size()) return std::nullopt;
  return value;
}

std::optional<int> ratio_percent(const std::filesystem::path& battery, const char* now_name, const char* full_name) {
  auto now = read_number(battery / now_name);
  auto full = read_number(battery / full_name);
  if (!now || !full || *full <= 0) return std::nullopt;
  // Multiplying first keeps the integer division from losing the fraction: 30000000 of 45000000
  // gives 66, where dividing first would give 0. A charge above the stated full value is clamped
  // to 100.
  return static_cast<int>(std::clamp<long long>(*now * 100 / *full, 0, 100));
}

std::optional<int> battery_percent(const std::filesystem::path& battery) {
  if (auto capacity = read_number(battery / "capacity")) return static_cast<int>(std::clamp<long long>(*capacity, 0, 100));
  if (auto energy = ratio_percent(battery, "energy_now", "energy_full")) return energy;
  return ratio_percent(battery, "charge_now", "charge_full");
}

bool is_system_battery(const std::filesystem::path& entry) {
  if (read_attribute(entry / "type") != "Battery") return false;
  return read_attribute(entry / "scope") != "Device";  // a mouse's or a headset's battery says "Device"
}

}  // namespace

Reading read_power(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> entries;
  std::error_code error;
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    entries.push_back(it->path());
  // Directory order is unspecified; sorting makes the choice stable, so BAT0 is taken before BAT1.
  std::sort(entries.begin(), entries.end());
  for (const auto& entry : entries) {
    if (!is_system_battery(entry)) continue;
    Reading reading;
    // A missing status counts as mains power. This battery settles the answer even when its level
    // is unreadable: known stays false, and later batteries are not looked at.
    reading.on_ac = read_attribute(entry / "status") != "Discharging";
    if (auto percent = battery_percent(entry)) {
      reading.known = true;
      reading.percent = *percent;
    }
    return reading;
  }
  return {};
}

namespace {

class InhibitorHold : public Hold {
 public:
  explicit InhibitorHold(int fd) : fd_(fd) {}
  ~InhibitorHold() override { ::close(fd_); }

 private:
  int fd_;
};

// The reason as the person reads it; the system's own words go to the log beside it.
std::string refusal(const std::string& reason, GError* error) {
  vx::log("power", "{}: {}", reason, error != nullptr && error->message != nullptr ? error->message : "unknown error");
  // Takes ownership of the error, so callers must not touch it afterwards; null is accepted.
  if (error != nullptr) g_error_free(error);
  return reason;
}

class LogindService : public PowerService {
 public:
  LogindService(std::string bus_address, std::filesystem::path supply_folder)
      : bus_address_(std::move(bus_address)), supply_folder_(std::move(supply_folder)) {}

  Acquired hold(bool display_on) override {
    GError* error = nullptr;
    GDBusConnection* bus = connect(&error);
    if (bus == nullptr) return {nullptr, refusal("the system bus is not reachable", error)};
    GUnixFDList* fds = nullptr;
    // Blocks for at most 2000 ms. The call consumes the floating argument tuple, and GLib fails it
    // if the reply is not of type (h).
    GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", display_on ? "sleep:idle" : "sleep", "Voxmere", "Keep awake is on", "block"),
        G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &fds, nullptr, &error);
    g_object_unref(bus);
    if (reply == nullptr) {
      // Both errors mean that nobody owns the login manager's bus name; whatever else fails, a
      // timeout included, is reported as a refusal.
      const bool absent = g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
                          g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
      return {nullptr, refusal(absent ? "the login manager is not running" : "the login manager refused", error)};
    }
    // An h value is an index into the descriptor list sent along with the message, not a
    // descriptor itself.
    gint32 index = -1;
    g_variant_get(reply, "(h)", &index);
    g_variant_unref(reply);
    // The list's own copy closes with the list; ours (close-on-exec) is the hold.
    int fd = fds != nullptr ? g_unix_fd_list_get(fds, index, &error) : -1;
    if (fds != nullptr) g_object_unref(fds);
    if (fd < 0) return {nullptr, refusal("the login manager gave no lock", error)};
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return {std::make_unique<InhibitorHold>(fd), ""};
  }

  Reading read() override { return read_power(supply_folder_); }

 private:
  GDBusConnection* connect(GError** error) {
    if (bus_address_.empty()) {
      // A connection of our own, so closing it never disturbs GLib's shared one.
      gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SYSTEM, nullptr, error);
      if (address == nullptr) return nullptr;
      GDBusConnection* bus = open(address, error);
      g_free(address);
      return bus;
    }
    return open(bus_address_.c_str(), error);
  }

  // The message bus flag makes GLib send the Hello that a bus expects before other calls. The
  // caller owns the returned reference.
  static GDBusConnection* open(const char* address, GError** error) {
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    return g_dbus_connection_new_for_address_sync(address, flags, nullptr, nullptr, error);
  }

  std::string bus_address_;
  std::filesystem::path supply_folder_;
};

}  // namespace

std::unique_ptr<PowerService> make_logind_service(std::string bus_address, std::filesystem::path supply_folder) {
  return std::make_unique<LogindService>(std::move(bus_address), std::move(supply_folder));
}

}  // namespace power
