/*
 * Turns the pages a source sends into records and brings the stored rows of origin 'library' in
 * line with them. A sync first removes the rows the source no longer lists, then writes the list
 * pages, and last fills in bodies and variables from the text pages. That order matters because a
 * text only updates a row that already exists. Each page is committed together with its cursor in
 * the meta table, so an interrupted sync continues from the last page written. The readers replace
 * detailed parse errors with fixed sentences for the user.
 */
#include "library/prompts_library.hpp"

#include <set>

#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "library/prompts_sql.hpp"

namespace prompts {

namespace library_writes {
std::mutex WRITES;
}

namespace {

using sql::NOW_SQL;
using sql::Statement;
using sql::Transaction;

std::string trimmed(std::string_view text) { return std::string(utf8::trim_white_space(text)); }

// An absent or null cursor means there is none. One of another type fails a list page (strict),
// but on a text page it counts as absent, and the sync loop then stops only if that page also asks
// for more.
std::optional<std::string> cursor_of(const vx::json& page, bool strict) {
  auto it = page.find("next_cursor");
  if (it == page.end() || it->is_null()) return std::nullopt;
  if (it->is_string()) return it->get<std::string>();
  if (strict) throw vx::Failure(kListUnreadable);
  return std::nullopt;
}

// Absent keys keep the record's defaults. Null is taken as absent for source_id and variables, but
// a null source, slug or body makes the text unreadable.
LibraryText library_text_from(const vx::json& v) {
  if (!v.is_object()) throw vx::Failure(kTextUnreadable);
  LibraryText t;
  auto text_of = [&](const char* key, std::string& out) {
    auto it = v.find(key);
    if (it == v.end()) return;
    if (!it->is_string()) throw vx::Failure(kTextUnreadable);
    out = it->get<std::string>();
  };
  text_of("source", t.source);
  text_of("slug", t.slug);
  text_of("body", t.body);
  if (auto it = v.find("source_id"); it != v.end() && !it->is_null()) {
    // The range test comes before the signed get below, because an unsigned value above INT64_MAX
    // would otherwise turn negative and could match the wrong row.
    if (!it->is_number_integer() ||
        (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
      throw vx::Failure(kTextUnreadable);
    t.source_id = it->get<std::int64_t>();
  }
  if (auto it = v.find("variables"); it != v.end() && !it->is_null()) {
    if (!it->is_array()) throw vx::Failure(kTextUnreadable);
    std::vector<Variable> variables;
    for (const auto& e : *it) variables.push_back(variable_from(e));
    t.variables = std::move(variables);
  }
  return t;
}

std::int64_t count_library(sqlite3* db) {
  return sql::single_integer(db, "SELECT COUNT(*) FROM prompts WHERE origin = 'library'");
}

// Forgets both positions, so the next list and text requests start without a cursor.
void delete_cursors(sqlite3* db) {
  Statement(db, "DELETE FROM meta WHERE key IN (?1, ?2)")
      .bind(1, "library_list_cursor")
      .bind(2, "library_text_cursor")
      .run();
}

// Deletes library rows whose source_id is not in refs, as well as those that have none. With refs
// 1 and 2 and stored source ids 1, 3 and null, the last two go. An empty refs would delete the
// whole library, which is why sync_library checks for it first.
std::int64_t remove_dropped(sqlite3* db, const std::vector<std::int64_t>& refs) {
  std::set<std::int64_t> kept(refs.begin(), refs.end());
  Transaction transaction(db);
  std::vector<std::int64_t> doomed;
  {
    // The ids are gathered before anything is deleted, so the table does not change under a
    // running SELECT; the inner scope ends that statement first.
    Statement s(db, "SELECT id, source_id FROM prompts WHERE origin = 'library'");
    while (s.step())
      if (s.is_null(1) || !kept.count(s.integer(1))) doomed.push_back(s.integer(0));
  }
  std::int64_t removed = 0;
  Statement erase(db, "DELETE FROM prompts WHERE id = ?1 AND origin = 'library'");
  for (auto id : doomed) {
    erase.reset();
    erase.bind(1, id).run();
    removed += sqlite3_changes(db);
  }
  transaction.commit();
  return removed;
}

// Rows, cursor and import time share one transaction, so the saved cursor cannot get ahead of the
// rows it stands for. A page without a cursor leaves the earlier one in place.
std::int64_t write_list_page(sqlite3* db, const ListPage& page) {
  Transaction transaction(db);
  std::int64_t written = 0;
  for (const auto& entry : page.prompts) {
    upsert_details(db, entry);
    ++written;
  }
  if (page.next_cursor) write_meta(db, "library_list_cursor", *page.next_cursor);
  sql::exec(db, (std::string("INSERT OR REPLACE INTO meta (key, value) VALUES ('library_imported_at', ") + NOW_SQL +
                 ")")
                    .c_str());
  transaction.commit();
  return written;
}

// Writes one text page; answers the texts written and whether one found no catalogue row.
std::pair<std::int64_t, bool> write_text_page(sqlite3* db, const TextPage& page) {
  // The lock is taken before the transaction begins, so a waiting thread does not sit on an open
  // transaction.
  std::lock_guard lock(library_writes::WRITES);
  Transaction transaction(db);
  std::int64_t written = 0;
  bool missed = false;
  Statement update(db, std::string("UPDATE prompts SET body = ?1, variables = ?2, updated_at = ") + NOW_SQL +
                           " WHERE origin = 'library' AND source_id = ?3");
  for (const auto& text : page.texts) {
    // A text with no id cannot be matched to a row, and a blank body would wipe a stored one.
    // Neither counts as written or as missed.
    if (!text.source_id || utf8::trim_white_space(text.body).empty()) continue;
    update.reset();
    update.bind(1, text.body)
        .bind(2, to_json(derive_variables(text.body, text.variables.value_or(std::vector<Variable>{}))))
        .bind(3, *text.source_id)
        .run();
    int changed = sqlite3_changes(db);
    written += changed;
    // No row changed means the catalogue has no entry with this source_id; sync_library uses the
    // flag to fetch the texts again next time.
    if (changed == 0) missed = true;
  }
  if (page.next_cursor) write_meta(db, "library_text_cursor", *page.next_cursor);
  transaction.commit();
  return {written, missed};
}

// Drops entries without an id or with a blank title before pictures are fetched, so no download is
// spent on an entry that will not be stored.
void keep_usable(ListPage& page) {
  std::erase_if(page.prompts, [](const PromptInput& e) { return !e.source_id || utf8::trim_white_space(e.title).empty(); });
}

}  // namespace

ListPage list_page_from_value(const vx::json& value) {
  if (!value.is_object()) throw vx::Failure(kListUnreadable);
  ListPage page;
  try {
    if (auto it = value.find("prompts"); it != value.end()) page.prompts = inputs_from_value(*it);
    page.next_cursor = cursor_of(value, true);
    if (auto it = value.find("more"); it != value.end()) {
      if (!it->is_boolean()) throw vx::Failure(kListUnreadable);
      page.more = it->get<bool>();
    }
    if (auto it = value.find("refs"); it != value.end() && !it->is_null()) {
      if (!it->is_array()) throw vx::Failure(kListUnreadable);
      std::vector<std::int64_t> refs;
      for (const auto& r : *it) {
        if (!r.is_number_integer() || (r.is_number_unsigned() && r.get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
          throw vx::Failure(kListUnreadable);
        refs.push_back(r.get<std::int64_t>());
      }
      page.refs = std::move(refs);
    }
  } catch (const vx::Failure&) {
    // Detailed messages from the nested readers, such as a missing field, are replaced by the one
    // sentence meant for the user.
    throw vx::Failure(kListUnreadable);
  }
  // The list carries details only. Clearing these members makes bodies and variables come from the
  // text pages alone.
  for (auto& entry : page.prompts) {
    entry.body.clear();
    entry.source_url.clear();
    entry.variables.reset();
  }
  return page;
}

TextPage text_page_from_value(const vx::json& value) {
  if (!value.is_object()) throw vx::Failure(kTextUnreadable);
  auto texts = value.find("prompts");
  // Both names are accepted for the array; "texts" is looked at only when "prompts" is absent.
  if (texts == value.end()) texts = value.find("texts");
  if (texts == value.end() || !texts->is_array()) throw vx::Failure(kTextUnreadable);
  TextPage page;
  try {
    for (const auto& t : *texts) page.texts.push_back(library_text_from(t));
  } catch (const vx::Failure&) {
    throw vx::Failure(kTextUnreadable);
  }
  page.next_cursor = cursor_of(value, false);
  if (auto it = value.find("more"); it != value.end() && it->is_boolean()) page.more = it->get<bool>();
  return page;
}

// Updates the row with this source_id or inserts a new one. Body and variables are not in the SET
// list, so text already downloaded survives a refresh of the details. An empty image or an empty
// examples list also leaves the stored value alone.
void upsert_details(sqlite3* db, const PromptInput& e) {
  if (!e.source_id) return;
  std::string media_type = trimmed(e.media_type);
  if (media_type.empty()) media_type = "Text";
  Statement s(db, std::string("UPDATE prompts SET title = ?1, summary = ?2, overview = ?3, media_type = ?4, category = ?5, "
                              "workflow_stage = ?6, industry = ?7, techniques = ?8, works_with = ?9, tags = ?10, "
                              "skill_level = ?11, estimated_time = ?12, access_level = ?13, sort = ?14, slug = ?15, "
                              "source_url = '', source_modified_at = ?16, image = CASE WHEN ?17 <> '' THEN ?17 ELSE "
                              "image END, audience = ?18, examples = CASE WHEN ?19 <> '[]' THEN ?19 ELSE examples "
                              "END, source = ?20, updated_at = ") +
                      NOW_SQL + " WHERE origin = 'library' AND source_id = ?21");
  s.bind(1, trimmed(e.title))
      .bind(2, trimmed(e.summary))
      .bind(3, trimmed(e.overview))
      .bind(4, media_type)
      .bind(5, trimmed(e.category))
      .bind(6, trimmed(e.workflow_stage))
      .bind(7, trimmed(e.industry))
      .bind(8, to_json(e.techniques))
      .bind(9, to_json(e.works_with))
      .bind(10, to_json(e.tags))
      .bind(11, trimmed(e.skill_level))
      .bind(12, trimmed(e.estimated_time))
      .bind(13, trimmed(e.access_level))
      .bind(14, e.sort)
      .bind(15, trimmed(e.slug))
      .bind(16, trimmed(e.source_modified_at))
      .bind(17, trimmed(e.image))
      .bind(18, trimmed(e.audience))
      .bind(19, to_json(e.examples))
      .bind(20, trimmed(e.source))
      .bind(21, *e.source_id);
  s.run();
  // SQLite counts matched rows even when the values are unchanged, so zero really means that the
  // row does not exist yet.
  if (sqlite3_changes(db) > 0) return;
  PromptInput row = e;
  row.body.clear();
  row.source_url.clear();
  insert(db, "library", row, {});
}

SyncCounts sync_library(sqlite3* db, const SyncSources& sources) {
  SyncCounts counts;
  // With no library rows left, a saved cursor would skip the pages before it and leave the
  // catalogue incomplete.
  if (count_library(db) == 0) delete_cursors(db);
  auto asked = read_meta(db, "library_list_cursor");
  ListPage page = sources.list_page(true, asked);
  // The refs are needed from the first page only, and both checks run before anything is removed.
  // An empty list is accepted just when there is nothing stored to lose.
  if (!page.refs) throw vx::Failure(kListUnreadable);
  if (page.refs->empty() && count_library(db) > 0) throw vx::Failure(kCameBackEmpty);
  counts.removed = remove_dropped(db, *page.refs);

  for (;;) {
    keep_usable(page);
    sources.pictures(page.prompts);  // before the page's transaction: no lock is held while pictures download
    counts.written += write_list_page(db, page);
    if (!page.more) break;
    // A page that asks for more without a new cursor would be asked for again and again.
    if (!page.next_cursor || page.next_cursor == asked) throw vx::Failure(kListUnreadable);
    // Read back from the store, so the next request uses the position that was committed.
    asked = read_meta(db, "library_list_cursor");
    page = sources.list_page(false, asked);
  }

  bool missed = false;
  for (;;) {
    auto cursor = read_meta(db, "library_text_cursor");
    TextPage texts = sources.text_page(cursor);
    auto [written, page_missed] = write_text_page(db, texts);
    counts.texts += written;
    missed = missed || page_missed;
    if (!texts.more) break;
    if (!texts.next_cursor || texts.next_cursor == cursor) throw vx::Failure(kTextUnreadable);
  }
  // Starting the texts over on the next sync gives the skipped ones another chance once their rows
  // exist; continuing from the cursor would pass them by.
  if (missed) Statement(db, "DELETE FROM meta WHERE key = ?1").bind(1, "library_text_cursor").run();
  return counts;
}

LibraryStatus library_status(sqlite3* db) {
  LibraryStatus status;
  status.count = count_library(db);
  status.personal_count = sql::single_integer(db, "SELECT COUNT(*) FROM prompts WHERE origin IN ('user', 'saved')");
  status.imported_at = read_meta(db, "library_imported_at").value_or("");
  // An empty library is reported as not due, since there is nothing to refresh.
  if (status.count <= 0) return status;
  if (utf8::trim_white_space(status.imported_at).empty()) {
    status.refresh_due = true;
    return status;
  }
  // julianday gives NULL for a time it cannot read, and COALESCE turns that into 1, so an
  // unreadable time counts as due. An import 8 days old is due, one exactly 7 days old is not.
  Statement s(db, "SELECT COALESCE(julianday('now') - julianday(?1) > ?2, 1)");
  s.bind(1, status.imported_at).bind(2, 7);
  status.refresh_due = s.step() && s.integer(0) != 0;
  return status;
}

vx::json to_value(const LibraryStatus& s) {
  return {{"count", s.count}, {"imported_at", s.imported_at}, {"personal_count", s.personal_count},
          {"refresh_due", s.refresh_due}};
}

}  // namespace prompts
