#pragma once
// The computer's zone as its own list of changes, read the way the C library reads TZ: a zone file (TZ unset: the
// system's /etc/localtime; a name under the zone folder; a path) with its explicit changes and the POSIX rule that
// follows the last of them, or a POSIX rule given in TZ itself. Asking for the offsets over years is then a walk
// over the changes instead of a look at the clock every half hour. The parsed zone is kept per zone and read again
// when TZ or the zone file changes. A form of TZ this reader does not follow to the letter (a summer time with no
// rule of its own, a rule the C library would half read) gives none, and the caller asks the C library itself.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace zone_rules {

// From UTC second `at` on, the offset is `offset` seconds east of UTC.
struct Change {
  std::int64_t at;
  std::int64_t offset;
};

class Zone {
 public:
  virtual ~Zone() = default;
  // The offset in force at UTC second `t`, as the C library's localtime gives it.
  virtual std::int64_t offset_at(std::int64_t t) const = 0;
  // Every UTC second in (from, to] at which the offset may change, in order (a few that change nothing may be
  // among them).
  virtual std::vector<std::int64_t> change_points(std::int64_t from, std::int64_t to) const = 0;
};

// The computer's zone as TZ stands now; none when its form is not one this reader follows.
std::shared_ptr<const Zone> computers_zone();

// The offsets of `zone` over UTC seconds [from, to]: the one in force at `from`, then one change per moment the
// offset differs, in whole minutes east as the caller counts them (a change within a minute counts from the first
// whole minute on its far side).
struct MinutePeriod {
  std::int64_t start;   // UTC minute
  std::int64_t offset;  // minutes east
};
std::vector<MinutePeriod> minute_periods(const Zone& zone, std::int64_t from_minute, std::int64_t to_minute);

}  // namespace zone_rules
