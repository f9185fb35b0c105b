/*
 * Reads processor and memory figures from sysconf, the CPU affinity mask, /proc and /sys, and
 * hands out the object that answers for them. A figure that cannot be read comes back as an empty
 * optional, so callers must handle its absence. The Linux object keeps no state; the one shared
 * piece is the installed replacement, which a mutex guards while facts() chooses between the two.
 */
#include "platform/system_facts.hpp"

#include <sched.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace system_facts {
namespace {

std::optional<long> read_number(const std::filesystem::path& path) {
  std::ifstream in(path);
  long value = 0;
  if (in >> value) return value;
  return std::nullopt;
}

class LinuxFacts : public Facts {
 public:
  std::optional<std::uint64_t> memory_bytes() override {
    long pages = ::sysconf(_SC_PHYS_PAGES);
    long page_size = ::sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page_size <= 0) return std::nullopt;
    // Each factor is widened before multiplying, so the product has 64 bits even where long has
    // 32.
    return std::uint64_t(pages) * std::uint64_t(page_size);
  }

  // A core is a (package, core) pair: hyper-threads share one, and core ids repeat across packages.
  std::optional<unsigned> physical_cores() override {
    std::set<std::pair<long, long>> cores;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/devices/system/cpu", error)) {
      std::string name = entry.path().filename().string();
      // Accepts "cpu0" or "cpu12" but not "cpufreq". The size test is needed because a bare "cpu"
      // has no character after position 3 and would pass the digit test.
      if (name.rfind("cpu", 0) != 0 || name.size() == 3 || name.find_first_not_of("0123456789", 3) != std::string::npos)
        continue;
      auto package = read_number(entry.path() / "topology" / "physical_package_id");
      auto core = read_number(entry.path() / "topology" / "core_id");
      // The set drops repeats: threads reporting (0,0), (0,0), (0,1) and (1,0) count as three
      // cores. A processor whose topology files cannot be read is left out.
      if (package && core) cores.emplace(*package, *core);
    }
    if (cores.empty()) return std::nullopt;
    return unsigned(cores.size());
  }

  std::optional<unsigned> logical_threads() override {
    cpu_set_t set;
    CPU_ZERO(&set);
    // The mask comes first because a pinned process may use fewer threads than are online. The
    // call fails when the kernel's mask does not fit cpu_set_t; the online count then stands in.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
      int count = CPU_COUNT(&set);
      if (count > 0) return unsigned(count);
    }
    long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    if (online > 0) return unsigned(online);
    return std::nullopt;
  }

  std::optional<std::uint64_t> reusable_memory_bytes() override {
    return kilobytes_after("/proc/meminfo", "MemAvailable:");
  }

  // The first line of /proc/stat: "cpu  user nice system idle ...".
  std::optional<CpuTicks> cpu_ticks() override {
    std::ifstream in("/proc/stat");
    std::string label;
    CpuTicks ticks;
    if (!(in >> label >> ticks.user >> ticks.nice >> ticks.system >> ticks.idle) || label != "cpu") return std::nullopt;
    return ticks;
  }

  std::optional<std::uint64_t> resident_bytes(std::uint32_t pid) override {
    std::string process = pid == 0 ? "self" : std::to_string(pid);
    return kilobytes_after("/proc/" + process + "/status", "VmRSS:");
  }

 private:
  // The "NAME: n kB" line of a /proc file, in bytes.
  static std::optional<std::uint64_t> kilobytes_after(const std::string& path, const std::string& name) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(name, 0) != 0) continue;
      try {
        // stoull skips the padding and stops at the unit: "VmRSS:    2048 kB" gives 2048 × 1024 =
        // 2097152. It throws when no digits follow the name, which becomes an empty result.
        return std::uint64_t(std::stoull(line.substr(name.size()))) * 1024;
      } catch (const std::exception&) {
        return std::nullopt;
      }
    }
    return std::nullopt;
  }
};

std::mutex mutex;
std::shared_ptr<Facts> installed;

}  // namespace

Facts& facts() {
  static LinuxFacts linux_facts;
  std::lock_guard lock(mutex);
  return installed ? *installed : linux_facts;
}

void set_facts(std::shared_ptr<Facts> replacement) {
  std::lock_guard lock(mutex);
  installed = std::move(replacement);
}

}  // namespace system_facts
