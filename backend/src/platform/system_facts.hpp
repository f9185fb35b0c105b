#pragma once
// Facts about the machine that size the local engines: physical memory, physical cores and the hardware
// threads this process may use. The Linux implementation reads them from the kernel; tests install a memory
// one with chosen figures. Each figure is read afresh on every call.
#include <cstdint>
#include <memory>
#include <optional>

namespace system_facts {

struct CpuTicks {
  std::uint64_t user = 0, system = 0, idle = 0, nice = 0;
};

class Facts {
 public:
  virtual ~Facts() = default;
  // Physical memory in bytes; nothing when it cannot be read.
  virtual std::optional<std::uint64_t> memory_bytes() = 0;
  // Distinct cores of all packages; nothing when the topology cannot be read.
  virtual std::optional<unsigned> physical_cores() = 0;
  // Hardware threads the process may run on (its CPU affinity); nothing when it cannot be told.
  virtual std::optional<unsigned> logical_threads() = 0;
  // Memory that can be had at once without swapping (MemAvailable), in bytes.
  virtual std::optional<std::uint64_t> reusable_memory_bytes() = 0;
  // The processor's tick counters since boot, summed over all processors.
  virtual std::optional<CpuTicks> cpu_ticks() = 0;
  // A process's resident memory in bytes (0 for this process); nothing for a process that cannot be read.
  virtual std::optional<std::uint64_t> resident_bytes(std::uint32_t pid) = 0;
};

// The facts in use: the Linux ones unless a test installed others.
Facts& facts();
void set_facts(std::shared_ptr<Facts> replacement);  // nullptr restores the Linux ones

// Chosen figures, for tests.
class MemoryFacts : public Facts {
 public:
  std::optional<std::uint64_t> memory = std::uint64_t(16) << 30;
  std::optional<unsigned> cores = 4;
  std::optional<unsigned> threads = 8;
  std::optional<std::uint64_t> memory_bytes() override { return memory; }
  std::optional<unsigned> physical_cores() override { return cores; }
  std::optional<unsigned> logical_threads() override { return threads; }
  std::optional<std::uint64_t> reusable = std::nullopt;
  std::optional<CpuTicks> ticks = std::nullopt;  // the same reading each time: no work between two
  std::optional<std::uint64_t> resident = std::nullopt;
  std::optional<std::uint64_t> reusable_memory_bytes() override { return reusable; }
  std::optional<CpuTicks> cpu_ticks() override { return ticks; }
  std::optional<std::uint64_t> resident_bytes(std::uint32_t) override { return resident; }
};

}  // namespace system_facts
