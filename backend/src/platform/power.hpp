#pragma once
// Power: holds that keep the computer awake (and, when asked, the screen on), and the battery's state.
// On Linux a hold is an inhibitor lock of the login manager (logind's Inhibit over the system bus): the lock
// lasts as long as the descriptor it hands out stays open, so releasing is closing it. The in-memory service
// counts its holds, for tests and for the bridge shell's test runs.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace power {

// The battery as the system reports it: `known` only when a battery's level could be read.
struct Reading {
  bool known = false;
  int percent = 0;  // 0 to 100
  bool on_ac = true;

  friend bool operator==(const Reading&, const Reading&) = default;
};

// Reads the first battery (type "Battery", scope not "Device") under a power-supply folder: its capacity, else
// energy or charge now ÷ full; on mains power unless it is "Discharging". No battery: {false, 0, true}.
Reading read_power(const std::filesystem::path& folder = "/sys/class/power_supply");

// An open hold; destroying it releases it.
class Hold {
 public:
  virtual ~Hold() = default;
};

struct Acquired {
  std::unique_ptr<Hold> hold;  // set when the hold is in force
  std::string reason;          // otherwise why not, as one phrase ("the login manager is not reachable")
};

class PowerService {
 public:
  virtual ~PowerService() = default;
  // Keeps the computer from sleeping; with `display_on` also from blanking the screen for idleness.
  virtual Acquired hold(bool display_on) = 0;
  virtual Reading read() = 0;
};

// logind on the system bus, or on the bus at `bus_address` when one is given (tests run their own daemon);
// the battery read from `supply_folder`.
std::unique_ptr<PowerService> make_logind_service(std::string bus_address = "",
                                                  std::filesystem::path supply_folder = "/sys/class/power_supply");

// Holds in memory: every hold is granted unless a refusal is set; the reading is whatever the test sets, or is
// read from a folder when one is given.
class MemoryPower : public PowerService {
 public:
  explicit MemoryPower(std::optional<std::filesystem::path> supply_folder = std::nullopt);
  Acquired hold(bool display_on) override;
  Reading read() override;

  void refuse_with(std::optional<std::string> reason);
  void set_reading(Reading reading);
  int open_holds() const;
  int holds_made() const;
  std::optional<bool> last_display_on() const;

 private:
  class MemoryHold;
  mutable std::mutex mutex_;
  std::optional<std::filesystem::path> supply_folder_;
  std::optional<std::string> refusal_;
  Reading reading_;
  int open_ = 0;
  int made_ = 0;
  std::optional<bool> last_display_on_;
};

}  // namespace power
