#include "tasks/reminders_helping.hpp"

#include "common/json_read.hpp"

namespace reminders {

HelpingAnswer helping_answer_from_json(const vx::json& value) {
  return static_cast<HelpingAnswer>(json_read::word(value, {"keep", "fewer", "pause"}));
}

}  // namespace reminders
