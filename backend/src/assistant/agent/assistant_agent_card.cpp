// The traces of a turn and its card: the steps JSON the windows follow, the tool result messages the model reads,
// the turn's log line, and the agent card built from the staged entries (also for runtime mode and whenever a
// card's ticks change).
#include <iostream>

#include "assistant/agent/assistant_agent.hpp"
#include "assistant/store/assistant_store.hpp"
#include "common/failure.hpp"
#include "library/retention.hpp"

namespace assistant_agent {
namespace {

// Turns a turn's records and staged entries into JSON and sentences for the windows, the model and
// the log. steps_json rebuilds the complete steps list on each call, so the latest event alone is
// enough to draw a turn. build_card words the heading, count, button and done sentence from the
// ticked entries, but stores all entries under "values"; entries_of reads them back, and that
// round trip lets a press or a changed tick work from the payload alone. Nothing is remembered
// here between calls.
constexpr std::int64_t kCardLifeSecs = 86400;
constexpr const char* kNotACard = "That is not a card that can change anything.";

// An absent value becomes JSON null rather than a missing key, so the objects built below have the
// same keys every time.
template <typename T>
vx::json null_or(const std::optional<T>& value) {
  return value ? vx::json(*value) : vx::json(nullptr);
}

// The wording for one kind of batch. tasks_noun chooses between counting "tasks" and "changes"; a
// null done_one means that the done sentence also reads correctly for one task.
struct Group {
  const char* heading;
  const char* button;  // "{}" stands for the count phrase
  const char* done;
  bool tasks_noun;
  const char* done_one = nullptr;  // the done sentence for one task, where it differs from the plural's
};

// Picks special wording only when the ticked entries share one kind. Two "move" entries give "Move
// 2 tasks", while a "move" and a "done" fall through to the general "Make 2 changes".
Group group_of(const std::vector<const assistant_agent_tools::Entry*>& ticked) {
  auto all = [&](std::string_view what) {
    // Without this check an empty list would pass the loop and count as all "move"; with it, a
    // card with nothing ticked gets the general wording.
    if (ticked.empty()) return false;
    for (const auto* entry : ticked)
      if (entry->what != what) return false;
    return true;
  };
  if (all("move")) return {"I will move:", "Move {}", "Moved {}.", true};
  if (all("done")) return {"I will mark done:", "Mark {} done", "Marked {} done.", true};
  if (all("new"))
    return {"I will create:", "Create {}", "Created {}. They are in your list.", true,
            "Created {}. It is in your list."};
  if (all("remove"))
    return {"I will remove:", "Remove {}", "Removed {}. They wait 30 days in Recently removed.", true,
            "Removed {}. It waits 30 days in Recently removed."};
  if (all("reopen")) return {"I will open again:", "Open {} again", "Opened {} again.", true};
  return {"I will make these changes:", "Make {}", "Made {}.", false};
}

std::string with_count(std::string_view pattern, const std::string& count) {
  std::string out(pattern);
  // The pattern must contain "{}": when it is absent, find gives npos and replace throws
  // std::out_of_range. Only the first "{}" is filled.
  out.replace(out.find("{}"), 2, count);
  return out;
}

}  // namespace

vx::json steps_json(const std::vector<Rec>& records, std::uint64_t total_ms, const std::string& engine,
                    const std::string& model) {
  vx::json items = vx::json::array();
  for (std::size_t i = 0; i < records.size(); ++i) {
    const Rec& r = records[i];
    // Steps are numbered from 1, in the order of the records.
    items.push_back({{"n", i + 1}, {"action", r.action}, {"tool", null_or(r.tool)}, {"args", r.args},
                     {"rows", null_or(r.rows)}, {"error", null_or(r.error)}, {"ms", r.ms}});
  }
  return {{"items", std::move(items)}, {"totalMs", total_ms}, {"engine", engine}, {"model", model}};
}

std::string tools_used(const std::vector<Rec>& records) {
  // A vector with a linear search keeps the tools in the order of their first use, which a map
  // would lose. Records without a tool, such as an answer, are not counted.
  std::vector<std::pair<std::string, std::size_t>> seen;
  for (const auto& record : records) {
    if (!record.tool) continue;
    auto found = std::find_if(seen.begin(), seen.end(), [&](const auto& s) { return s.first == *record.tool; });
    if (found == seen.end()) seen.emplace_back(*record.tool, 1);
    else ++found->second;
  }
  if (seen.empty()) return "none";
  std::string out;
  for (const auto& [tool, count] : seen)
    out += (out.empty() ? "" : ", ") + tool + (count > 1 ? " x" + std::to_string(count) : "");
  return out;
}

void measure(const std::vector<Rec>& records, std::uint64_t total_ms, std::string_view engine, std::string_view outcome) {
  // The line is joined into one string before it is written, which helps keep it whole when other
  // threads log at the same time.
  std::cerr << "[assistant agent] turn: " + std::to_string(records.size()) + " steps, tools: " + tools_used(records) +
                   ", " + std::to_string(total_ms) + " ms, " + std::string(engine) + " engine, " +
                   std::string(outcome) + "\n"
            << std::flush;
}

void announce(const assistant_chat::Chats& chats, sqlite3* store, std::int64_t conversation_id, std::int64_t reply_id,
              const std::string& step, const std::vector<Rec>& records, std::chrono::steady_clock::time_point start,
              const std::string& engine, const std::string& model) {
  // The steady clock keeps the elapsed time right even if the computer's clock is changed during
  // the turn.
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  const vx::json steps = steps_json(records, std::uint64_t(elapsed), engine, model);
  // Saving the progress is a convenience: if the store refuses it, the turn goes on and the
  // windows still get the event below, built from the same steps.
  try {
    assistant_store::set_payload(store, reply_id, vx::json{{"step", step}, {"agent", true}, {"steps", steps}}, false,
                                 retention::now_utc());
  } catch (const std::exception&) {
  }
  chats.backend().emit("assistant-tool-step", {{"conversationId", conversation_id},
                                               {"messageId", reply_id},
                                               {"step", step},
                                               {"chatId", nullptr},
                                               {"steps", steps}});
}

assistant_engine::ChatMessage result_message(const std::string& tool, const vx::json& result) {
  // The model gets tool results as user messages. The opening "Result of " and the colon after the
  // tool's name are a contract with is_result and fit, which find and shorten results by them;
  // change both sides together.
  assistant_engine::ChatMessage message("user", "Result of " + tool + ": " + result.dump());
  message.source = "task";
  return message;
}

std::pair<std::string, vx::json> build_card(const std::vector<assistant_agent_tools::Entry>& entries,
                                            const std::string& stamp) {
  // These pointers refer into entries, which stays untouched until the card is built.
  std::vector<const assistant_agent_tools::Entry*> ticked;
  for (const auto& entry : entries)
    if (entry.included) ticked.push_back(&entry);
  const Group group = group_of(ticked);
  const std::size_t n = ticked.size();
  const std::string count =
      std::to_string(n) + " " + (group.tasks_noun ? (n == 1 ? "task" : "tasks") : (n == 1 ? "change" : "changes"));
  // With nothing ticked the general pattern would read "Make 0 changes", so the button gets a
  // sentence without a number.
  const std::string button = !group.tasks_noun && n == 0 ? "Make the changes" : with_count(group.button, count);

  vx::json items = vx::json::array(), warnings = vx::json::array();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    // The index is the position among all entries, ticked or not. take_ticks uses it to find the
    // entry again, so the items and the stored entries must keep the same order.
    items.push_back({{"index", i},        {"title", e.title},  {"lines", vx::json(e.lines)},
                     {"included", e.included}, {"kind", e.what}, {"note", null_or(e.note)}});
  }
  bool removes = false;
  // Only ticked entries count here: unticking the last removal also moves the default button from
  // cancel back to apply. A warning shared by several entries is listed once.
  for (const auto* entry : ticked) {
    removes = removes || entry->what == "remove";
    if (entry->warn && std::find(warnings.begin(), warnings.end(), *entry->warn) == warnings.end())
      warnings.push_back(*entry->warn);
  }
  // The life of the card runs from the given stamp, not from now. rebuilt passes the card's first
  // createdAt, so changing ticks does not extend the 24 hours. An unreadable stamp counts as 0,
  // which puts the expiry at second 86400.
  const std::int64_t made = assistant_store::stamp_secs(stamp).value_or(0);
  vx::json payload = {{"action", "agent_batch"},
                      {"status", "pending"},
                      {"heading", group.heading},
                      {"title", count},
                      {"lines", vx::json::array()},
                      {"items", std::move(items)},
                      {"warnings", std::move(warnings)},
                      {"button", button},
                      {"defaultButton", removes ? "cancel" : "apply"},
                      {"doneText", with_count(n == 1 && group.done_one ? group.done_one : group.done, count)},
                      {"cancelledText", "Canceled. Nothing was changed."},
                      {"values", {{"entries", assistant_agent_tools::entries_json(entries)}}},
                      {"createdAt", stamp},
                      {"expiresAt", assistant_store::stamp_of(made + kCardLifeSecs)},
                      {"expired", false},
                      {"appliedAt", nullptr},
                      {"result", nullptr},
                      {"canUndo", false},
                      {"undoUntil", nullptr},
                      {"error", nullptr}};
  return {"Here it is. Nothing is saved until you press " + button + ".", std::move(payload)};
}

// Checks each level before reading it, and replaces a parsing failure with the same sentence, so
// the person sees one message whichever part of the payload is malformed.
std::vector<assistant_agent_tools::Entry> entries_of(const vx::json& payload) {
  if (!payload.is_object()) throw vx::Failure(kNotACard);
  auto values = payload.find("values");
  if (values == payload.end() || !values->is_object()) throw vx::Failure(kNotACard);
  auto entries = values->find("entries");
  if (entries == values->end()) throw vx::Failure(kNotACard);
  try {
    return assistant_agent_tools::entries_from_json(*entries);
  } catch (const vx::Failure&) {
    throw vx::Failure(kNotACard);
  }
}

}  // namespace assistant_agent
