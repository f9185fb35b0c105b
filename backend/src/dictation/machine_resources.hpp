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

// The inference threads of one pass meet at a barrier after every step of the model, and the OpenMP runtime's
// waiters spin there for 300,000 rounds before they sleep: on a machine whose cores other work keeps busy, a waiter
// spins out its time slice while the thread it waits for is not running, and a 5-second clip took minutes. The
// runtime's own count for more threads than cores, 1,000 rounds, costs nothing measurable on an idle machine. The
// runtime reads its settings once, as it loads, before any code of ours runs; so at its very start the program
// runs itself again (the same process, by its own file's path) with that count, unless the person chose a wait
// policy or a spin count, or the program was started through another (the dynamic loader, a checking tool).
inline constexpr const char* kBriefSpins = "1000";
void start_with_brief_barrier_spins(char** argv);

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
