/*
 * Turns the processor's feature flags into a go or stop answer for start-up. passes asks
 * first_missing for a gap, and when there is one it runs running_under_rosetta to choose between
 * two messages. show then puts the chosen message on standard error and hands it to the dialog
 * callback.
 */
#include "app/cpu_check.hpp"

#include <cstdio>

namespace cpu_check {

const char* const kProcessorMessage =
    "Voxmere cannot run on this computer.\n\n"
    "Its speech engine needs a processor with the AVX2 instructions. Most Intel and AMD processors made since "
    "about 2015 have them (some budget Celeron and Pentium chips do not), and this computer's processor does not "
    "report them.\n\n"
    "Voxmere will close now.";

const char* const kTranslatedMessage =
    "Voxmere needs a newer system on this computer.\n\n"
    "This copy of Voxmere is built for Intel processors, and this computer runs it through a translator that "
    "cannot run Voxmere's speech engine on this version of the system.\n\n"
    "Please update the system, then open Voxmere again. Voxmere will close now.";

// The message arrives as an argument instead of being pasted into the script, so quotes and line
// breaks in it need no escaping.
const char* const kDialogScript =
    "on run argv\n"
    " display dialog (item 1 of argv) with title \"Voxmere\" buttons {\"OK\"} default button \"OK\" with icon stop\n"
    "end run";

// The translation probe asks sysctl by its absolute path; on Linux the key does not exist and the answer is no.
constexpr const char* kSysctl = "/usr/sbin/sysctl";

std::optional<std::string> first_missing(const cpu_features::Features& f) {
  if (!f.avx) return "AVX";
  if (!f.avx2) return "AVX2";
  if (!f.fma) return "FMA";
  if (!f.f16c) return "F16C";
  return std::nullopt;
}

static std::string trim(const std::string& s) {
  const char* space = " \t\r\n\f\v";
  size_t begin = s.find_first_not_of(space);
  // Blank text stops here, because substr throws when its start is npos.
  if (begin == std::string::npos) return {};
  return s.substr(begin, s.find_last_not_of(space) - begin + 1);
}

bool running_under_rosetta(process_runner::ProcessRunner& runner) {
  // With -n, sysctl prints the bare value, so a translated process yields "1" and a line break,
  // which trim removes.
  auto result = runner.run(kSysctl, {"-n", "sysctl.proc_translated"});
  if (!result.started) return false;
  return trim(result.out) == "1";
}

void show(const std::string& message, const std::function<void(const std::string&)>& stop_dialog) {
  // The log entry stays on one line, while the dialog gets the message with its paragraphs.
  std::string line = message;
  for (char& c : line) {
    if (c == '\n') c = ' ';
  }
  std::fprintf(stderr, "[cpu] %s\n", line.c_str());
  std::fflush(stderr);
  if (stop_dialog) stop_dialog(message);
}

bool passes(const cpu_features::Features& features, process_runner::ProcessRunner& runner,
            const std::function<void(const std::string&)>& stop_dialog) {
  if (!first_missing(features)) return true;
  show(running_under_rosetta(runner) ? kTranslatedMessage : kProcessorMessage, stop_dialog);
  return false;
}

}  // namespace cpu_check
