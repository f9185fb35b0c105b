#pragma once
// The prompt store "voxmere-prompts.sqlite": the person's prompts, their saved copies of catalogue prompts (the
// starter prompts among them) and the downloaded catalogue, one table with an external-content full-text index,
// a key/value table for the store's own state and the map of fetched catalogue pictures.
//
// The store keeps nothing in memory: every caller opens its own connection with `open_prompts_db`, which brings
// the schema and the index up to date and offers the starter prompts, and drops it when done. Writes of more
// than one statement run inside one BEGIN IMMEDIATE, so a row that another connection changes in between is
// seen, never overwritten blindly. Failures are texts thrown as vx::Failure: sentences for the person, the
// codes "library-locked" and "unknown facet", or the database error's sentence (sql::error_text).
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "common/json.hpp"
#include "protection/data_lock.hpp"

namespace prompts {

inline constexpr const char* kFileName = "voxmere-prompts.sqlite";
inline constexpr const char* kLegacyFileName = "qib-prompts.sqlite";

inline constexpr const char* kGone = "That prompt no longer exists.";
inline constexpr const char* kLocked = "library-locked";
inline constexpr const char* kNotArrived = "library-not-arrived";

// ---- Records ----

struct Variable {
  std::string token;  // the placeholder as written, brackets included
  std::string label, description, example;
  bool operator==(const Variable&) const = default;
};

struct PromptExample {
  std::string image, caption, kind;
  bool operator==(const PromptExample&) const = default;
};

struct Prompt {
  std::int64_t id = 0;
  std::string origin, title, summary, body;
  std::vector<Variable> variables;
  std::string overview, media_type, category, workflow_stage, industry;
  std::vector<std::string> techniques, works_with, tags;
  std::string skill_level, estimated_time, access_level;
  std::int64_t sort = 0;
  std::string source;
  std::optional<std::int64_t> source_id;
  std::string slug, source_url, source_modified_at;
  bool favourite = false;
  std::int64_t use_count = 0;
  std::optional<std::string> last_used_at;
  std::string created_at, updated_at, image, audience;
  std::vector<PromptExample> examples;
  bool locked = false;
  bool operator==(const Prompt&) const = default;
};

// The editable fields, as the editor, the starter list and the catalogue's list pages send them.
struct PromptInput {
  std::optional<std::int64_t> id;
  std::string title, summary, body;
  std::optional<std::vector<Variable>> variables;  // none: derive from the body
  std::string overview, media_type, category, workflow_stage, industry;
  std::vector<std::string> techniques, works_with, tags;
  std::string skill_level, estimated_time, access_level;
  std::int64_t sort = 0;
  std::string source;
  std::optional<std::int64_t> source_id;
  std::string slug, source_url, source_modified_at, image, audience;
  std::vector<PromptExample> examples;
  bool operator==(const PromptInput&) const = default;
};

struct Query {
  std::string scope, text, media_type, category, audience, workflow_stage, works_with;
  bool favourites_only = false;
  std::uint32_t limit = 0, offset = 0;
};

struct Page {
  std::vector<Prompt> rows;
  std::int64_t total = 0;
};

// ---- JSON forms ----
// Readers take a parsed value (an object by key or an array by position) or JSON text; text is read through a
// SAX pass that refuses a key given twice in one object, which a parsed value can no longer show. A mismatch
// throws vx::Failure with the reader's detail ("missing field `token`", "duplicate field `title`", ...).

Variable variable_from(const vx::json& value);
PromptExample example_from(const vx::json& value);
Prompt prompt_from(const vx::json& value);
PromptInput input_from_value(const vx::json& value);
Query query_from(const vx::json& value);

// JSON text through the one strict parse (json_read::parse_strict), its mismatch as vx::Failure like the readers
// here.
vx::json parse_strict(std::string_view text);
std::vector<Variable> variables_from_text(std::string_view text);
std::vector<PromptExample> examples_from_text(std::string_view text);
Prompt prompt_from_text(std::string_view text);
std::vector<PromptInput> inputs_from_text(std::string_view text);
std::vector<PromptInput> inputs_from_value(const vx::json& value);

// The mismatch text of a reader, or nothing when the value reads (the command table's record checks).
std::optional<std::string> check_input(const vx::json& value);
std::optional<std::string> check_query(const vx::json& value);

// Writers: the 32 keys of a prompt in their order; compact text.
vx::ordered_json to_value(const Prompt& prompt);
vx::ordered_json to_value(const Variable& variable);
vx::ordered_json to_value(const PromptExample& example);
std::string prompt_to_text(const Prompt& prompt);
vx::json page_to_value(const Page& page);
vx::json prompts_to_value(const std::vector<Prompt>& rows);
// The compact JSON array of a list, or "[]" when it cannot be written.
std::string to_json(const std::vector<std::string>& list);
std::string to_json(const std::vector<Variable>& list);
std::string to_json(const std::vector<PromptExample>& list);
std::string to_json(const std::vector<std::int64_t>& list);
// The strings of a JSON array of strings; anything else gives an empty list.
std::vector<std::string> json_vec(std::string_view text);

// ---- The store ----

using Connection = data_lock::Connection;

// Opens the store in the data folder (moving a file left under the legacy name first), brings the schema up to
// date and offers the starter prompts (a failure to seed is logged, never returned).
Connection open_prompts_db();
Connection open_prompts_db(const std::filesystem::path& folder);

void init_schema(sqlite3* db);
void ensure_search_index(sqlite3* db);
void ensure_column(sqlite3* db, const std::string& name, const std::string& declaration);

// "id, origin, ..., sort": every column of `prompts` in table order, as `row_to_prompt` reads them.
extern const char* const PROMPT_COLUMNS;
// The same with every column prefixed "p.".
const std::string& prefixed_columns();
Prompt row_to_prompt(sqlite3_stmt* row);
PromptInput input_from(const Prompt& prompt);

std::optional<Prompt> get(sqlite3* db, std::int64_t id);
std::int64_t insert(sqlite3* db, const std::string& origin, const PromptInput& input,
                    const std::vector<Variable>& variables);
std::int64_t save(sqlite3* db, const PromptInput& input);
void delete_prompt(sqlite3* db, std::int64_t id);
std::int64_t duplicate(sqlite3* db, std::int64_t id);
void mark_used(sqlite3* db, std::int64_t id);
void set_favourite(sqlite3* db, std::int64_t id, bool on);
// The body of a prompt about to be used, read and nothing written; "library-locked" for a catalogue row without
// its text.
std::string body_for_use(sqlite3* db, std::int64_t id);
// Counts a use once the prompt was given, where the count can be written: it is kept when it can be, and a use
// that could not be counted still stands.
void count_use(sqlite3* db, std::int64_t id);

std::optional<std::string> read_meta(sqlite3* db, const std::string& key);
void write_meta(sqlite3* db, const std::string& key, const std::string& value);
std::set<std::string> referenced_images(sqlite3* db);

// Catalogue rows: replaced wholesale, and copied into the person's own prompts at most once per entry.
std::int64_t replace_library(sqlite3* db, const std::vector<PromptInput>& items);
std::int64_t save_from_library(sqlite3* db, std::int64_t id);
std::optional<std::int64_t> saved_copy_of(sqlite3* db, std::int64_t id);
// A source as copies are matched to their entry: trimmed, the legacy "ravelport" read as "catalogue".
std::string mapped_source(std::string_view source);
// The first personal copy ("saved") of the catalogue entry (source, source_id).
std::optional<std::int64_t> find_copy(sqlite3* db, std::string_view source, std::int64_t source_id);

// ---- Placeholders and variables ----

std::vector<std::string> placeholders(std::string_view text);
std::string label_for(std::string_view token);
std::vector<Variable> derive_variables(std::string_view body, const std::vector<Variable>& given);

// ---- Search ----

Page search_page(sqlite3* db, const Query& query);
std::optional<std::string> fts_expression(std::string_view text);
std::vector<std::string> facet_values(sqlite3* db, const std::string& column, const std::string& scope);

// ---- Starter prompts ----

// The built-in list, read once per process (the list or its failure is kept).
const std::vector<PromptInput>& starter_prompts();
// The starter key: the mapped source, U+001F, the source id.
std::string starter_key(std::string_view source, std::int64_t source_id);
std::set<std::string> read_offered(sqlite3* db);
int seed_offered(sqlite3* db, const std::vector<PromptInput>& starters);

}  // namespace prompts
