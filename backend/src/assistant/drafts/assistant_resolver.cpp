#include "assistant/drafts/assistant_resolver.hpp"

namespace assistant_resolver {

std::optional<task_parse::ParsedWhen> read(std::string_view text, std::string_view today, std::string_view now) {
  auto reading = task_parse::parse_when(text, today, now);
  if (auto* parsed = std::get_if<task_parse::ParsedWhen>(&reading)) return std::move(*parsed);
  return std::nullopt;
}

std::string normalise_time_words(std::string_view text) { return std::string(text); }

std::optional<std::int64_t> read_length(std::string_view text, std::string_view today, std::string_view now) {
  const auto reading = read(text, today, now);
  if (!reading || !reading->duration_min) return std::nullopt;
  return static_cast<std::int64_t>(*reading->duration_min);
}

}  // namespace assistant_resolver
