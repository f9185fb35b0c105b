#pragma once
// The machine's memory, physical cores and the thread count of every local inference (whisper and both
// language-model engines), from the platform's system facts.
#include <cstdint>
#include <optional>
#include <string>

namespace machine_resources {

// Physical memory in whole gibibytes, rounded down; 8 when it cannot be read.
std::uint64_t device_ram_gb();
std::optional<unsigned> physical_cores();

// The thread count, decided once per process (QIB_THREADS 1-64 forces it) and logged once.
unsigned inference_threads();

// The rule itself, for any machine: the forced value when `qib_threads` holds 1-64 (blanks around allowed),
// otherwise half the logical threads rounded up, raised to the physical cores, capped at the logical threads,
// at least 1, at most 6.
struct ThreadChoice {
  unsigned count = 1;
  bool forced = false;
};
ThreadChoice choose_threads(std::optional<unsigned> logical, std::optional<unsigned> physical,
                            const std::optional<std::string>& qib_threads);

}  // namespace machine_resources
