/*
 * Seeds tasks, goals and categories straight into the test database and carries one draft from its
 * first message to its answers. A test makes a Ctx with at(), opens a Draft with start(), then
 * alternates ask() and reply() on that same Draft, which holds the state of the dialogue between
 * calls. The calls share the fixture's db handle, so rows seeded before a step can be seen by it.
 * The chip helpers flatten a question into plain lists for comparison.
 */
#pragma once
// A tasks database with a fixed clock for the draft dialogue: Monday 15 December 2025, local time = UTC.
#include <string>

#include "assistant/drafts/assistant_resolver.hpp"
#include "protection/sql.hpp"
#include "tasks/reminders.hpp"
#include "tasks/tasks_categories.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks_days.hpp"
#include "tasks/tasks_fixture.hpp"

namespace resolver_fixture {

inline constexpr const char* kToday = "2025-12-15";

class Dialogue : public tasks_fixture::TasksDb {
 protected:
  // The context at a local time of day on the fixed Monday.
  static reminders::Ctx at(const std::string& hm, const std::string& date = kToday) {
    // hm has to be hours and minutes only, because the seconds are added here: at("09:30") gives
    // "2025-12-15 09:30:00".
    return reminders::Ctx::create(date + " " + hm + ":00", 0);
  }
  std::int64_t task(const std::string& title, const std::string& status = "todo",
                    std::optional<std::string> due_date = std::nullopt, std::optional<std::string> due_time = std::nullopt,
                    std::optional<std::int64_t> minutes = std::nullopt) {
    tasks::NewTask record;
    record.title = title;
    record.due_date = due_date;
    record.due_time = due_time;
    record.timebox_min = minutes;
    const auto made = tasks::create_task_with(db.get(), record, "2025-12-14 08:00:00", 0, false);
    // The row is created first and moved to another status by a direct UPDATE. A done task also
    // gets a done_at, one hour after its creation time. The status goes into the SQL as it stands,
    // so it must not contain a quote.
    if (status != "todo") exec("UPDATE task SET status = '" + status + "'" +
                               (status == "done" ? ", done_at = '2025-12-14 09:00:00'" : "") +
                               " WHERE id = " + std::to_string(made.id));
    return made.id;
  }
  std::int64_t goal(const std::string& name) {
    // The uid is built from the name, so two goals of the same name would share one uid.
    exec("INSERT INTO goal_tag (uid, name, created_at, updated_at) VALUES ('g-" + name + "', '" + name +
         "', '2025-12-01 08:00:00', '2025-12-01 08:00:00')");
    return std::stoll(scalar("SELECT max(id) FROM goal_tag"));
  }
  std::int64_t category(const std::string& name) { return tasks::create_category(db.get(), name, std::nullopt).id; }

  assistant_resolver::Draft start(std::string_view job, const assistant_tools::Form& form, const std::string& message,
                                  const reminders::Ctx& ctx) {
    // job has to be a name that from_name knows, since its result is dereferenced here.
    const auto position = assistant_tools::from_name(job);
    return assistant_resolver::start_draft(db.get(), static_cast<std::uint8_t>(*position), form, message, ctx);
  }
  // The question of the next step (failing the test when the step is not a question), its field noted in the
  // draft as the router does.
  assistant_resolver::Ask ask(assistant_resolver::Draft& draft, const reminders::Ctx& ctx) {
    const auto next = assistant_resolver::next_step(db.get(), draft, ctx, std::nullopt);
    // A function that returns a value cannot use ASSERT_EQ, so after a wrong kind the helper still
    // goes on and returns next.ask.
    EXPECT_EQ(next.kind, assistant_resolver::Next::Kind::Question) << next.sentence;
    draft.field = next.ask.field;
    return next.ask;
  }
  assistant_resolver::Answer::Kind reply(assistant_resolver::Draft& draft, const std::string& chip,
                                         const std::string& text, const reminders::Ctx& ctx) {
    return assistant_resolver::answer(db.get(), draft, {chip, text}, ctx).kind;
  }
};

// Keeps the order of the chips, so a test can compare position by position.
inline std::vector<std::string> chip_ids(const assistant_resolver::Ask& ask) {
  std::vector<std::string> out;
  for (const auto& c : ask.chips) out.push_back(c.id);
  return out;
}
inline std::vector<std::string> chip_labels(const assistant_resolver::Ask& ask) {
  std::vector<std::string> out;
  for (const auto& c : ask.chips) out.push_back(c.label);
  return out;
}

}  // namespace resolver_fixture
