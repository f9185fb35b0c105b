#pragma once
// The change-draft dialogue's readers of the person's time words. Until the change drafts land, the reading is
// the when-phrase reader's of the text as typed, and no Hinglish time words are rewritten.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tasks/task_parse.hpp"

namespace assistant_resolver {

// The when-phrase reading of a message against today ("YYYY-MM-DD") and now ("HH:MM"); none when it fails.
std::optional<task_parse::ParsedWhen> read(std::string_view text, std::string_view today, std::string_view now);
// The text with its time words put in the form the when-phrase reader understands.
std::string normalise_time_words(std::string_view text);
// The length in minutes that the words name, or none.
std::optional<std::int64_t> read_length(std::string_view text, std::string_view today, std::string_view now);

}  // namespace assistant_resolver
