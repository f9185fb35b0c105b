#include "app/keep_awake.hpp"

#include <fmt/format.h>

namespace keep_awake {

std::string keep_awake_duration_label(long long minutes) {
  if (minutes == 0) return "Until I turn it off";
  if (minutes == 1) return "1 minute";
  if (minutes >= 2 && minutes <= 59) return fmt::format("{} minutes", minutes);
  if (minutes == 60) return "1 hour";
  if (minutes > 60 && minutes % 60 == 0) return fmt::format("{} hours", minutes / 60);
  return fmt::format("{}h {}m", minutes / 60, minutes % 60);
}

}  // namespace keep_awake
