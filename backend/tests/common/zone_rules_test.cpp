// The computer's clock periods read from the zone's own changes are the C library's to the minute: over every zone
// file of the system and the POSIX rules of TZ (the zone files' own closing rules among them), across the years a
// task's date can hold, the periods are the ones a look at the C library every half hour finds. And the zone kept
// for TZ is read again when TZ or its file changes, as a zone changed on the computer does.
#include "common/zone_rules.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "common/civil_days.hpp"
#include "common/time_zone.hpp"
#include "support/computer_zone.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
constexpr const char* kZoneFolder = "/usr/share/zoneinfo";

std::int64_t minute_of(std::int64_t y, unsigned m, unsigned d) { return vx::days_from_civil(y, m, d) * 1440; }

bool is_zone_file(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  char magic[4] = {};
  return file.read(magic, 4) && std::string(magic, 4) == "TZif";
}

// Every zone file under the system's folder by its name there, but the copies with leap seconds or under their
// POSIX names (a few of them are among the forms of TZ below).
std::vector<std::string> zone_names() {
  std::vector<std::string> names;
  for (auto it = fs::recursive_directory_iterator(kZoneFolder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = fs::relative(it->path(), kZoneFolder).string();
    if (it->is_directory() && (name == "right" || name == "posix")) it.disable_recursion_pending();
    else if (it->is_regular_file() && is_zone_file(it->path())) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The closing rule of each zone file, the POSIX rule it follows after its last listed change.
std::set<std::string> closing_rules(const std::vector<std::string>& names) {
  std::set<std::string> rules;
  for (const std::string& name : names) {
    std::ifstream file(fs::path(kZoneFolder) / name, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), {});
    const size_t end = bytes.size() > 1 ? bytes.rfind('\n', bytes.size() - 2) : std::string::npos;
    if (end != std::string::npos && bytes.back() == '\n') rules.insert(bytes.substr(end + 1, bytes.size() - end - 2));
  }
  rules.erase("");
  return rules;
}

struct Span {
  const char* label;
  std::int64_t from, to;
};

// Where readings go wrong first: the first summer times and many ends of local mean time (1916), the turn of
// 1970 (before which the C library reads a POSIX rule from 1970's start), a year around now, the last change a
// zone file lists (2037) and the rule after it, and the last year a date can hold with two days either side, as a
// page asks for it. Each starts a few minutes past a whole hour, as a page's "now" does.
const Span kSpans[] = {
    {"1916", minute_of(1916, 1, 1) + 7, minute_of(1917, 1, 1)},
    {"1969 to 1970", minute_of(1969, 10, 1) + 7, minute_of(1970, 4, 1)},
    {"2026", minute_of(2026, 1, 1) + 7, minute_of(2027, 1, 1)},
    {"2037 to 2038", minute_of(2037, 9, 1) + 7, minute_of(2038, 5, 1)},
    {"2200", minute_of(2199, 12, 30), minute_of(2201, 1, 3)},
};

std::string text_of(const std::optional<std::vector<time_zone::Period>>& periods) {
  if (!periods) return "none";
  std::string text;
  for (const auto& p : *periods) text += std::to_string(p.start) + "@" + std::to_string(p.offset) + " ";
  return text;
}

void expect_as_looked(const std::string& tz, const Span& span) {
  test_support::ComputerZone zone(tz);
  EXPECT_EQ(text_of(time_zone::computers_periods(span.from, span.to)),
            text_of(time_zone::periods_by_looking(span.from, span.to)))
      << "TZ=" << tz << ", " << span.label;
}

TEST(ZoneRules, EveryZoneFileGivesThePeriodsTheCLibraryReads) {
  const auto names = zone_names();
  ASSERT_GT(names.size(), 300u) << "the system's zone database (tzdata) is not installed";
  for (const Span& span : kSpans)
    for (const std::string& name : names) expect_as_looked(name, span);
}

// The zone files' closing rules, and rules that reach the edges of the C library's reading: a summer time of two
// real hours, a change at 25:00 or at -1:00, one across the new year (the C library takes both changes of the
// UTC year it reads), day numbers counting 29 February and not, a change given in seconds, and the other ways TZ
// names a file.
TEST(ZoneRules, EveryFormOfTzGivesThePeriodsTheCLibraryReads) {
  std::set<std::string> forms = closing_rules(zone_names());
  ASSERT_GT(forms.size(), 20u);
  for (const char* form : {"AAA5BBB4,J100/2,J100/5", "XXX-10", "XXX-17", "XXX+05:30", "XXX-13:45:30",
                           "CET-1CEST,M3.5.0,M10.5.0/3", "<+13>-13<+14>,M12.5.0/1,M1.1.0/2",
                           "AAA-13BBB,J1/0,J365/25", "AAA3BBB,0/0,365/25", "AAA3BBB,J60/1,J59/2",
                           "AAA3BBB,59/1,60/2", "AAA2BBB,M3.5.0/-1,M10.5.0/0", "AAA-2BBB,M1.1.0/0,M12.5.0/167",
                           "AAA-1BBB-2:30,M3.5.0/1:02:03,M10.5.0/3", "EST5EDT4", "EST5EDT", "Europe/Paris",
                           ":Europe/Paris", ":/usr/share/zoneinfo/Europe/Paris", "/usr/share/zoneinfo/Asia/Tehran",
                           "right/Europe/London", "posix/America/Sao_Paulo", "Foo/Bar", "Europe",
                           ":CET-1CEST,M3.5.0,M10.5.0/3", "", ":"})
    forms.insert(form);
  for (const Span& span : kSpans)
    for (const std::string& form : forms) expect_as_looked(form, span);
}

// A zone changed on the computer, by TZ or by the file it names being replaced, is read again at the next look.
TEST(ZoneRules, TheKeptZoneFollowsAChangeOfTzAndOfItsFile) {
  test_support::TempDir dir;
  const fs::path file = dir / "localtime";
  const auto install = [&](const char* zone) {
    fs::copy_file(fs::path(kZoneFolder) / zone, dir / "next", fs::copy_options::overwrite_existing);
    fs::rename(dir / "next", file);
  };
  const std::int64_t july = minute_of(2026, 7, 1);
  const auto offset_in_july = [&] {
    const auto periods = time_zone::computers_periods(july, july + 1);
    return periods ? periods->front().offset : -9999;
  };
  install("Europe/Dublin");
  {
    test_support::ComputerZone zone(file.string());
    EXPECT_EQ(offset_in_july(), 60);
    install("Asia/Tokyo");
    EXPECT_EQ(offset_in_july(), 540);
  }
  test_support::ComputerZone zone("America/New_York");
  EXPECT_EQ(offset_in_july(), -240);
  setenv("TZ", "Australia/Lord_Howe", 1);
  EXPECT_EQ(offset_in_july(), 630);
}

}  // namespace
