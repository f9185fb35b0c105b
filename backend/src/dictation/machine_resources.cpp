/*
 * Finds out what the machine offers for local inference and settles how many threads it gets. The
 * thread choice is a pure rule, choose_threads, which inference_threads feeds with the platform's
 * facts and the QIB_THREADS variable; the result is then fixed for the life of the process.
 * Separately, start_with_brief_barrier_spins replaces the running program with a fresh copy of
 * itself, using the memory map to prove which file to start.
 */
#include "dictation/machine_resources.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "common/log.hpp"
#include "platform/system_facts.hpp"

namespace machine_resources {
namespace {

// The number must fill the whole trimmed text: " 8 " gives 8, while "8x", "+8" and "65" give none,
// so the computed rule applies instead of a clamped value.
std::optional<unsigned> forced_count(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  size_t begin = text->find_first_not_of(" \t\r\n\f\v");
  if (begin == std::string::npos) return std::nullopt;
  size_t end = text->find_last_not_of(" \t\r\n\f\v") + 1;
  unsigned value = 0;
  const char* first = text->data() + begin;
  const char* last = text->data() + end;
  auto [stop, error] = std::from_chars(first, last, value);
  if (error != std::errc() || stop != last || value < 1 || value > 64) return std::nullopt;
  return value;
}

// The file this code was loaded from, when it is the process's executable. It is not when the program was started
// through the dynamic loader or inside a checking tool: starting that file again would run the loader or the tool
// without this program. Named by its path, so that the process keeps its name.
std::optional<std::string> own_program_file() {
  // The address of this very function marks the mapping that holds this code.
  const auto here = reinterpret_cast<std::uintptr_t>(&own_program_file);
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::uintptr_t start = 0, end = 0;
    char dash = 0;
    std::string perms, offset, device, path;
    unsigned long inode = 0;
    fields >> std::hex >> start >> dash >> end >> perms >> offset >> device >> std::dec >> inode >> std::ws;
    // Read as the rest of the line, since a path may contain spaces.
    std::getline(fields, path);
    if (here < start || here >= end) continue;
    struct stat mapped {}, running {};
    if (path.empty() || path.front() != '/' || ::stat(path.c_str(), &mapped) != 0 ||
        ::stat("/proc/self/exe", &running) != 0)
      return std::nullopt;
    // The inode must also match the one in the map, so a file put at the same path since the start
    // is not run in place of this one.
    const bool same = mapped.st_ino == inode && mapped.st_ino == running.st_ino && mapped.st_dev == running.st_dev;
    return same ? std::optional<std::string>(path) : std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

std::uint64_t device_ram_gb() {
  auto bytes = system_facts::facts().memory_bytes();
  return bytes ? *bytes >> 30 : 8;
}

std::optional<unsigned> physical_cores() { return system_facts::facts().physical_cores(); }

// With 12 logical threads and 8 physical cores, half gives 6, the cores raise it to 8 and the last
// cap returns 6. With 2 logical and 8 physical, 1 becomes 8 and is cut to 2. A forced value skips
// these caps.
ThreadChoice choose_threads(std::optional<unsigned> logical_known, std::optional<unsigned> physical,
                            const std::optional<std::string>& qib_threads) {
  unsigned logical = logical_known.value_or(1);
  if (logical == 0) logical = 1;
  if (auto forced = forced_count(qib_threads)) return {*forced, true};
  unsigned count = (logical + 1) / 2;
  if (physical && *physical > count) count = *physical;
  count = std::min(count, logical);
  count = std::max(count, 1u);
  return {std::min(count, 6u), false};
}

unsigned inference_threads() {
  static std::once_flag once;
  static unsigned threads = 1;
  std::call_once(once, [] {
    auto logical = system_facts::facts().logical_threads();
    auto physical = physical_cores();
    std::optional<std::string> env;
    if (const char* value = std::getenv("QIB_THREADS")) env = value;
    ThreadChoice choice = choose_threads(logical, physical, env);
    threads = choice.count;
    vx::log("threads", "{} for speech and cleanup ({} physical cores, {} logical{})", threads,
            physical ? std::to_string(*physical) : std::string("unknown"), logical.value_or(1),
            choice.forced ? ", forced by QIB_THREADS" : "");
  });
  return threads;
}

void start_with_brief_barrier_spins(char** argv) {
  if (std::getenv("OMP_WAIT_POLICY") || std::getenv("GOMP_SPINCOUNT")) return;
  const std::optional<std::string> program = own_program_file();
  if (!program) return;
  // This also ends the recursion: the restarted program finds the variable set and returns at the
  // first check.
  if (::setenv("GOMP_SPINCOUNT", kBriefSpins, 1) != 0) return;
  ::execv(program->c_str(), argv);
  // Not started again: this run keeps the runtime's long spins, and nothing else changes.
  ::unsetenv("GOMP_SPINCOUNT");
}

}  // namespace machine_resources
