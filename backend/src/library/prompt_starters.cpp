// The starter prompts: offered once per store as the person's own copies ("saved"). The keys of every starter
// ever offered are kept in meta "starter_offered", so a starter the person deleted never comes back and one they
// had already saved from the catalogue is not copied twice.
#include <algorithm>
#include <mutex>

#include "common/failure.hpp"
#include "library/prompts.hpp"
#include "common/utf8.hpp"
#include "library/prompts_sql.hpp"

namespace prompts {

extern const char* const kStarterList;  // prompt_starters_data.cpp

namespace {

struct StarterList {
  std::vector<PromptInput> list;
  std::optional<std::string> failure;
};

const StarterList& parsed_starters() {
  static const StarterList starters = [] {
    StarterList s;
    try {
      s.list = inputs_from_text(kStarterList);
    } catch (const vx::Failure& f) {
      s.failure = std::string("starter prompts: ") + f.what();
    }
    return s;
  }();
  return starters;
}

std::string join_sorted(const std::set<std::string>& keys) {
  std::string out;
  for (const auto& k : keys) out += (out.empty() ? "" : "\n") + k;
  return out;
}

// A stored line in its canonical form: the source part trimmed and mapped, the rest unchanged.
std::string canonical_line(std::string line) {
  auto separator = line.find('\x1f');
  if (separator == std::string::npos) return line;
  return mapped_source(line.substr(0, separator)) + line.substr(separator);
}

bool blank(std::string_view text) { return utf8::trim_white_space(text).empty(); }

std::string quoted(const std::string& title) { return vx::json(title).dump(-1, ' ', false,
                                                                           vx::json::error_handler_t::replace); }

}  // namespace

const std::vector<PromptInput>& starter_prompts() {
  const auto& starters = parsed_starters();
  if (starters.failure) throw vx::Failure(*starters.failure);
  return starters.list;
}

std::string starter_key(std::string_view source, std::int64_t source_id) {
  return mapped_source(source) + '\x1f' + std::to_string(source_id);
}

std::set<std::string> read_offered(sqlite3* db) {
  std::set<std::string> keys;
  auto value = read_meta(db, "starter_offered");
  if (!value) return keys;
  std::size_t at = 0;
  while (at <= value->size()) {
    std::size_t end = value->find('\n', at);
    if (end == std::string::npos) end = value->size();
    std::string line = value->substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) keys.insert(canonical_line(std::move(line)));
    at = end + 1;
  }
  return keys;
}

int seed_offered(sqlite3* db, const std::vector<PromptInput>& starters) {
  if (starters.empty()) return 0;
  {
    // The common open: one meta read, no transaction.
    auto offered = read_offered(db);
    bool all = std::all_of(starters.begin(), starters.end(), [&](const PromptInput& s) {
      return s.source_id && offered.count(starter_key(s.source, *s.source_id));
    });
    if (all) return 0;
  }
  sql::Transaction transaction(db);
  auto offered = read_offered(db);  // another connection may have seeded meanwhile
  int inserted = 0;
  for (const auto& starter : starters) {
    if (blank(starter.title) || blank(starter.body))
      throw vx::Failure("starter prompt " + quoted(starter.title) + " has no title or body");
    if (!starter.source_id) throw vx::Failure("starter prompt " + quoted(starter.title) + " has no source reference");
    if (!offered.insert(starter_key(starter.source, *starter.source_id)).second) continue;
    if (find_copy(db, starter.source, *starter.source_id)) continue;
    insert(db, "saved", starter, derive_variables(starter.body, {}));
    ++inserted;
  }
  write_meta(db, "starter_offered", join_sorted(offered));
  transaction.commit();
  return inserted;
}

}  // namespace prompts
