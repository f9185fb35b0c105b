/*
 * Opens the prompt store, brings its table and full-text index up to date, and reads and writes
 * prompt rows. Opening runs `init_schema` and then the seeding, and the row functions expect a
 * connection prepared that way. A row comes in through `row_to_prompt` and goes out through
 * `insert` or the update in `save`, while triggers carry text changes into the index. The `origin`
 * column steers the rules: "library" rows are replaced as a set and refuse edits, while "user" and
 * "saved" rows belong to the person.
 */
#include "library/prompts.hpp"

#include "common/log.hpp"
#include "common/utf8.hpp"
#include "library/prompts_sql.hpp"
#include "platform/data_folder.hpp"
#include "protection/crypt_vfs.hpp"
#include "protection/data_folder_privacy.hpp"

namespace prompts {

using sql::NOW_SQL;
using sql::Statement;
using sql::Transaction;

// The order is a contract with `row_to_prompt`, which reads by position, so a new column goes into
// both at the same place. The separator must stay exactly a comma and one space, because
// `prefixed_columns` splits on it.
const char* const PROMPT_COLUMNS =
    "id, origin, title, summary, body, variables, overview, media_type, category, workflow_stage, industry, "
    "techniques, works_with, tags, skill_level, estimated_time, access_level, source, source_id, slug, "
    "source_url, source_modified_at, favourite, use_count, last_used_at, created_at, updated_at, image, audience, "
    "examples, sort";

const std::string& prefixed_columns() {
  // Built on the first call and kept, so the returned reference stays valid for the life of the
  // process. With "id, origin, ..." the first pass finds the comma at 2 and writes "p.id"; the
  // next starts at 4 and writes "p.origin".
  static const std::string text = [] {
    std::string out, columns = PROMPT_COLUMNS;
    size_t at = 0;
    while (at < columns.size()) {
      size_t end = columns.find(", ", at);
      // The last name has no separator after it: it runs to the end of the text, and the step of 2
      // then moves `at` past the size and ends the loop.
      if (end == std::string::npos) end = columns.size();
      if (!out.empty()) out += ", ";
      out += "p." + columns.substr(at, end - at);
      at = end + 2;
    }
    return out;
  }();
  return text;
}

namespace {

// IF NOT EXISTS leaves an existing table as it is, so a column added here also needs an
// `ensure_column` call in `init_schema` to reach older stores. AUTOINCREMENT keeps the id of a
// deleted row from being given to another prompt. Of the columns `row_to_prompt` reads, only
// `source_id` and `last_used_at` may be NULL.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS prompts (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  origin TEXT NOT NULL,
  title TEXT NOT NULL,
  summary TEXT NOT NULL DEFAULT '',
  body TEXT NOT NULL,
  variables TEXT NOT NULL DEFAULT '[]',
  overview TEXT NOT NULL DEFAULT '',
  media_type TEXT NOT NULL DEFAULT 'Text',
  category TEXT NOT NULL DEFAULT '',
  workflow_stage TEXT NOT NULL DEFAULT '',
  industry TEXT NOT NULL DEFAULT '',
  techniques TEXT NOT NULL DEFAULT '[]',
  works_with TEXT NOT NULL DEFAULT '[]',
  tags TEXT NOT NULL DEFAULT '[]',
  skill_level TEXT NOT NULL DEFAULT '',
  estimated_time TEXT NOT NULL DEFAULT '',
  access_level TEXT NOT NULL DEFAULT '',
  source TEXT NOT NULL DEFAULT '',
  source_id INTEGER,
  slug TEXT NOT NULL DEFAULT '',
  source_url TEXT NOT NULL DEFAULT '',
  source_modified_at TEXT NOT NULL DEFAULT '',
  favourite INTEGER NOT NULL DEFAULT 0,
  use_count INTEGER NOT NULL DEFAULT 0,
  last_used_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  image TEXT NOT NULL DEFAULT '',
  audience TEXT NOT NULL DEFAULT '',
  examples TEXT NOT NULL DEFAULT '[]',
  sort INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS prompts_origin ON prompts(origin);
CREATE INDEX IF NOT EXISTS prompts_source ON prompts(source, source_id);
CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS library_images (url TEXT PRIMARY KEY, name TEXT NOT NULL);
)sql";

// The facet filters and value lists read these instead of whole rows. Made after the columns are ensured: a
// store from before `audience` existed gets the column first.
constexpr const char* kFacetIndexes = R"sql(
CREATE INDEX IF NOT EXISTS prompts_facet_category ON prompts(origin, category);
CREATE INDEX IF NOT EXISTS prompts_facet_audience ON prompts(origin, audience);
CREATE INDEX IF NOT EXISTS prompts_facet_media_type ON prompts(origin, media_type);
CREATE INDEX IF NOT EXISTS prompts_facet_workflow_stage ON prompts(origin, workflow_stage);
CREATE INDEX IF NOT EXISTS prompts_facet_industry ON prompts(origin, industry);
CREATE INDEX IF NOT EXISTS prompts_facet_skill_level ON prompts(origin, skill_level);
)sql";

// With external content the index holds no copy of the text, so a 'delete' entry must be handed
// the old values exactly as they were indexed; other values would leave wrong terms behind. The
// new index starts empty, and `ensure_search_index` fills it. The update trigger is dropped here
// but made again by `kUpdateTrigger`, which has to run afterwards.
constexpr const char* kSearchIndex = R"sql(
DROP TRIGGER IF EXISTS prompts_ai;
DROP TRIGGER IF EXISTS prompts_ad;
DROP TRIGGER IF EXISTS prompts_au;
DROP TABLE IF EXISTS prompts_fts;
CREATE VIRTUAL TABLE prompts_fts USING fts5(title, summary, body, tags, category, overview,
  content='prompts', content_rowid='id', tokenize='unicode61');
CREATE TRIGGER prompts_ai AFTER INSERT ON prompts BEGIN
  INSERT INTO prompts_fts(rowid, title, summary, body, tags, category, overview)
  VALUES (new.id, new.title, new.summary, new.body, new.tags, new.category, new.overview);
END;
CREATE TRIGGER prompts_ad AFTER DELETE ON prompts BEGIN
  INSERT INTO prompts_fts(prompts_fts, rowid, title, summary, body, tags, category, overview)
  VALUES ('delete', old.id, old.title, old.summary, old.body, old.tags, old.category, old.overview);
END;
)sql";

// The index follows only the columns it searches: a use count or a favourite changes no row of it. A store whose
// update trigger rewrote the row on every change of a prompt gets this one alone.
constexpr const char* kUpdateTrigger = R"sql(
DROP TRIGGER IF EXISTS prompts_au;
CREATE TRIGGER prompts_au AFTER UPDATE OF title, summary, body, tags, category, overview ON prompts BEGIN
  INSERT INTO prompts_fts(prompts_fts, rowid, title, summary, body, tags, category, overview)
  VALUES ('delete', old.id, old.title, old.summary, old.body, old.tags, old.category, old.overview);
  INSERT INTO prompts_fts(rowid, title, summary, body, tags, category, overview)
  VALUES (new.id, new.title, new.summary, new.body, new.tags, new.category, new.overview);
END;
)sql";

// WideUpdateTrigger means the index content is right and only the trigger needs replacing; Stale
// means the index or its update trigger is absent or the index lacks a column, so everything is
// rebuilt.
enum class IndexState { Current, WideUpdateTrigger, Stale };

// Judges by the CREATE text SQLite keeps in `sqlite_master`, so no separate schema number has to
// be kept in step.
IndexState index_state(sqlite3* db) {
  Statement index(db, "SELECT sql FROM sqlite_master WHERE name = 'prompts_fts'");
  // The `overview` column serves as the mark of the current column set: an index declared without
  // it counts as stale.
  if (!index.step() || index.text(0).find("overview") == std::string::npos) return IndexState::Stale;
  Statement trigger(db, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = 'prompts_au'");
  if (!trigger.step()) return IndexState::Stale;
  return trigger.text(0).find("UPDATE OF") == std::string::npos ? IndexState::WideUpdateTrigger
                                                                   : IndexState::Current;
}

std::string trimmed(std::string_view text) { return std::string(utf8::trim_white_space(text)); }
bool blank(std::string_view text) { return utf8::trim_white_space(text).empty(); }

// The examples as stored: each picture's name trimmed, as the main picture's is, so that the prune knows the file.
std::string examples_stored(std::vector<PromptExample> examples) {
  for (PromptExample& example : examples) example.image = trimmed(example.image);
  return to_json(examples);
}

// A blank type becomes "Text", the same as the column's default: "  " gives "Text", " Image "
// gives "Image".
std::string media_type_or_text(std::string_view media_type) {
  std::string m = trimmed(media_type);
  return m.empty() ? "Text" : m;
}

std::string column_text(sqlite3_stmt* row, int column, const char* name) {
  // The type is checked before the value is read, because SQLite would otherwise convert a number
  // to text and return a null pointer for NULL.
  if (sqlite3_column_type(row, column) != SQLITE_TEXT)
    throw vx::Failure(std::string("prompt row: column ") + name + " is not text");
  // The text is fetched before its byte count, so the count belongs to the UTF-8 form; using the
  // count also keeps any zero byte inside the text.
  const auto* p = sqlite3_column_text(row, column);
  return std::string(reinterpret_cast<const char*>(p), size_t(sqlite3_column_bytes(row, column)));
}

std::int64_t column_integer(sqlite3_stmt* row, int column, const char* name) {
  // Without this check SQLite would quietly turn NULL or non-numeric text into 0, and a damaged
  // row would pass as a real one.
  if (sqlite3_column_type(row, column) != SQLITE_INTEGER)
    throw vx::Failure(std::string("prompt row: column ") + name + " is not an integer");
  return sqlite3_column_int64(row, column);
}

// A list that cannot be read costs the prompt that list and not the whole row. Only vx::Failure is
// absorbed; other exceptions pass through.
template <typename T, typename Read>
std::vector<T> list_or_empty(const std::string& text, Read read) {
  try {
    return read(text);
  } catch (const vx::Failure&) {
    return {};
  }
}

// The first personal copy of a catalogue entry: sources compared trimmed, the legacy name read as "catalogue".
constexpr const char* kCopyLookup =
    "SELECT id FROM prompts WHERE origin = ?1 AND (CASE TRIM(source) WHEN 'ravelport' THEN 'catalogue' ELSE "
    "TRIM(source) END) = ?2 AND source_id = ?3 LIMIT 1";

// Turns an absent row into the sentence for the person. Callers that write afterwards call it
// inside their transaction, so the row cannot vanish between the check and the write.
Prompt require(sqlite3* db, std::int64_t id) {
  auto prompt = get(db, id);
  if (!prompt) throw vx::Failure(kGone);
  return *prompt;
}

}  // namespace

// Must agree with the CASE in `kCopyLookup`, which maps the stored side of the same comparison: "
// ravelport " becomes "catalogue" on both sides, while other names are only trimmed.
std::string mapped_source(std::string_view source) {
  std::string s = trimmed(source);
  return s == "ravelport" ? "catalogue" : s;
}

std::optional<std::int64_t> find_copy(sqlite3* db, std::string_view source, std::int64_t source_id) {
  Statement s(db, kCopyLookup);
  // Only "saved" rows count as copies. A row made by `duplicate` keeps the source and its id but
  // has origin "user", so it is never taken for the entry's copy.
  s.bind(1, "saved").bind(2, mapped_source(source)).bind(3, source_id);
  if (!s.step()) return std::nullopt;
  return s.integer(0);
}

// ---- Opening ----

Connection open_prompts_db() { return open_prompts_db(data_folder::data_dir()); }

Connection open_prompts_db(const std::filesystem::path& folder) {
  const crypt_vfs::Bookkeeping opening;  // the schema and the starter set are no change of the call's
  // The rename comes before the open, so the connection is made to the file that holds the
  // person's prompts.
  data_folder_privacy::migrate_renamed_file(folder, kLegacyFileName, kFileName);
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  Connection db = data_lock::open(folder / kFileName);
  init_schema(db.get());
  // Only the seeding is guarded: a schema failure still reaches the caller, since the store cannot
  // be used without it. Reading the starter list sits inside the guard because it can fail too.
  try {
    const auto& starters = starter_prompts();
    int seeded = seed_offered(db.get(), starters);
    if (seeded > 0) vx::log("prompts", "starter set seeded: {} prompts", seeded);
  } catch (const vx::Failure& f) {
    vx::log("prompts", "starter set not seeded: {}", f.what());
  }
  return db;
}

// Safe to repeat on each open, as every step first looks at what exists. The search index can
// precede the added columns because it uses none of them; the facet indexes must follow, since one
// covers `audience`.
void init_schema(sqlite3* db) {
  sql::exec(db, kSchema, "prompt store schema");
  ensure_search_index(db);
  ensure_column(db, "image", "TEXT NOT NULL DEFAULT ''");
  ensure_column(db, "audience", "TEXT NOT NULL DEFAULT ''");
  ensure_column(db, "examples", "TEXT NOT NULL DEFAULT '[]'");
  ensure_column(db, "sort", "INTEGER NOT NULL DEFAULT 0");
  sql::exec(db, kFacetIndexes, "prompt store schema");
}

void ensure_search_index(sqlite3* db) {
  // This first look takes no write lock, so opening an up-to-date store does not wait for a writer
  // here.
  const IndexState seen = index_state(db);
  if (seen == IndexState::Current) return;
  try {
    Transaction transaction(db);
    // Another connection may have rebuilt it while this one waited for the lock.
    const IndexState now = index_state(db);
    if (now == IndexState::Current) {
      transaction.rollback();
      return;
    }
    if (now == IndexState::Stale) sql::exec(db, kSearchIndex, "prompt search index");
    sql::exec(db, kUpdateTrigger, "prompt search index");
    // The rebuild reads every row of `prompts` into the empty index; without it, existing prompts
    // could not be found. It shares the transaction with the drop, so other connections never see
    // a half-filled index. A store that only had the wide trigger already has correct entries and
    // skips this.
    if (now == IndexState::Stale)
      sql::exec(db, "INSERT INTO prompts_fts(prompts_fts) VALUES('rebuild')", "prompt search index");
    transaction.commit();
  } catch (const vx::Failure& refused) {
    // The wide trigger still keeps the index whole, so a store that cannot be written now (a folder that can only
    // be read, a full disk) is read as it is; a stale index cannot be searched.
    if (seen == IndexState::Stale) throw;
    vx::log("prompts", "the search index keeps its older update trigger for now: {}", refused.what());
  }
}

void ensure_column(sqlite3* db, const std::string& name, const std::string& declaration) {
  {
    // The inner block finishes this statement before the ALTER below changes the table it
    // describes. Field 1 of each `table_info` row is the column's name.
    Statement s(db, "PRAGMA table_info(prompts)");
    while (s.step()) {
      if (sqlite3_column_type(s.raw(), 1) != SQLITE_TEXT) continue;
      if (s.text(1) == name) return;
    }
  }
  // Names and declarations cannot be bound as parameters, so both are joined into the SQL and must
  // be fixed text from the code, as in `init_schema`. SQLite accepts a NOT NULL column here only
  // with a non-null default, which existing rows then show.
  sql::exec(db, ("ALTER TABLE prompts ADD COLUMN " + name + " " + declaration).c_str(),
            "prompt store column " + name);
}

// ---- Rows ----

Prompt row_to_prompt(sqlite3_stmt* row) {
  Prompt p;
  // `c` is the position of the next column, and both readers below advance it. The assignments
  // must therefore stay in the order of `PROMPT_COLUMNS`; the names passed in serve only the error
  // text.
  int c = 0;
  auto text = [&](const char* name) { return column_text(row, c++, name); };
  auto integer = [&](const char* name) { return column_integer(row, c++, name); };
  auto variables = [](const std::string& t) { return variables_from_text(t); };
  auto examples = [](const std::string& t) { return examples_from_text(t); };
  p.id = integer("id");
  p.origin = text("origin");
  p.title = text("title");
  p.summary = text("summary");
  p.body = text("body");
  p.variables = list_or_empty<Variable>(text("variables"), variables);
  p.overview = text("overview");
  p.media_type = text("media_type");
  p.category = text("category");
  p.workflow_stage = text("workflow_stage");
  p.industry = text("industry");
  p.techniques = json_vec(text("techniques"));
  p.works_with = json_vec(text("works_with"));
  p.tags = json_vec(text("tags"));
  p.skill_level = text("skill_level");
  p.estimated_time = text("estimated_time");
  p.access_level = text("access_level");
  p.source = text("source");
  if (sqlite3_column_type(row, c) == SQLITE_NULL) {
    // A NULL still takes up its position: without this step `slug` would be read from the
    // `source_id` column and every later field would be one off.
    ++c;
  } else {
    p.source_id = integer("source_id");
  }
  p.slug = text("slug");
  p.source_url = text("source_url");
  p.source_modified_at = text("source_modified_at");
  p.favourite = integer("favourite") != 0;
  p.use_count = integer("use_count");
  if (sqlite3_column_type(row, c) == SQLITE_NULL) {
    ++c;
  } else {
    p.last_used_at = text("last_used_at");
  }
  p.created_at = text("created_at");
  p.updated_at = text("updated_at");
  p.image = text("image");
  p.audience = text("audience");
  p.examples = list_or_empty<PromptExample>(text("examples"), examples);
  p.sort = integer("sort");
  // Derived on each read and not stored, so a catalogue row unlocks as soon as its body has text.
  // Personal rows are never locked.
  p.locked = p.origin == "library" && blank(p.body);
  return p;
}

// Carries over content and source but leaves `id`, `sort`, the favourite mark, the use count and
// the dates behind, so a copy inserted from it starts as a fresh prompt.
PromptInput input_from(const Prompt& p) {
  PromptInput in;
  in.title = p.title;
  in.summary = p.summary;
  in.body = p.body;
  in.variables = p.variables;
  in.overview = p.overview;
  in.media_type = p.media_type;
  in.category = p.category;
  in.workflow_stage = p.workflow_stage;
  in.industry = p.industry;
  in.techniques = p.techniques;
  in.works_with = p.works_with;
  in.tags = p.tags;
  in.skill_level = p.skill_level;
  in.estimated_time = p.estimated_time;
  in.access_level = p.access_level;
  in.source = p.source;
  in.source_id = p.source_id;
  in.slug = p.slug;
  in.source_url = p.source_url;
  in.source_modified_at = p.source_modified_at;
  in.image = p.image;
  in.audience = p.audience;
  in.examples = p.examples;
  return in;
}

std::optional<Prompt> get(sqlite3* db, std::int64_t id) {
  Statement s(db, std::string("SELECT ") + PROMPT_COLUMNS + " FROM prompts WHERE id = ?1");
  s.bind(1, id);
  if (!s.step()) return std::nullopt;
  return row_to_prompt(s.raw());
}

std::int64_t insert(sqlite3* db, const std::string& origin, const PromptInput& in,
                    const std::vector<Variable>& variables) {
  // Checks nothing itself: callers refuse or skip blank titles first. The variables to store come
  // from the separate argument, and `in.variables` is ignored. The favourite mark, use count and
  // last use take the table's defaults.
  Statement s(db, std::string("INSERT INTO prompts (origin, title, summary, body, variables, overview, media_type, "
                              "category, workflow_stage, industry, techniques, works_with, tags, skill_level, "
                              "estimated_time, access_level, source, source_id, slug, source_url, "
                              "source_modified_at, image, audience, examples, sort, created_at, updated_at) "
                              "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, "
                              "?18, ?19, ?20, ?21, ?22, ?23, ?24, ?25, ") +
                      NOW_SQL + ", " + NOW_SQL + ")");
  // Short texts are trimmed, but the body is bound as given, because its leading and trailing
  // white space is part of what gets inserted.
  s.bind(1, origin)
      .bind(2, trimmed(in.title))
      .bind(3, trimmed(in.summary))
      .bind(4, in.body)
      .bind(5, to_json(variables))
      .bind(6, trimmed(in.overview))
      .bind(7, media_type_or_text(in.media_type))
      .bind(8, trimmed(in.category))
      .bind(9, trimmed(in.workflow_stage))
      .bind(10, trimmed(in.industry))
      .bind(11, to_json(in.techniques))
      .bind(12, to_json(in.works_with))
      .bind(13, to_json(in.tags))
      .bind(14, trimmed(in.skill_level))
      .bind(15, trimmed(in.estimated_time))
      .bind(16, trimmed(in.access_level))
      .bind(17, trimmed(in.source))
      .bind(18, in.source_id)
      .bind(19, trimmed(in.slug))
      .bind(20, trimmed(in.source_url))
      .bind(21, trimmed(in.source_modified_at))
      .bind(22, trimmed(in.image))
      .bind(23, trimmed(in.audience))
      .bind(24, examples_stored(in.examples))
      .bind(25, in.sort);
  s.run();
  // The insert trigger also writes to the index, but SQLite restores this value when a trigger
  // ends, so it is the prompt's id.
  return sqlite3_last_insert_rowid(db);
}

std::int64_t save(sqlite3* db, const PromptInput& in) {
  if (blank(in.title)) throw vx::Failure("A prompt needs a title.");
  if (blank(in.body)) throw vx::Failure("A prompt needs some text to insert.");
  if (!in.id) return insert(db, "user", in, derive_variables(in.body, in.variables.value_or(std::vector<Variable>{})));

  // The read and the write share one transaction, so a row deleted in between is reported, not "saved".
  Transaction transaction(db);
  Prompt stored = require(db, *in.id);
  if (stored.origin == "library")
    throw vx::Failure("Library prompts are read-only. Save it to your personal list first, then edit the copy.");
  // Absent variables mean "not sent", so the stored ones are offered and their labels and
  // descriptions can be kept; an empty list that was sent is taken as the person's choice.
  auto variables = derive_variables(in.body, in.variables ? *in.variables : stored.variables);
  // Origin, source fields, access level and sort are left out, so an edited "saved" copy still
  // matches its catalogue entry in `find_copy`. Every field listed is overwritten, even by an
  // empty value, so callers must send the full record.
  Statement s(db, std::string("UPDATE prompts SET title = ?1, summary = ?2, body = ?3, variables = ?4, overview = ?5, "
                              "media_type = ?6, category = ?7, workflow_stage = ?8, industry = ?9, techniques = "
                              "?10, works_with = ?11, tags = ?12, skill_level = ?13, estimated_time = ?14, image = "
                              "?15, audience = ?16, examples = ?17, updated_at = ") +
                      NOW_SQL + " WHERE id = ?18");
  s.bind(1, trimmed(in.title))
      .bind(2, trimmed(in.summary))
      .bind(3, in.body)
      .bind(4, to_json(variables))
      .bind(5, trimmed(in.overview))
      .bind(6, media_type_or_text(in.media_type))
      .bind(7, trimmed(in.category))
      .bind(8, trimmed(in.workflow_stage))
      .bind(9, trimmed(in.industry))
      .bind(10, to_json(in.techniques))
      .bind(11, to_json(in.works_with))
      .bind(12, to_json(in.tags))
      .bind(13, trimmed(in.skill_level))
      .bind(14, trimmed(in.estimated_time))
      .bind(15, trimmed(in.image))
      .bind(16, trimmed(in.audience))
      .bind(17, examples_stored(in.examples))
      .bind(18, *in.id);
  s.run();
  transaction.commit();
  return *in.id;
}

void delete_prompt(sqlite3* db, std::int64_t id) {
  Transaction transaction(db);
  Prompt stored = require(db, id);
  if (stored.origin == "library")
    throw vx::Failure("Library prompts cannot be deleted; they are replaced when the library refreshes.");
  Statement(db, "DELETE FROM prompts WHERE id = ?1").bind(1, id).run();
  transaction.commit();
}

std::int64_t duplicate(sqlite3* db, std::int64_t id) {
  Transaction transaction(db);
  Prompt stored = require(db, id);
  // A locked row has no text, and a personal copy of it would be a prompt with nothing to insert.
  if (stored.locked) throw vx::Failure(kLocked);
  PromptInput in = input_from(stored);
  in.title = stored.title + " (copy)";
  // The copy is the person's own whatever the origin of the row it came from. Its variables are
  // taken as stored and not derived again.
  std::int64_t copy = insert(db, "user", in, stored.variables);
  transaction.commit();
  return copy;
}

void mark_used(sqlite3* db, std::int64_t id) {
  // The addition happens inside the statement, so two connections counting at once lose no use.
  // `updated_at` stays as it was, and an id that no longer exists changes nothing and raises no
  // error.
  Statement(db, std::string("UPDATE prompts SET use_count = use_count + 1, last_used_at = ") + NOW_SQL +
                    " WHERE id = ?1")
      .bind(1, id)
      .run();
}

void set_favourite(sqlite3* db, std::int64_t id, bool on) {
  // Catalogue rows can be marked too, but the mark goes with the row when `replace_library`
  // deletes it. Unlike a use, this moves `updated_at`.
  Statement(db, std::string("UPDATE prompts SET favourite = ?2, updated_at = ") + NOW_SQL + " WHERE id = ?1")
      .bind(1, id)
      .bind(2, on ? 1 : 0)
      .run();
}

std::string body_for_use(sqlite3* db, std::int64_t id) {
  Prompt prompt = require(db, id);
  if (prompt.locked) throw vx::Failure(kLocked);
  return prompt.body;
}

void count_use(sqlite3* db, std::int64_t id) {
  // The prompt was the person's to use whatever the folder's state: a count that cannot be written (a folder that
  // can only be read, a full disk, a store held) is left as it was.
  try {
    mark_used(db, id);
  } catch (const vx::Failure& refused) {
    vx::log("prompts", "prompt {} was used, but its use could not be counted: {}", id, refused.what());
  }
}

std::optional<std::string> read_meta(sqlite3* db, const std::string& key) {
  Statement s(db, "SELECT value FROM meta WHERE key = ?1");
  s.bind(1, key);
  // No row and an empty value are different answers: only an absent key gives nothing.
  if (!s.step()) return std::nullopt;
  return s.text(0);
}

void write_meta(sqlite3* db, const std::string& key, const std::string& value) {
  Statement(db, "INSERT OR REPLACE INTO meta (key, value) VALUES (?1, ?2)").bind(1, key).bind(2, value).run();
}

std::set<std::string> referenced_images(sqlite3* db) {
  // Covers rows of every origin, and the set merges repeats: a picture shared by two prompts stays
  // listed until neither names it.
  std::set<std::string> names;
  Statement s(db, "SELECT image, examples FROM prompts");
  while (s.step()) {
    // Read trimmed too: a row stored before names were trimmed still holds its pictures.
    std::string image = trimmed(s.text(0));
    if (!image.empty()) names.insert(image);
    for (const auto& example :
         list_or_empty<PromptExample>(s.text(1), [](const std::string& t) { return examples_from_text(t); }))
      if (!blank(example.image)) names.insert(trimmed(example.image));
  }
  return names;
}

// ---- Catalogue rows ----

std::int64_t replace_library(sqlite3* db, const std::vector<PromptInput>& items) {
  // Delete, inserts and the import time commit together, so another connection sees either the old
  // catalogue or the whole new one. New rows get new ids; saved copies are untouched and still
  // match by source and source id.
  Transaction transaction(db);
  Statement(db, "DELETE FROM prompts WHERE origin = ?1").bind(1, "library").run();
  // The cursors go in the same commit as the rows, so neither outlives the catalogue it was stored
  // with.
  Statement(db, "DELETE FROM meta WHERE key IN (?1, ?2)")
      .bind(1, "library_list_cursor")
      .bind(2, "library_text_cursor")
      .run();
  std::int64_t count = 0;
  for (const auto& item : items) {
    // Entries without a title are neither stored nor counted: three items with one blank title
    // return 2.
    if (blank(item.title)) continue;
    PromptInput row = item;
    std::vector<Variable> variables;
    if (blank(item.body)) {
      // A body of white space alone is stored as empty with no variables, and the row then reads
      // back as locked.
      row.body.clear();
    } else {
      variables = derive_variables(item.body, item.variables.value_or(std::vector<Variable>{}));
    }
    insert(db, "library", row, variables);
    ++count;
  }
  // `NOW_SQL` is an SQL expression that has to be evaluated; `write_meta` would bind it as plain
  // text.
  sql::exec(db, (std::string("INSERT OR REPLACE INTO meta (key, value) VALUES ('library_imported_at', ") + NOW_SQL +
                 ")")
                    .c_str());
  transaction.commit();
  return count;
}

std::int64_t save_from_library(sqlite3* db, std::int64_t id) {
  // One transaction for the lookup and the insert, so two quick saves of one entry make one copy.
  Transaction transaction(db);
  Prompt row = require(db, id);
  // A personal row is already what the caller wants, so its own id is the answer. This return and
  // the next leave the transaction without a commit, as nothing was written.
  if (row.origin != "library") return row.id;
  if (row.source_id) {
    // Looked up before the lock check, so an entry whose copy exists gives that copy even when the
    // catalogue row has no text.
    if (auto copy = find_copy(db, row.source, *row.source_id)) return *copy;
  }
  if (row.locked) throw vx::Failure(kLocked);
  std::int64_t copy = insert(db, "saved", input_from(row), row.variables);
  transaction.commit();
  return copy;
}

std::optional<std::int64_t> saved_copy_of(sqlite3* db, std::int64_t id) {
  auto prompt = get(db, id);
  // An id that is gone and a prompt without a source id both mean "no copy" here, not a failure.
  if (!prompt || !prompt->source_id) return std::nullopt;
  return find_copy(db, prompt->source, *prompt->source_id);
}

}  // namespace prompts
