/*
 * Stores task categories and keeps their names unique without regard to ASCII case. Input text is
 * cleaned first, and each change then checks and writes inside one write transaction, so nothing
 * can slip in between the check and the write. Reads share one SELECT that counts tasks as it
 * runs, and creating or renaming answers with the row read back through it before the commit.
 * Deleting needs a category without remaining tasks, or another one to move them to.
 */
#include "tasks/tasks_categories.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "common/failure.hpp"
#include "common/json_read.hpp"
#include "common/utf8.hpp"
#include "protection/sql.hpp"
#include "tasks/tasks_days.hpp"

namespace tasks {
namespace {

// The column order must match read_category, and callers append their own WHERE or ORDER BY. The
// first count leaves out removed tasks, the second done ones as well: 3 open, 2 done and 1 removed
// give 5 and 3.
constexpr const char* kList =
    "SELECT g.id, g.name, g.colour, g.sort, (SELECT COUNT(*) FROM task t WHERE t.category_id = g.id AND t.status <> "
    "'removed'), (SELECT COUNT(*) FROM task t WHERE t.category_id = g.id AND t.status NOT IN ('done','removed')) FROM "
    "category g";

Category read_category(const sql::Statement& row) {
  return {row.integer(0), row.text(1), row.text(2), row.integer(3), row.integer(4), row.integer(5)};
}

// Accepts forms such as #1a2b3c or dark-blue. A space inside the text or a byte of a non-ASCII
// character is refused.
bool colour_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' || c == '-' ||
         c == '_';
}

[[noreturn]] void already_called(std::string_view name) {
  throw vx::Failure(fmt::format("There is already a category called {}.", json_read::quoted_part(name)));
}

}  // namespace

// The limit counts characters after trimming, not bytes, so 30 accented letters fit. The result is
// a copy because the trimmed view points into the caller's text.
std::string clean_category_name(std::string_view text) {
  const std::string_view name = utf8::trim_white_space(text);
  if (name.empty()) throw vx::Failure("A category needs a name.");
  if (utf8::length(name) > 30) throw vx::Failure("A category name can be up to 30 characters.");
  // A name is one line of plain text: a control character (a NUL above all) would cut or break it where shown.
  if (std::any_of(name.begin(), name.end(), [](char c) { return (unsigned char)c < 0x20 || c == 0x7F; }))
    throw vx::Failure("A category name cannot contain control characters.");
  return std::string(name);
}

// None and blank both give the empty text. The limit of 20 is in bytes, which equals characters
// here because each accepted character is a single byte.
std::string clean_colour(const std::optional<std::string>& text) {
  if (!text) return "";
  const std::string_view colour = utf8::trim_white_space(*text);
  if (colour.size() > 20) throw vx::Failure("That color is not one the app knows.");
  for (char c : colour) {
    if (!colour_character(c)) throw vx::Failure("That color is not one the app knows.");
  }
  return std::string(colour);
}

// IS NOT also works when leave_out is NULL: it is then true for every row, where <> would match
// none. A rename leaves out its own row, so "Work" can become "work". NOCASE folds ASCII letters
// only, so "É" and "é" count as different names.
bool name_taken(sqlite3* db, std::string_view name, std::optional<std::int64_t> leave_out) {
  sql::Statement count(db, "SELECT COUNT(*) FROM category WHERE name = ?1 COLLATE NOCASE AND id IS NOT ?2");
  count.bind(1, name).bind(2, leave_out);
  count.step();
  return count.integer(0) > 0;
}

void require_category(sqlite3* db, std::int64_t id) {
  sql::Statement count(db, "SELECT COUNT(*) FROM category WHERE id = ?1");
  count.bind(1, id);
  count.step();
  if (count.integer(0) == 0) throw vx::Failure("That category no longer exists.");
}

std::vector<Category> list_categories(sqlite3* db) {
  sql::Statement select(db, fmt::format("{} ORDER BY g.sort, g.id", kList));
  std::vector<Category> out;
  while (select.step()) out.push_back(read_category(select));
  return out;
}

Category get_category(sqlite3* db, std::int64_t id) {
  sql::Statement select(db, fmt::format("{} WHERE g.id = ?1", kList));
  select.bind(1, id);
  if (!select.step()) throw vx::Failure("That category no longer exists.");
  return read_category(select);
}

Category create_category(sqlite3* db, std::string_view name, const std::optional<std::string>& colour) {
  // Both texts are cleaned before the transaction opens, so a refused one never starts a write.
  const std::string cleaned = clean_category_name(name);
  const std::string token = clean_colour(colour);
  sql::WriteTransaction transaction(db);  // the name is looked up inside the write that takes it
  if (name_taken(db, cleaned, std::nullopt)) already_called(cleaned);
  // The new category sorts last: after a highest sort of 4 it gets 5, and in an empty table
  // COALESCE makes it 1.
  sql::Statement(db,
                 "INSERT INTO category (name, colour, sort) VALUES (?1, ?2, (SELECT COALESCE(MAX(sort), 0) + 1 FROM "
                 "category))")
      .bind(1, cleaned)
      .bind(2, token)
      .run();
  // The row id must be read before anything else inserts on this connection.
  Category made = get_category(db, sqlite3_last_insert_rowid(db));
  transaction.commit();
  return made;
}

Category rename_category(sqlite3* db, std::int64_t id, std::string_view name, const std::optional<std::string>& colour) {
  const std::string cleaned = clean_category_name(name);
  sql::WriteTransaction transaction(db);
  require_category(db, id);
  if (name_taken(db, cleaned, id)) already_called(cleaned);
  sql::Statement(db, "UPDATE category SET name = ?2 WHERE id = ?1").bind(1, id).bind(2, cleaned).run();
  // No colour keeps the stored one, while a blank one clears it. A refused colour throws before
  // the commit, so the new name is not kept either.
  if (colour) {
    const std::string token = clean_colour(colour);
    sql::Statement(db, "UPDATE category SET colour = ?2 WHERE id = ?1").bind(1, id).bind(2, token).run();
  }
  auto answer = get_category(db, id);
  transaction.commit();
  return answer;
}

void delete_category(sqlite3* db, std::int64_t id, std::optional<std::int64_t> move_to, std::string_view now) {
  check_now(now);
  sql::WriteTransaction transaction(db);
  const Category category = get_category(db, id);
  if (!move_to) {
    // task_count leaves out removed tasks, so a category that holds nothing but those can be
    // deleted without a target.
    if (category.task_count > 0)
      throw vx::Failure(fmt::format("{} has {} task{}, completed ones included. Move them to another category first.",
                                    category.name, category.task_count, category.task_count == 1 ? "" : "s"));
  } else {
    if (*move_to == id) throw vx::Failure("Choose a different category to move them to.");
    require_category(db, *move_to);
  }
  // Without a target this matches no row, because the count above was zero in the same
  // transaction.
  sql::Statement(db,
                 "UPDATE task SET category_id = ?2, updated_at = ?3 WHERE category_id = ?1 AND status <> 'removed'")
      .bind(1, id)
      .bind(2, move_to)
      .bind(3, now)
      .run();
  // Removed tasks were left out of the move. They lose their category here, with updated_at
  // untouched, so that no task points at the deleted row.
  sql::Statement(db, "UPDATE task SET category_id = NULL WHERE category_id = ?1").bind(1, id).run();
  sql::Statement(db, "DELETE FROM category WHERE id = ?1").bind(1, id).run();
  transaction.commit();
}

vx::ordered_json category_to_json(const Category& c) {
  vx::ordered_json out;
  out["id"] = c.id;
  out["name"] = c.name;
  out["colour"] = c.colour;
  out["sort"] = c.sort;
  out["taskCount"] = c.task_count;
  out["openCount"] = c.open_count;
  return out;
}

}  // namespace tasks
