#pragma once
// The helping question: after repeated "not now" answers the person is asked whether the follow-ups help, and
// may keep them, switch to a gentler voice or pause them for two weeks.
#include "common/json.hpp"

namespace reminders {

enum class HelpingAnswer { Keep, Fewer, Pause };
// "keep", "fewer" or "pause" (or an object with one of them as its only key and null); throws json_read::Error.
HelpingAnswer helping_answer_from_json(const vx::json& value);

}  // namespace reminders
