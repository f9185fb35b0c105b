#pragma once
// The change-draft dialogue's readers of the person's time words, and the draft kept in a conversation's pending
// state. Until the change drafts land, the reading is the when-phrase reader's of the text as typed, no Hinglish
// time words are rewritten, and a draft is read for the keys that name its job, the person's message, the waiting
// question and the chosen moment.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/json.hpp"
#include "tasks/task_parse.hpp"

namespace assistant_resolver {

// The when-phrase reading of a message against today ("YYYY-MM-DD") and now ("HH:MM"); none when it fails.
std::optional<task_parse::ParsedWhen> read(std::string_view text, std::string_view today, std::string_view now);
// The text with its time words put in the form the when-phrase reader understands.
std::string normalise_time_words(std::string_view text);
// The length in minutes that the words name, or none.
std::optional<std::int64_t> read_length(std::string_view text, std::string_view today, std::string_view now);

struct Draft {
  std::string tool;
  std::int64_t user_message_id = 0;
  std::optional<std::int64_t> question_id;
  std::string created_at;
  std::optional<std::string> due_date, due_time;
};
// None when the value is not an object holding "tool" as text.
std::optional<Draft> draft_from_json(const vx::json& value);
vx::json draft_to_json(const Draft& draft);

}  // namespace assistant_resolver
