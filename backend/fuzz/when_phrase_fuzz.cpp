// Feeds arbitrary bytes to the when-phrase reader: either the text alone with a fixed date and time, or a date,
// a time and a text all cut from the input. Besides crashes and sanitizer reports, a finding is any answer that
// breaks the record's own promises: stretches outside the text or out of order, a guessed half of the day
// without a time, leftover words without "unsure", or a repeat with a deadline.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "tasks/task_parse.hpp"

namespace {

void check(const task_parse::ParsedWhen& p, const std::string& text) {
  std::size_t last_start = 0;
  for (const auto& span : p.spans) {
    if (span.start > span.end || span.end > text.size() || span.start < last_start) std::abort();
    last_start = span.start;
  }
  if (p.half_implied && !p.due_time) std::abort();
  if (p.deadline_half_implied && !p.deadline_time) std::abort();
  if (!p.leftover.empty() && !p.unsure) std::abort();
  if (p.repeat && (p.deadline_date || p.deadline_time)) std::abort();
  if (p.title.size() > text.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::string today = "2024-03-20", time = "10:00";
  if (input.ConsumeBool()) {
    today = input.ConsumeRandomLengthString(16);
    time = input.ConsumeRandomLengthString(8);
  }
  std::string text = input.ConsumeRemainingBytesAsString();
  auto result = task_parse::parse_when(text, today, time);
  if (const auto* parsed = std::get_if<task_parse::ParsedWhen>(&result)) check(*parsed, text);
  return 0;
}
