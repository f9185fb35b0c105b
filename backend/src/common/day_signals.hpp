#pragma once
// A short list of local days with the distress signals (stress, personal, crisis) noticed on each, for the running
// process only: the most recent days noted are kept, oldest first, behind one lock. Flags are set, never cleared.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

namespace vx {

struct DayFlags {
  bool stress = false, personal = false, crisis = false;
  bool operator==(const DayFlags&) const = default;
};

class DaySignalList {
 public:
  explicit DaySignalList(std::size_t kept_days) : kept_(kept_days) {}

  // Makes sure the day has an entry (dropping the day noted earliest beyond the limit) and sets the given flags.
  void note(std::int64_t day, DayFlags set) {
    std::lock_guard lock(mutex_);
    Entry* entry = find_locked(day);
    if (!entry) {
      entries_.push_back({day, {}});
      if (entries_.size() > kept_) entries_.pop_front();
      entry = &entries_.back();
    }
    entry->flags.stress |= set.stress;
    entry->flags.personal |= set.personal;
    entry->flags.crisis |= set.crisis;
  }

  std::optional<DayFlags> find(std::int64_t day) const {
    std::lock_guard lock(mutex_);
    for (const Entry& e : entries_)
      if (e.day == day) return e.flags;
    return std::nullopt;
  }

 private:
  struct Entry {
    std::int64_t day;
    DayFlags flags;
  };
  Entry* find_locked(std::int64_t day) {
    for (Entry& e : entries_)
      if (e.day == day) return &e;
    return nullptr;
  }
  std::size_t kept_;
  mutable std::mutex mutex_;
  std::deque<Entry> entries_;
};

}  // namespace vx
