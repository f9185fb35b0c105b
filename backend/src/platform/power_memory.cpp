/*
 * Grants, counts and refuses holds without touching the system's sleep state, with one mutex
 * guarding the state that the holds share with their service.
 */
#include "platform/power.hpp"

namespace power {

// Refers back to its service to lower the open count, so the service must outlive its holds.
class MemoryPower::MemoryHold : public Hold {
 public:
  explicit MemoryHold(MemoryPower& owner) : owner_(owner) {}
  ~MemoryHold() override {
    std::lock_guard lock(owner_.mutex_);
    --owner_.open_;
  }

 private:
  MemoryPower& owner_;
};

MemoryPower::MemoryPower(std::optional<std::filesystem::path> supply_folder)
    : supply_folder_(std::move(supply_folder)) {}

Acquired MemoryPower::hold(bool display_on) {
  std::lock_guard lock(mutex_);
  // A refused hold leaves the counts and the last display_on as they were.
  if (refusal_) return {nullptr, *refusal_};
  ++open_;
  ++made_;
  last_display_on_ = display_on;
  return {std::make_unique<MemoryHold>(*this), ""};
}

Reading MemoryPower::read() {
  std::lock_guard lock(mutex_);
  // A supply folder, when given, wins over the reading set by hand.
  return supply_folder_ ? read_power(*supply_folder_) : reading_;
}

void MemoryPower::refuse_with(std::optional<std::string> reason) {
  std::lock_guard lock(mutex_);
  refusal_ = std::move(reason);
}

void MemoryPower::set_reading(Reading reading) {
  std::lock_guard lock(mutex_);
  reading_ = reading;
}

int MemoryPower::open_holds() const {
  std::lock_guard lock(mutex_);
  return open_;
}

int MemoryPower::holds_made() const {
  std::lock_guard lock(mutex_);
  return made_;
}

std::optional<bool> MemoryPower::last_display_on() const {
  std::lock_guard lock(mutex_);
  return last_display_on_;
}

}  // namespace power
