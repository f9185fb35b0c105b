/*
 * Turns day, time and length phrases into parser readings, and carries a Draft's tool, message
 * ids, creation time and due date and time to and from JSON. read_length works on the result of
 * read, so both fail alike on text the parser refuses. On the JSON side only a non-object or a
 * missing text tool refuses the Draft; other unusable values fall back to a default or to absent.
 */
#include "assistant/drafts/assistant_resolver.hpp"

namespace assistant_resolver {

std::optional<task_parse::ParsedWhen> read(std::string_view text, std::string_view today, std::string_view now) {
  auto reading = task_parse::parse_when(text, today, now);
  // Any other alternative of the variant becomes nullopt, so callers cannot learn why a phrase was
  // refused.
  if (auto* parsed = std::get_if<task_parse::ParsedWhen>(&reading)) return std::move(*parsed);
  return std::nullopt;
}

std::string normalise_time_words(std::string_view text) { return std::string(text); }

std::optional<std::int64_t> read_length(std::string_view text, std::string_view today, std::string_view now) {
  const auto reading = read(text, today, now);
  if (!reading || !reading->duration_min) return std::nullopt;
  return static_cast<std::int64_t>(*reading->duration_min);
}

namespace {

std::optional<std::string> text_at(const vx::json& value, const char* key) {
  auto found = value.find(key);
  if (found == value.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<std::int64_t> int_at(const vx::json& value, const char* key) {
  auto found = value.find(key);
  if (found == value.end() || !found->is_number_integer()) return std::nullopt;
  return found->get<std::int64_t>();
}

}  // namespace

std::optional<Draft> draft_from_json(const vx::json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto tool = text_at(value, "tool");
  if (!tool) return std::nullopt;
  Draft draft;
  draft.tool = *tool;
  // Here a missing id turns into 0, while question_id stays absent.
  draft.user_message_id = int_at(value, "userMessageId").value_or(0);
  draft.question_id = int_at(value, "questionId");
  draft.created_at = text_at(value, "createdAt").value_or("");
  draft.due_date = text_at(value, "dueDate");
  draft.due_time = text_at(value, "dueTime");
  return draft;
}

vx::json draft_to_json(const Draft& draft) {
  // Absent values are written as null, which text_at and int_at read back as absent.
  auto or_null = [](const auto& v) { return v ? vx::json(*v) : vx::json(nullptr); };
  return {{"tool", draft.tool},         {"userMessageId", draft.user_message_id},
          {"questionId", or_null(draft.question_id)}, {"createdAt", draft.created_at},
          {"dueDate", or_null(draft.due_date)},       {"dueTime", or_null(draft.due_time)}};
}

}  // namespace assistant_resolver
