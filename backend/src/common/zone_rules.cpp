#include "common/zone_rules.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <utility>

#include "common/civil_days.hpp"

namespace zone_rules {
namespace {

constexpr const char* kLocalTime = "/etc/localtime";
constexpr const char* kZoneFolder = "/usr/share/zoneinfo";
constexpr std::int64_t kDay = 86400;

// ---- A POSIX rule: "STD offset [DST [offset] [,start[/time],end[/time]]]" ----

// The day of one change: Jn (1 to 365, never counting 29 February), n (0 to 365, counting it) or Mm.w.d (the
// w-th day d of month m, 5 meaning the last).
struct DayRule {
  enum class Kind { Julian1, Julian0, Month } kind = Kind::Julian0;
  int day = 0, month = 0, week = 0;
  std::int64_t seconds = 0;  // local time of day of the change
};

bool is_leap(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The first day of each month counted from 1 January, as the C library keeps it.
constexpr int kMonthStarts[2][13] = {{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
                                     {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};

// The UTC second a rule's change falls on in `year`, counted exactly as the C library counts it: a year before
// 1971 starts from 1 January 1970, and the year is the UTC year of the moment being read, so that every reading
// agrees with its localtime to the second.
std::int64_t change_in(const DayRule& rule, std::int64_t year, std::int64_t offset) {
  std::int64_t t = 0;
  if (year > 1970)
    t = ((year - 1970) * 365 + ((year - 1) / 4 - 1970 / 4) - ((year - 1) / 100 - 1970 / 100) +
         ((year - 1) / 400 - 1970 / 400)) *
        kDay;
  switch (rule.kind) {
    case DayRule::Kind::Julian1:
      t += (rule.day - 1) * kDay;
      if (rule.day >= 60 && is_leap(year)) t += kDay;
      break;
    case DayRule::Kind::Julian0:
      t += rule.day * kDay;
      break;
    case DayRule::Kind::Month: {
      const int* starts = kMonthStarts[is_leap(year) ? 1 : 0];
      t += starts[rule.month - 1] * kDay;
      // Zeller's congruence for the weekday of the month's first day.
      const std::int64_t m1 = (rule.month + 9) % 12 + 1;
      const std::int64_t yy0 = rule.month <= 2 ? year - 1 : year;
      const std::int64_t yy1 = yy0 / 100, yy2 = yy0 % 100;
      std::int64_t dow = ((26 * m1 - 2) / 10 + 1 + yy2 + yy2 / 4 + yy1 / 4 - 2 * yy1) % 7;
      if (dow < 0) dow += 7;
      std::int64_t d = rule.day - dow;
      if (d < 0) d += 7;
      const int month_days = starts[rule.month] - starts[rule.month - 1];
      for (int i = 1; i < rule.week; ++i) {
        if (d + 7 >= month_days) break;
        d += 7;
      }
      t += d * kDay;
      break;
    }
  }
  return t - offset + rule.seconds;
}

class PosixZone final : public Zone {
 public:
  std::int64_t standard = 0, summer = 0;  // seconds east
  bool has_summer = false;
  DayRule starts, ends;

  std::int64_t offset_at(std::int64_t t) const override {
    if (!has_summer) return standard;
    const std::int64_t year = utc_year(t);
    const std::int64_t begin = change_in(starts, year, standard), end = change_in(ends, year, summer);
    const bool in_summer = begin > end ? (t < end || t >= begin) : (t >= begin && t < end);
    return in_summer ? summer : standard;
  }

  std::vector<std::int64_t> change_points(std::int64_t from, std::int64_t to) const override {
    std::vector<std::int64_t> points;
    if (!has_summer || to <= from) return points;
    for (std::int64_t year = utc_year(from); year <= utc_year(to); ++year) {
      const std::int64_t first = vx::days_from_civil(year, 1, 1) * kDay;
      const std::int64_t next = vx::days_from_civil(year + 1, 1, 1) * kDay;
      // A reading takes its year's two changes, so the year's first second is a change point of its own.
      std::int64_t year_points[] = {first, change_in(starts, year, standard), change_in(ends, year, summer)};
      std::sort(std::begin(year_points), std::end(year_points));
      for (const std::int64_t at : year_points)
        if (at >= first && at < next && at > from && at <= to && (points.empty() || points.back() < at))
          points.push_back(at);
    }
    return points;
  }

 private:
  static std::int64_t utc_year(std::int64_t t) { return vx::civil_from_days(vx::floor_div(t, kDay)).year; }
};

// Reads the rule to the letter or not at all: anything the C library would read by a default or only in part
// gives false, and the C library is then asked itself.
class PosixReader {
 public:
  explicit PosixReader(const std::string& text) : p_(text.c_str()) {}

  bool read(PosixZone& zone) {
    if (!name() || !offset(zone.standard)) return false;
    if (*p_ == '\0') return true;
    zone.has_summer = true;
    if (!name()) return false;
    zone.summer = zone.standard + 3600;
    if (*p_ != ',' && !offset(zone.summer)) return false;
    // Without rules of its own the C library takes them from another zone file.
    if (*p_ != ',') return false;
    ++p_;
    if (!day_rule(zone.starts) || *p_ != ',') return false;
    ++p_;
    return day_rule(zone.ends) && *p_ == '\0';
  }

 private:
  bool name() {
    const char* start = p_;
    while (std::isalpha(static_cast<unsigned char>(*p_))) ++p_;
    if (p_ - start >= 3) return true;
    p_ = start;
    if (*p_++ != '<') return false;
    start = p_;
    while (std::isalnum(static_cast<unsigned char>(*p_)) || *p_ == '+' || *p_ == '-') ++p_;
    if (p_ - start < 3 || *p_ != '>') return false;
    ++p_;
    return true;
  }

  // Up to three parts "h[:m[:s]]", each a run of digits.
  bool clock(std::int64_t& h, std::int64_t& m, std::int64_t& s) {
    std::int64_t* parts[] = {&h, &m, &s};
    for (int i = 0; i < 3; ++i) {
      if (i > 0 && *p_ != ':') return true;
      if (i > 0) ++p_;
      if (!std::isdigit(static_cast<unsigned char>(*p_))) return false;
      std::int64_t value = 0;
      int digits = 0;
      while (std::isdigit(static_cast<unsigned char>(*p_))) {
        value = value * 10 + (*p_++ - '0');
        if (++digits > 3) return false;
      }
      *parts[i] = value;
    }
    return true;
  }

  // An offset west of UTC, as POSIX writes it; kept east. Each part is held to the C library's bounds.
  bool offset(std::int64_t& east) {
    std::int64_t sign = -1;
    if (*p_ == '+' || *p_ == '-') sign = *p_++ == '-' ? 1 : -1;
    std::int64_t h = 0, m = 0, s = 0;
    if (!clock(h, m, s)) return false;
    east = sign * (std::min<std::int64_t>(s, 59) + std::min<std::int64_t>(m, 59) * 60 +
                   std::min<std::int64_t>(h, 24) * 3600);
    return true;
  }

  bool day_rule(DayRule& rule) {
    if (*p_ == 'J' || std::isdigit(static_cast<unsigned char>(*p_))) {
      rule.kind = *p_ == 'J' ? DayRule::Kind::Julian1 : DayRule::Kind::Julian0;
      if (*p_ == 'J') ++p_;
      std::int64_t day = 0;
      const char* start = p_;
      while (std::isdigit(static_cast<unsigned char>(*p_))) day = day * 10 + (*p_++ - '0');
      if (p_ == start || p_ - start > 3 || day > 365) return false;
      if (rule.kind == DayRule::Kind::Julian1 && day == 0) return false;
      rule.day = static_cast<int>(day);
    } else if (*p_ == 'M') {
      ++p_;
      std::int64_t m = 0, w = 0, d = 0;
      if (!small_number(m) || *p_++ != '.' || !small_number(w) || *p_++ != '.' || !small_number(d)) return false;
      if (m < 1 || m > 12 || w < 1 || w > 5 || d > 6) return false;
      rule.kind = DayRule::Kind::Month;
      rule.month = static_cast<int>(m);
      rule.week = static_cast<int>(w);
      rule.day = static_cast<int>(d);
    } else {
      return false;
    }
    rule.seconds = 2 * 3600;
    if (*p_ != '/') return *p_ == '\0' || *p_ == ',';
    ++p_;
    const bool negative = *p_ == '-';
    if (negative) ++p_;
    std::int64_t h = 0, m = 0, s = 0;
    if (!clock(h, m, s)) return false;
    rule.seconds = (negative ? -1 : 1) * (h * 3600 + m * 60 + s);
    return *p_ == '\0' || *p_ == ',';
  }

  bool small_number(std::int64_t& value) {
    const char* start = p_;
    value = 0;
    while (std::isdigit(static_cast<unsigned char>(*p_))) value = value * 10 + (*p_++ - '0');
    return p_ != start && p_ - start <= 2;
  }

  const char* p_;
};

std::shared_ptr<const PosixZone> read_posix(const std::string& text) {
  auto zone = std::make_shared<PosixZone>();
  PosixReader reader(text);
  if (!reader.read(*zone)) return nullptr;
  return zone;
}

// ---- A zone file (TZif, versions 1 to 4) ----

struct LocalType {
  std::int64_t offset;
  bool summer;
};

class FileZone final : public Zone {
 public:
  std::vector<std::int64_t> changes;     // UTC seconds, ascending
  std::vector<std::uint8_t> type_of;     // the local type from each change on
  std::vector<LocalType> types;
  std::shared_ptr<const PosixZone> after;  // the rule past the last change, when the file gives one

  std::int64_t offset_at(std::int64_t t) const override {
    // Before the first change (or with none): the first type that is not summer time, else the first.
    if (changes.empty() || t < changes.front()) {
      for (const LocalType& type : types)
        if (!type.summer) return type.offset;
      return types.front().offset;
    }
    if (t >= changes.back() && after) return after->offset_at(t);
    const auto next = std::upper_bound(changes.begin(), changes.end(), t);
    return types[type_of[static_cast<size_t>(next - changes.begin()) - 1]].offset;
  }

  std::vector<std::int64_t> change_points(std::int64_t from, std::int64_t to) const override {
    std::vector<std::int64_t> points;
    for (auto it = std::upper_bound(changes.begin(), changes.end(), from); it != changes.end() && *it <= to; ++it)
      points.push_back(*it);
    if (after && !changes.empty() && to >= changes.back()) {
      for (const std::int64_t at : after->change_points(std::max(from, changes.back()), to))
        if (points.empty() || at > points.back()) points.push_back(at);
    }
    return points;
  }
};

class Bytes {
 public:
  explicit Bytes(std::string data) : data_(std::move(data)) {}
  bool has(size_t n) const { return pos_ + n <= data_.size(); }
  std::int64_t be(int width) {
    std::uint64_t v = 0;
    for (int i = 0; i < width; ++i) v = (v << 8) | static_cast<unsigned char>(data_[pos_++]);
    if (width == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
    return static_cast<std::int64_t>(v);
  }
  std::uint8_t byte() { return static_cast<std::uint8_t>(data_[pos_++]); }
  void skip(size_t n) { pos_ += n; }
  size_t pos() const { return pos_; }
  const std::string& data() const { return data_; }

 private:
  std::string data_;
  size_t pos_ = 0;
};

struct Header {
  char version = 0;
  std::int64_t utc_count, std_count, leap_count, time_count, type_count, char_count;
};

bool read_header(Bytes& in, Header& h) {
  if (!in.has(44) || in.data().compare(in.pos(), 4, "TZif") != 0) return false;
  in.skip(4);
  h.version = static_cast<char>(in.byte());
  in.skip(15);
  h.utc_count = in.be(4);
  h.std_count = in.be(4);
  h.leap_count = in.be(4);
  h.time_count = in.be(4);
  h.type_count = in.be(4);
  h.char_count = in.be(4);
  return h.type_count >= 1 && h.type_count <= 256 && h.time_count >= 0 && h.char_count >= 0 && h.leap_count >= 0 &&
         h.std_count >= 0 && h.utc_count >= 0;
}

size_t block_size(const Header& h, int width) {
  return static_cast<size_t>(h.time_count * width + h.time_count + h.type_count * 6 + h.char_count +
                             h.leap_count * (width + 4) + h.std_count + h.utc_count);
}

std::shared_ptr<const Zone> read_zone_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return nullptr;
  Bytes in(std::string(std::istreambuf_iterator<char>(file), {}));
  Header h;
  if (!read_header(in, h)) return nullptr;
  int width = 4;
  if (h.version >= '2') {
    // The 64-bit block that follows the first, with its header, and then the rule past the last change.
    if (!in.has(block_size(h, 4))) return nullptr;
    in.skip(block_size(h, 4));
    if (!read_header(in, h)) return nullptr;
    width = 8;
  }
  if (!in.has(block_size(h, width))) return nullptr;
  auto zone = std::make_shared<FileZone>();
  for (std::int64_t i = 0; i < h.time_count; ++i) zone->changes.push_back(in.be(width));
  for (std::int64_t i = 0; i < h.time_count; ++i) zone->type_of.push_back(in.byte());
  for (std::int64_t i = 0; i < h.type_count; ++i) {
    const std::int64_t offset = in.be(4);
    const bool summer = in.byte() != 0;
    in.skip(1);
    zone->types.push_back({offset, summer});
  }
  in.skip(static_cast<size_t>(h.char_count + h.leap_count * (width + 4) + h.std_count + h.utc_count));
  for (const std::uint8_t type : zone->type_of)
    if (type >= zone->types.size()) return nullptr;
  if (!std::is_sorted(zone->changes.begin(), zone->changes.end())) return nullptr;
  if (width == 8 && in.has(1) && in.byte() == '\n') {
    const size_t end = in.data().find('\n', in.pos());
    if (end == std::string::npos) return nullptr;
    const std::string rule = in.data().substr(in.pos(), end - in.pos());
    if (!rule.empty()) {
      zone->after = read_posix(rule);
      if (!zone->after) return nullptr;
    }
  }
  return zone;
}

// ---- Which zone TZ names, and the one kept for it ----

// What the C library would read for TZ as it stands: the file it opens, or the rule it parses.
struct Source {
  std::string tz;    // TZ itself, "\x01unset" when it is not set
  std::string path;  // the zone file tried first
};

Source source_now() {
  const char* tz = std::getenv("TZ");
  if (!tz) return {"\x01unset", kLocalTime};
  std::string name = *tz == '\0' ? "Universal" : tz;
  if (name[0] == ':') name.erase(0, 1);
  std::string path;
  if (!name.empty()) {
    if (name[0] == '/') {
      path = name;
    } else {
      const char* folder = std::getenv("TZDIR");
      path = std::string(folder && *folder ? folder : kZoneFolder) + "/" + name;
    }
  }
  return {tz, path};
}

// What tells a zone file apart from the one read before: a zone changed on the computer replaces or relinks it.
struct FileMark {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  std::int64_t changed_ns = 0;
  friend bool operator==(const FileMark&, const FileMark&) = default;
};

FileMark mark_of(const std::string& path) {
  struct stat st {};
  if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  return {true, st.st_dev, st.st_ino, st.st_size,
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

std::shared_ptr<const Zone> read_source(const Source& source, const FileMark& mark) {
  if (mark.exists) {
    if (auto zone = read_zone_file(source.path)) return zone;
    return nullptr;  // a file the C library reads by rules of its own
  }
  const char* tz = std::getenv("TZ");
  if (!tz) return nullptr;  // no /etc/localtime
  std::string rule = tz;
  if (!rule.empty() && rule[0] == ':') return nullptr;
  return read_posix(rule);
}

struct Kept {
  Source source;
  FileMark mark;
  std::shared_ptr<const Zone> zone;
  bool read = false;
};

}  // namespace

std::shared_ptr<const Zone> computers_zone() {
  static std::mutex guard;
  static Kept kept;
  const Source source = source_now();
  const FileMark mark = mark_of(source.path);
  std::lock_guard lock(guard);
  if (kept.read && kept.source.tz == source.tz && kept.source.path == source.path && kept.mark == mark)
    return kept.zone;
  kept = {source, mark, read_source(source, mark), true};
  return kept.zone;
}

std::vector<MinutePeriod> minute_periods(const Zone& zone, std::int64_t from_minute, std::int64_t to_minute) {
  const auto minutes_at = [&zone](std::int64_t minute) { return vx::floor_div(zone.offset_at(minute * 60), 60); };
  std::vector<MinutePeriod> periods{{from_minute, minutes_at(from_minute)}};
  // A change within a minute is read from the first whole minute at or after it, where the clock is read.
  for (const std::int64_t at : zone.change_points(from_minute * 60, to_minute * 60)) {
    const std::int64_t minute = -vx::floor_div(-at, 60);
    if (minute <= periods.back().start || minute > to_minute) continue;
    const std::int64_t offset = minutes_at(minute);
    if (offset != periods.back().offset) periods.push_back({minute, offset});
  }
  return periods;
}

}  // namespace zone_rules
