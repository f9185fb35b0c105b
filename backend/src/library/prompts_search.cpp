// Search, pages and facets of the prompt store, and the placeholders of a prompt text. Statements are built
// from fixed fragments only: filter values and the search expression are bound parameters, and the only
// other things written into the text are the validated facet column and the two page numbers.
#include <algorithm>

#include "common/fts_words.hpp"
#include "common/utf8.hpp"
#include "library/prompts.hpp"
#include "library/prompts_sql.hpp"

namespace prompts {
namespace {

// A scope other than the two named ones yields a condition that is true for every row, so an
// unknown scope widens the result instead of failing. The WHERE clause thus has at least one
// condition to join to. The fragments name the alias p, which each statement using them must give
// the table.
const char* scope_condition(const std::string& scope) {
  if (scope == "library") return "p.origin = 'library'";
  if (scope == "personal") return "p.origin IN ('user', 'saved')";
  return "1 = 1";
}

constexpr const char* kLibraryOrder =
    "(p.source = 'voxmere') DESC, p.sort ASC, (p.image <> '') DESC, p.use_count DESC, p.title ASC, p.id ASC";
// A prompt without a last use counts as the empty text, which sorts after every date in descending
// order.
constexpr const char* kPersonalOrder =
    "p.favourite DESC, COALESCE(p.last_used_at, '') DESC, p.use_count DESC, p.updated_at DESC, p.id ASC";
// bm25 gives better matches lower numbers, so the order is ascending and use lifts a prompt by
// subtraction: 5 uses take off 0.5, and 20 or more take off 2.0 at most.
constexpr const char* kRankedOrder =
    "bm25(prompts_fts, 8.0, 4.0, 1.0, 3.0, 2.0, 1.5) - 0.1 * MIN(p.use_count, 20), p.updated_at DESC, p.id ASC";

bool is_placeholder_character(char32_t c) {
  return c == ' ' || c == '-' || c == '_' || (c != utf8::kReplacement && utf8::is_alphanumeric(c));
}

}  // namespace

std::optional<std::string> fts_expression(std::string_view text) { return fts_words::prefix_expression(text); }

// The count and the page are built from the same source, conditions and parameters, so the total
// covers every match and not just the rows of this page.
Page search_page(sqlite3* db, const Query& query) {
  const std::uint32_t limit = query.limit == 0 ? 50 : std::min<std::uint32_t>(query.limit, 500);
  std::vector<std::string> conditions{scope_condition(query.scope)};
  std::vector<std::string> parameters;
  // The value goes in first because its placeholder number is the size of the list after the push.
  // With only a category and an audience set they become ?1 and ?2, whichever filters were
  // skipped.
  auto add = [&](std::string value, const char* condition) {
    parameters.push_back(std::move(value));
    conditions.push_back(std::string(condition) + "?" + std::to_string(parameters.size()));
  };
  const std::pair<const std::string*, const char*> facets[] = {{&query.media_type, "p.media_type = "},
                                                               {&query.category, "p.category = "},
                                                               {&query.audience, "p.audience = "},
                                                               {&query.workflow_stage, "p.workflow_stage = "}};
  for (const auto& [value, condition] : facets) {
    std::string v(utf8::trim_white_space(*value));
    if (!v.empty()) add(v, condition);
  }
  std::string works_with(utf8::trim_white_space(query.works_with));
  // A percent sign would act as a wildcard in the LIKE below. A value made of nothing else ends up
  // empty and sets no filter.
  works_with.erase(std::remove(works_with.begin(), works_with.end(), '%'), works_with.end());
  if (!works_with.empty()) {
    // The value as one whole element of the JSON array, written as the column writes it; "_" and "\" of that
    // text are literal, not wildcards.
    std::string element = vx::json(works_with).dump(-1, ' ', false, vx::json::error_handler_t::replace);
    std::string escaped;
    for (char c : element) {
      if (c == '_' || c == '\\') escaped += '\\';
      escaped += c;
    }
    // The JSON quotes are part of the pattern: a_b becomes %"a\_b"%, which finds ["a_b"] but
    // neither ["a_bc"] nor ["axb"].
    add("%" + escaped + "%", "p.works_with LIKE ");
    // This extends the condition that add has just pushed, so nothing may be pushed in between.
    // LIKE has no escape character in SQLite unless one is named.
    conditions.back() += " ESCAPE '\\'";
  }
  if (query.favourites_only) conditions.push_back("p.favourite = 1");

  std::string where;
  for (const auto& c : conditions) where += (where.empty() ? "" : " AND ") + c;
  std::string source = "prompts p";
  std::string order = query.scope == "library" ? kLibraryOrder : kPersonalOrder;
  // Text that yields no expression is ignored, and the order of the scope stays. The expression is
  // the last parameter although MATCH comes first in the WHERE clause; the numbered placeholder
  // makes that work.
  if (auto expression = fts_expression(query.text)) {
    parameters.push_back(*expression);
    // The index drives the join: left to itself the planner may walk the origin index and run the match once
    // per row, which costs seconds on a large catalogue.
    source = "prompts_fts f CROSS JOIN prompts p ON f.rowid = p.id";
    where = "prompts_fts MATCH ?" + std::to_string(parameters.size()) + " AND " + where;
    order = kRankedOrder;
  }
  auto bind_all = [&](sql::Statement& s) {
    // SQLite numbers parameters from 1.
    for (size_t i = 0; i < parameters.size(); ++i) s.bind(int(i + 1), parameters[i]);
  };

  Page page;
  sql::Statement count(db, "SELECT COUNT(*) FROM " + source + " WHERE " + where);
  bind_all(count);
  if (count.step()) page.total = count.integer(0);
  sql::Statement rows(db, "SELECT " + prefixed_columns() + " FROM " + source + " WHERE " + where + " ORDER BY " +
                              order + " LIMIT " + std::to_string(limit) + " OFFSET " +
                              std::to_string(query.offset));
  bind_all(rows);
  while (rows.step()) page.rows.push_back(row_to_prompt(rows.raw()));
  return page;
}

std::vector<std::string> facet_values(sqlite3* db, const std::string& column, const std::string& scope) {
  static const char* const kFacets[] = {"category", "audience", "industry", "media_type", "skill_level",
                                        "workflow_stage"};
  // A column name cannot be a bound parameter, so this check must come before the name is written
  // into the statement.
  if (std::find(std::begin(kFacets), std::end(kFacets), column) == std::end(kFacets))
    throw vx::Failure("Unknown facet.");
  // The comparison with the empty text also leaves out NULL, for which it is not true.
  sql::Statement s(db, "SELECT DISTINCT " + column + " FROM prompts p WHERE " + scope_condition(scope) + " AND " +
                           column + " <> '' ORDER BY " + column);
  std::vector<std::string> values;
  while (s.step()) values.push_back(s.text(0));
  return values;
}

// Gives each distinct token once, in order of first appearance, with its brackets and without
// outer blanks: "[ Name ] and [Name]" gives just "[Name]".
std::vector<std::string> placeholders(std::string_view text) {
  std::vector<std::string> tokens;
  std::size_t at = 0;
  while (at < text.size()) {
    if (text[at] != '[' || at + 1 >= text.size()) {
      utf8::decode(text, at);
      continue;
    }
    // Stopping at the nearest bracket or line break keeps a token on one line and finds the inner
    // one of an unclosed pair: "[a [b]" gives "[b]".
    std::size_t close = text.find_first_of("\n\r[]", at + 1);
    if (close == std::string_view::npos || text[close] != ']') {
      ++at;  // a "[" found is examined in its turn
      continue;
    }
    std::string_view inside = text.substr(at + 1, close - at - 1);
    std::size_t characters = 0;
    bool fits = true, letter = false;
    for (std::size_t k = 0; k < inside.size() && fits;) {
      char32_t c = utf8::decode(inside, k);
      ++characters;
      // The limit counts characters, not bytes, and includes blanks that are trimmed later.
      fits = is_placeholder_character(c) && characters <= 40;
      letter = letter || (c != utf8::kReplacement && utf8::is_alphabetic(c));
    }
    // At least one letter is required, so "[1]" and "[ ]" are not placeholders.
    if (fits && characters >= 1 && letter) {
      std::string token = "[" + std::string(utf8::trim_white_space(inside)) + "]";
      if (std::find(tokens.begin(), tokens.end(), token) == tokens.end()) tokens.push_back(std::move(token));
    }
    at = close + 1;
  }
  return tokens;
}

// Turns "[target_audience]" into "Target Audience". Only the first character of each word changes,
// so "[SEO-goal]" becomes "SEO Goal".
std::string label_for(std::string_view token) {
  std::size_t begin = 0, end = token.size();
  while (begin < end && (token[begin] == '[' || token[begin] == ']')) ++begin;
  while (end > begin && (token[end - 1] == '[' || token[end - 1] == ']')) --end;
  std::string_view inner = token.substr(begin, end - begin);
  std::string label;
  std::size_t at = 0;
  while (at < inner.size()) {
    std::size_t stop = inner.find_first_of(" -_", at);
    if (stop == std::string_view::npos) stop = inner.size();
    std::string_view piece = inner.substr(at, stop - at);
    at = stop + 1;
    // Neighbouring separators leave an empty piece between them; skipping it avoids double blanks
    // in the label.
    if (piece.empty()) continue;
    if (!label.empty()) label += ' ';
    std::size_t k = 0;
    // Decoding moves k past the whole first character, so a letter of several bytes is not cut
    // before the rest is appended.
    utf8::append_upper(label, utf8::decode(piece, k));
    label.append(piece.substr(k));
  }
  return label;
}

// The body decides which variables exist and in what order; the given ones only supply details.
// For "[b] [a]" with a and c given, b is made new, a is kept as given and c is dropped.
std::vector<Variable> derive_variables(std::string_view body, const std::vector<Variable>& given) {
  std::vector<Variable> out;
  for (const auto& token : placeholders(body)) {
    auto known = std::find_if(given.begin(), given.end(), [&](const Variable& v) { return v.token == token; });
    if (known != given.end()) {
      out.push_back(*known);
    } else {
      out.push_back({token, label_for(token), "", ""});
    }
  }
  return out;
}

}  // namespace prompts
