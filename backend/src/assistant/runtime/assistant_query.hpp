#pragma once
// The runtime `query` tool: one SELECT written by the model, run over a private in-memory copy of the person's
// tasks, goals, reminders and task moves, never over the tasks database itself. The copy is built afresh for every
// call (four tables the model is told are views, with names instead of ids and local times), and the statement
// runs behind layered guards: a textual check before anything is opened, a read-only connection with an
// authorizer that admits only reads of the four views and a fixed list of functions, a 2-second deadline checked
// inside the engine, caps on one value's size, the statement's length, rows, counted rows and cell text. Every
// refusal is one sentence that tells the model what to do next.
#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tasks/tasks_repeat.hpp"

namespace assistant_query {

struct View {
  const char* name;
  std::span<const std::pair<const char*, const char*>> columns;  // name, SQL type
};

std::span<const View> views();
std::string ddl();
// "tasks(id, title, …); goals(…); reminders(…); task_moves(…)".
std::string views_text();
std::string insert_sql(const View& view);
// The newest 20,000 rows of each view from the tasks database, in one transaction on `target`; nothing, or the
// first database error's text.
std::optional<std::string> fill(sqlite3* source, sqlite3* target, std::int64_t offset_minutes);
inline constexpr std::int64_t kRowsCopied = 20000;
// A stored UTC stamp as local "YYYY-MM-DD HH:MM"; nothing for a stamp that is not exactly one.
std::optional<std::string> local_stamp(const std::optional<std::string>& stamp, std::int64_t offset_minutes);
std::optional<std::string> repeat_text(const std::optional<std::string>& date, const std::optional<tasks::Repeat>& rule);

struct QueryLimits {
  std::size_t max_rows = 50;
  std::size_t max_cell_chars = 100;
  std::size_t max_sql_chars = 1000;
  std::size_t max_counted = 1000;
  std::chrono::milliseconds time_limit{2000};
};

struct Answer {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;
  std::size_t more = 0;   // rows beyond max_rows, at most max_counted
  bool complete = false;  // stepped to the end, so `more` is exact
};

// The answer, or throws vx::Failure with the refusal sentence for the model.
Answer run(sqlite3* tasks_db, std::int64_t offset_minutes, std::string_view statement, const QueryLimits& limits);
// The cleaned statement, or throws vx::Failure with the refusal.
std::string check_sql(std::string_view statement, std::size_t limit);
std::string not_select();
// The refusal for an engine error of the model's statement.
std::string explain(int code, const char* message);
// One result value as cell text: reals in their shortest plain notation, "|" in texts as "/", blobs "(binary)".
std::string cell(sqlite3_value* value, std::size_t limit);

}  // namespace assistant_query
