// Loose words naming an existing task. The person's words only ever meet the titles in memory: the queries are
// the fixed conditions below, so nothing said reaches the SQL text.
#include <algorithm>
#include <array>

#include "assistant/drafts/assistant_resolver.hpp"
#include "common/failure.hpp"
#include "common/utf8.hpp"
#include "tasks/tasks_days.hpp"

namespace assistant_resolver {

namespace {

// These lists are pasted between the brackets of "t.status IN (...)", so the single quotes are
// part of the SQL and have to stay.
constexpr const char* kOpen = "'todo','in_progress','waiting','someday'";
constexpr const char* kOpenOrDone = "'todo','in_progress','waiting','someday','done'";
// Higher ids come first, and the matching only sees the first 2000 rows. Later steps keep this
// order for ties, so the newer task wins among equals.
constexpr const char* kNewestFirst = "t.id DESC LIMIT 2000";
constexpr int kFullScore = 100, kPartScore = 50;
constexpr std::size_t kMostChoices = 4;

// Words too common to identify a task. A partial match needs a key word outside this list, and a
// title whose only key word is in it is not looked for in a message.
constexpr std::array<std::string_view, 26> kGenericWords = {
    "call",   "send",  "email", "mail",   "pay",    "buy",     "meet",   "check", "review",
    "write",  "finish", "do",   "make",   "book",   "fix",     "update", "prepare", "follow",
    "reply",  "get",   "go",    "start",  "plan",   "work",    "task",   "thing"};
// Words that point without naming. When resolve_target finds no other key word it skips the search
// and turns to the card's task.
constexpr std::array<std::string_view, 4> kPointingWords = {"that", "this", "one", "it"};

template <std::size_t N>
bool among(const std::array<std::string_view, N>& list, std::string_view word) {
  return std::find(list.begin(), list.end(), word) != list.end();
}

// substr shortens the count when the text is smaller than the start, so a short text compares
// unequal instead of throwing.
bool begins(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// A short word must be equal; a longer one may also begin the other.
bool meets(std::string_view key, std::string_view word) {
  // The test runs one way: key "bank" meets "banking", but "banking" does not meet "bank", and
  // "car" does not meet "cards". Sizes are in bytes.
  return key == word || (key.size() > 3 && begins(word, key));
}

bool meets_any(std::string_view key, const std::vector<std::string>& words) {
  return std::any_of(words.begin(), words.end(), [&](const std::string& w) { return meets(key, w); });
}

// Makes two word lists comparable with ==, whatever their order or repeats.
std::vector<std::string> sorted_set(std::vector<std::string> words) {
  std::sort(words.begin(), words.end());
  words.erase(std::unique(words.begin(), words.end()), words.end());
  return words;
}

// Nothing found, one task and several tasks become the three forms of TaskMatch. The list is cut
// from the end, so callers pass it with the best matches first.
TaskMatch outcome_of(std::vector<tasks::Task> list) {
  if (list.empty()) return std::monostate{};
  if (list.size() == 1) return std::move(list.front());
  if (list.size() > kMostChoices) list.resize(kMostChoices);
  return list;
}

// Found key words × 100 ÷ key words; a longer title word may also be the start of a key word.
int score_of(const std::vector<std::string>& keys, const std::vector<std::string>& title_words) {
  // An empty key list must stop here, because the result divides by its size.
  if (keys.empty() || title_words.empty()) return 0;
  std::size_t found = 0;
  for (const auto& key : keys) {
    const bool hit = std::any_of(title_words.begin(), title_words.end(), [&](const std::string& w) {
      if (key.size() <= 3) return w == key;
      // Key "dent" finds "dentist", and key "appointments" finds "appointment". The minimum of
      // four bytes for the title word keeps a word like "an" from matching "analysis".
      return w == key || begins(w, key) || (w.size() >= 4 && begins(key, w));
    });
    if (hit) ++found;
  }
  // Multiplying first keeps the integer division useful: 2 of 3 key words give 66, and 1 of 3
  // gives 33, which is below kPartScore.
  return static_cast<int>(found * kFullScore / keys.size());
}

}  // namespace

int title_score(std::string_view words, std::string_view title) {
  return score_of(assistant_tools::key_tokens(words), assistant_tools::tokens(title));
}

// Titles are compared without ASCII case and the first task seen keeps its place. A finished task
// gives that place to a later unfinished one of the same title, so an open task is not hidden
// behind its finished double.
std::vector<tasks::Task> one_per_title(std::vector<tasks::Task> list) {
  std::vector<tasks::Task> out;
  for (auto& task : list) {
    auto taken = std::find_if(out.begin(), out.end(), [&](const tasks::Task& t) { return utf8::equal_ascii_case(t.title, task.title); });
    if (taken == out.end()) out.push_back(std::move(task));
    else if (taken->status == "done" && task.status != "done") *taken = std::move(task);
  }
  return out;
}

// Scores each fetched title against the key words, drops the weak ones, then lets full matches
// shut out partial ones. Words without any key word score 0 everywhere, so the result is empty.
TaskMatch find_tasks_in(sqlite3* db, std::string_view words, bool with_reminders, bool with_done) {
  std::string condition = std::string("t.status IN (") + (with_done ? kOpenOrDone : kOpen) + ")";
  if (!with_reminders) condition += " AND t.kind <> 'reminder'";
  auto list = tasks::tasks_where(db, condition, kNewestFirst, {});
  // Without this, a task done before and open again under the same title would come back as two
  // matches and force a question.
  if (with_done) list = one_per_title(std::move(list));
  const auto keys = assistant_tools::key_tokens(words);
  struct Scored {
    tasks::Task task;
    int score;
  };
  std::vector<Scored> kept;
  for (auto& task : list) {
    const auto title_words = assistant_tools::tokens(task.title);
    const int score = score_of(keys, title_words);
    if (score < kPartScore) continue;
    if (score < kFullScore) {
      // Between 50 and 99, one key word that is not generic must be in the title. With the keys
      // "call" and "bank", the title "Call mom" scores 50 through "call" alone and is dropped.
      const bool telling = std::any_of(keys.begin(), keys.end(), [&](const std::string& key) {
        return !among(kGenericWords, key) && meets_any(key, title_words);
      });
      if (!telling) continue;
    }
    kept.push_back({std::move(task), score});
  }
  // Best score first, then the shorter title. The sort is stable, so full ties stay in the order
  // of the query.
  std::stable_sort(kept.begin(), kept.end(), [](const Scored& a, const Scored& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.task.title.size() < b.task.title.size();
  });
  std::vector<tasks::Task> exact, retained;
  for (auto& s : kept) (s.score == kFullScore ? exact : retained).push_back(s.task);
  if (!exact.empty()) {
    if (exact.size() == 1) return std::move(exact.front());
    // Among several full matches, one whose title has exactly the wanted key words is taken. "Call
    // bank" fits both "Call bank" and "Call bank loan", and only the first has the same set.
    const auto wanted = sorted_set(keys);
    std::vector<const tasks::Task*> same;
    for (const auto& task : exact)
      if (sorted_set(assistant_tools::key_tokens(task.title)) == wanted) same.push_back(&task);
    // The pointers in `same` lead into `exact`, so the task is copied out here, before the line
    // below moves `exact` away.
    if (same.size() == 1) return *same.front();
    return outcome_of(std::move(exact));
  }
  return outcome_of(std::move(retained));
}

// Works the other way round from find_tasks_in: the message is long, so all key words of a title
// must appear in it, and the titles with the most key words win.
TaskMatch find_named_in_message(sqlite3* db, std::string_view message) {
  auto list = one_per_title(tasks::tasks_where(
      db, "t.status IN ('todo','in_progress','waiting','someday','done') AND t.kind <> 'reminder'", kNewestFirst, {}));
  const auto message_words = assistant_tools::tokens(message);
  std::vector<tasks::Task> hits;
  std::size_t most = 0;
  for (auto& task : list) {
    const auto keys = assistant_tools::key_tokens(task.title);
    if (keys.empty()) continue;
    // A task called only "Pay" would otherwise match any message that contains that word.
    if (keys.size() == 1 && (keys.front().size() <= 3 || among(kGenericWords, keys.front()))) continue;
    const bool hit = std::all_of(keys.begin(), keys.end(), [&](const std::string& k) { return meets_any(k, message_words); });
    if (!hit) continue;
    // A longer title throws out the shorter hits so far. If "Call bank" was held and "Call bank
    // loan" also fits, `most` goes from 2 to 3 and only the second stays.
    if (keys.size() > most) {
      hits.clear();
      most = keys.size();
    }
    if (keys.size() == most) hits.push_back(std::move(task));
  }
  return outcome_of(std::move(hits));
}

// Only a full score counts here, since a partial likeness is too little to say that the task is
// finished.
bool names_a_finished_task(sqlite3* db, std::string_view words) {
  if (assistant_tools::key_tokens(words).empty()) return false;
  try {
    const auto done = tasks::tasks_where(db, "t.status = 'done' AND t.kind <> 'reminder'", kNewestFirst, {});
    const auto keys = assistant_tools::key_tokens(words);
    return std::any_of(done.begin(), done.end(), [&](const tasks::Task& t) {
      return score_of(keys, assistant_tools::tokens(t.title)) == kFullScore;
    });
  } catch (const vx::Failure&) {
    // A failed read gives the same answer as no match, so the caller does not have to handle the
    // failure.
    return false;
  }
}

// Cards are read in the order given and the first one that yields an id decides, so the caller's
// order sets which card counts. Each JSON level is checked for its type before it is opened.
std::optional<std::int64_t> last_card_task(const std::vector<assistant_store::Message>& cards) {
  for (const auto& card : cards) {
    if (!card.payload || !card.payload->is_object()) continue;
    const vx::json& payload = *card.payload;
    if (auto values = payload.find("values"); values != payload.end() && values->is_object()) {
      if (auto id = values->find("taskId"); id != values->end() && id->is_number_integer()) return id->get<std::int64_t>();
    }
    if (auto result = payload.find("result"); result != payload.end() && result->is_object()) {
      auto created = result->find("created");
      // The id is taken only when exactly one task was created. With several, the card does not
      // point to a single task and the search goes on.
      if (created != result->end() && created->is_array() && created->size() == 1 && (*created)[0].is_object()) {
        auto id = (*created)[0].find("id");
        if (id != (*created)[0].end() && id->is_number_integer()) return id->get<std::int64_t>();
      }
    }
  }
  return std::nullopt;
}

// The time in brackets lets the person tell apart tasks with the same title.
std::vector<Choice> target_choices(const std::vector<tasks::Task>& list, std::int64_t today) {
  std::vector<Choice> out;
  for (const auto& task : list) out.push_back(Choice{task.id, task.title + " (" + choice_when(task, today) + ")"});
  return out;
}

// Drops the middle part after "Tomorrow", which repeats the day: "Tomorrow, Fri 5 Jun, 09:00"
// becomes "Tomorrow, 09:00". With no second comma only "Tomorrow" is left, and other texts pass
// unchanged.
std::string choice_when(const tasks::Task& task, std::int64_t today) {
  const std::string when = assistant_tools::task_when(task, today);
  constexpr std::string_view kTomorrow = "Tomorrow, ";
  if (when.size() <= 9 || !begins(when, kTomorrow)) return when;
  const auto separator = when.find(", ", kTomorrow.size());
  if (separator == std::string::npos) return "Tomorrow";
  return std::string(kTomorrow) + when.substr(separator + 2);
}

// An empty result means draft.target_id is set and the caller may go on. Otherwise the returned
// Next is the question or sentence to give back. Spoken words come first, then the card's task,
// then a question.
std::optional<Next> resolve_target(sqlite3* db, Draft& draft, const reminders::Ctx& ctx,
                                   std::optional<std::int64_t> card_task, bool with_reminders) {
  if (draft.target_id) return std::nullopt;
  const std::string words(utf8::trim_white_space(draft.target_words.value_or("")));
  // Asking about a task may concern a finished one, so task_info widens both the search and the
  // card check to done tasks.
  const bool info = utf8::trim_white_space(draft.tool) == "task_info";
  const auto keys = assistant_tools::key_tokens(words);
  const bool names_something =
      std::any_of(keys.begin(), keys.end(), [](const std::string& k) { return !among(kPointingWords, k); });
  if (!words.empty() && names_something) {
    auto found = find_tasks_in(db, words, with_reminders, info);
    if (auto* one = std::get_if<tasks::Task>(&found)) {
      draft.target_id = one->id;
      return std::nullopt;
    }
    if (auto* several = std::get_if<std::vector<tasks::Task>>(&found)) {
      draft.choices = target_choices(*several, ctx.day);
      draft.choices_for = "task";
      return Next::question(choice_ask("task", "Which one?", draft.choices, "None of these"));
    }
    // A name that matches nothing ends here and does not fall back to the card, which could make
    // the job act on a task the person did not mean.
    return Next::say("I could not find a task called \"" + words + "\".");
  }
  if (card_task) {
    try {
      const auto task = tasks::get_task(db, *card_task);
      if (task && task->status != "removed" && (task->status != "done" || info)) {
        draft.target_id = task->id;
        return std::nullopt;
      }
    } catch (const vx::Failure&) {
      // a failed read of the card's task only means the person is asked
    }
  }
  // The question was already put once and still gave no target, so a sentence ends the loop.
  if (Draft::was_asked(draft.asked, "target")) return Next::say(kCouldNotRead);
  Ask ask;
  ask.text = "Which task do you mean?";
  ask.field = "target";
  ask.placeholder = "For example the bank call";
  return Next::question(std::move(ask));
}

}  // namespace assistant_resolver
