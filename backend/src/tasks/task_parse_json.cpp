// The JSON form of a read when-phrase: 17 keys in a fixed order, absent values as null, lists never null.
#include "tasks/task_parse.hpp"

namespace task_parse {

vx::ordered_json to_json(const ParsedWhen& p) {
  // Starting from an empty array matters: a default-made JSON value is null, so a phrase without
  // spans would otherwise come out as null instead of [].
  vx::ordered_json spans = vx::ordered_json::array();
  for (const auto& span : p.spans) {
    vx::ordered_json s;
    s["start"] = span.start;
    s["end"] = span.end;
    s["kind"] = span.kind;
    s["certain"] = span.certain;
    spans.push_back(std::move(s));
  }
  vx::ordered_json out;
  out["dueDate"] = vx::or_null(p.due_date);
  out["dueTime"] = vx::or_null(p.due_time);
  out["durationMin"] = vx::or_null(p.duration_min);
  // The explicit null gives both branches one type, which the conditional needs.
  out["repeat"] = p.repeat ? tasks::repeat_to_json(*p.repeat) : vx::ordered_json(nullptr);
  out["reminder"] = vx::or_null(p.reminder);
  out["title"] = p.title;
  out["unsure"] = p.unsure;
  out["ambiguous"] = p.ambiguous;
  out["leftover"] = p.leftover;
  out["rolledForward"] = p.rolled_forward;
  out["halfImplied"] = p.half_implied;
  out["spans"] = std::move(spans);
  out["deadlineDate"] = vx::or_null(p.deadline_date);
  out["deadlineTime"] = vx::or_null(p.deadline_time);
  out["deadlineAmbiguous"] = p.deadline_ambiguous;
  out["deadlineHalfImplied"] = p.deadline_half_implied;
  out["kind"] = p.kind;
  return out;
}

// With ASCII escaping off, accented letters stay plain UTF-8. Invalid bytes become U+FFFD; under
// the default strict handler dump would throw, and one bad byte would lose the whole answer.
std::string to_json_text(const ParsedWhen& parsed) {
  return to_json(parsed).dump(-1, ' ', false, vx::ordered_json::error_handler_t::replace);
}

}  // namespace task_parse
