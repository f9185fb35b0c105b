// One normal form of a message and the word tests every phrase rule works with.
#include <algorithm>

#include "assistant/answers/assistant_history.hpp"
#include "assistant/drafts/assistant_resolver.hpp"
#include "assistant/router/assistant_router.hpp"
#include "common/civil_days.hpp"
#include "common/utf8.hpp"
#include "tasks/tasks_days.hpp"

namespace assistant_router {

// Whole messages, in lower case and without punctuation. normalise also looks here, so that a
// greeting before a comma is not taken for a name.
const Phrases kSmallTalk = {"hi",        "hii",          "hello",         "hey",        "hey there",   "hi there",
                            "good morning", "good afternoon", "good evening", "good night", "namaste",  "thanks",
                            "thank you", "thank you so much", "thanks a lot", "ok",       "okay",        "ok thanks",
                            "okay thanks", "cool",        "great",         "nice",       "bye",         "see you",
                            "got it",    "fine",         "sure",          "yes",        "no"};

namespace {

// Taken off the front of a message by without_fillers, as whole words only. An entry may have
// several words but needs single blanks between them.
const Phrases kFillers = {"hey",         "hi",           "hello",        "ok",        "okay",          "please",
                          "pls",         "plz",          "kindly",       "can you",   "could you",     "would you",
                          "will you",    "can u",        "i want you to", "i need you to", "just",     "also",
                          "and",         "so",           "nelka"};

// Compared with the whole normalised message: "please stop" becomes "stop" and cancels, while
// "cancel the meeting" does not. An entry must be written the way normalise leaves it, so one that
// opens with a filler word could not match.
const Phrases kCancel = {"stop",      "cancel",  "chhodo",        "leave it",  "rehne do",   "nevermind",
                         "cancel it", "forget it", "no thanks",   "forget about it", "not now", "skip it",
                         "drop it",   "no need", "never mind",    "cancel that"};

// substr stops at the end of a short text, so a text shorter than the start simply compares
// unequal.
bool begins(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

bool one_of(std::string_view text, const Phrases& list) {
  return std::find(list.begin(), list.end(), text) != list.end();
}

std::string joined_words(std::string_view text) { return utf8::collapse_white_space(text); }

// Steps 1 to 3: lower case, straight apostrophes, and every other character that is no letter, digit,
// apostrophe or colon as a blank.
std::string letters_only(std::string_view message) {
  const std::string lower = utf8::lower(message);
  std::string out;
  for (std::size_t at = 0; at < lower.size();) {
    const std::size_t from = at;
    const char32_t c = utf8::decode(lower, at);
    // Both curly quotes become the straight one, so a word typed on a phone and on a keyboard
    // gives the same text. The colon stays for now; normalise turns it into a blank after the
    // fillers are gone.
    if (c == 0x2019 || c == 0x2018 || c == '\'')
      out += '\'';
    else if (c == ':' || utf8::is_alphanumeric(c))
      out.append(lower, from, at - from);
    else
      out += ' ';
  }
  return out;
}

// Repeats until a whole pass removes nothing, because the list has its own order: "hey can you
// please add milk" loses "hey" and "can you" in the first pass and "please" in the second. The
// text must have single blanks and none at its ends.
std::string without_fillers(std::string text) {
  for (bool changed = true; changed;) {
    changed = false;
    for (std::string_view filler : kFillers) {
      // A message that is nothing but a filler is kept, so the result is not emptied: "ok please"
      // ends as "please".
      if (text == filler) return text;
      // The blank after the filler proves a whole word; without that test "so" would cut into
      // "sort".
      if (text.size() > filler.size() && begins(text, filler) && text[filler.size()] == ' ') {
        text.erase(0, filler.size() + 1);
        changed = true;
      }
    }
  }
  return text;
}

}  // namespace

// The form that the phrase tests here expect: lower case, single blanks, no punctuation but
// apostrophes, and no leading fillers. The name goes before the fillers, so "Tamsin, please add
// milk" becomes "please add milk" and then "add milk".
std::string normalise(std::string_view message) {
  std::string text = joined_words(letters_only(message));
  // A leading name with a comma ("Tamsin, add milk"); a greeting keeps its place.
  if (const std::size_t comma = message.find(','); comma != std::string_view::npos) {
    const std::string before(utf8::trim_white_space(message.substr(0, comma)));
    const bool one_word = !before.empty() && joined_words(before).find(' ') == std::string::npos;
    // Something must follow the comma, or a message of one word and a comma would lose its only
    // word.
    if (one_word && !utf8::trim_white_space(message.substr(comma + 1)).empty()) {
      const std::string word = utf8::lower(before);
      // The word is lower-cased but keeps its signs, while text has lost them. "@sam" therefore
      // does not match the start of "sam add milk", and nothing is cut.
      if (!one_of(word, kSmallTalk) && begins(text, word))
        text = std::string(utf8::trim_white_space(std::string_view(text).substr(word.size())));
    }
  }
  text = without_fillers(std::move(text));
  // Only now do colons become blanks, so "at 5:30" ends as "at 5 30". The blanks this adds are the
  // reason for the second joined_words.
  std::replace(text.begin(), text.end(), ':', ' ');
  return joined_words(text);
}

// Blanks around both sides make this a test for whole words: "late" is found in "too late" but not
// in "later". The text should be normalised, since case and double blanks count.
bool has(std::string_view text, const Phrases& phrases) {
  const std::string padded = " " + std::string(text) + " ";
  for (std::string_view phrase : phrases) {
    const std::string wanted = " " + std::string(utf8::trim_white_space(phrase)) + " ";
    if (padded.find(wanted) != std::string::npos) return true;
  }
  return false;
}

// A plain prefix test, where a blank at the end of a phrase asks for the end of a word. "add "
// accepts "add milk" and, through the bare form, "add" alone, but not "address"; "add" without the
// blank would accept "address" too.
bool starts(std::string_view text, const Phrases& phrases) {
  for (std::string_view phrase : phrases) {
    if (begins(text, phrase)) return true;
    std::string_view bare = phrase;
    while (!bare.empty() && bare.back() == ' ') bare.remove_suffix(1);
    if (text == bare) return true;
  }
  return false;
}

// The order of the list decides, not the place in the text: "yesterday or last week" gives "last
// week". A month comes back with its "in", and no period gives an empty string.
std::string period_of(std::string_view text) {
  for (std::string_view p : {"last week", "this week", "yesterday", "today", "this month", "last month"})
    if (text.find(p) != std::string_view::npos) return std::string(p);
  for (const char* month : {"january", "february", "march", "april", "may", "june", "july", "august", "september",
                            "october", "november", "december"}) {
    const std::string wanted = std::string("in ") + month;
    if (text.find(wanted) != std::string_view::npos) return wanted;
  }
  return "";
}

// Returns the topic behind the first separator of the list that occurs, not the first in the text:
// "notes with sam about rent" gives "rent". A separator needs a word before it, as its leading
// blank must be there.
std::string words_after(std::string_view text) {
  std::string topic;
  bool found = false;
  for (std::string_view separator : {" for ", " on ", " about ", " with ", " regarding "}) {
    if (const std::size_t at = text.find(separator); at != std::string_view::npos) {
      topic = std::string(text.substr(at + separator.size()));
      found = true;
      break;
    }
  }
  if (!found) return "";
  // The blanks at both ends let a period be found at the edges as well: " rent last week " becomes
  // " rent ", then "rent". A topic that was only a period ends up empty.
  topic = " " + topic + " ";
  for (std::string_view period : {" last week", " this week", " yesterday", " today", " this month", " last month",
                                  " so far", " recently", " lately", " in january", " in february", " in march",
                                  " in april", " in may", " in june", " in july", " in august", " in september",
                                  " in october", " in november", " in december"}) {
    const std::string wanted = std::string(period) + " ";
    // One blank takes the place of each period, so the words around it stay apart and a period
    // right behind it can still be found. Every replacement shortens the text, so the loop ends.
    for (std::size_t at; (at = topic.find(wanted)) != std::string::npos;) topic.replace(at, wanted.size(), " ");
  }
  return joined_words(topic);
}

// Looks for the words of a name standing together and in order. The first candidate that fits
// wins, even if a later one is longer, and its name is returned as stored.
std::string named_in(std::string_view text, const std::vector<assistant_tools::Candidate>& candidates) {
  const auto words = assistant_tools::tokens(text);
  for (const auto& [id, name] : candidates) {
    const auto name_words = assistant_tools::tokens(name);
    // An empty word list has to be skipped, because std::search finds an empty sequence at the
    // start of any text.
    if (name_words.empty() || name_words.size() > words.size()) continue;
    if (std::search(words.begin(), words.end(), name_words.begin(), name_words.end()) != words.end()) return name;
  }
  return "";
}

bool is_cancel(std::string_view message) { return one_of(normalise(message), kCancel); }

// Takes the message as typed, not normalised. The day and minute are what the resolver reads it
// against; no reading at all counts as no time.
bool sounds_like_time(std::string_view message, std::int64_t day, std::int64_t minute) {
  const auto reading = assistant_resolver::read(message, tasks::date_text(day), assistant_tools::clock_hm(minute));
  return reading && (reading->due_date || reading->due_time || reading->deadline_date || reading->repeat);
}

// Expects a normalised text. Most tests need one phrase from each of two groups, in any order:
// "how many times was rent postponed" has "how many times" and "postponed", while "how long is the
// call" has only the first.
bool is_task_info_question(std::string_view t) {
  if (has(t, {"when was", "when is"}) && has(t, {"created", "added"})) return true;
  if (has(t, {"when did i"}) && has(t, {"create", "add"})) return true;
  if (has(t, {"how many times", "how many days", "how many weeks", "how long"}) &&
      has(t, {"postponed", "rescheduled", "delayed", "pushed", "moved", "snoozed", "slipped", "pending", "overdue",
              "late", "behind"}))
    return true;
  if (has(t, {"when"}) && has(t, {"created"})) return true;
  return has(t, {"history of", "history for"});
}

// Checks the routed tool against the words of the message. The first value can fall from true to
// false but does not rise; "buy milk" routed to remove_task comes back as not sure. The intent
// itself changes only for a reminder without a reminder word.
std::pair<bool, assistant_tools::Intent> guard_routed(bool sure, assistant_tools::Intent intent,
                                                     std::string_view message) {
  using assistant_tools::Tool;
  const std::string t = normalise(message);
  const auto words = assistant_tools::tokens(t);
  // The listed words pass through the same tokens call as the message, so both sides are compared
  // in the same form.
  auto holds = [&](std::initializer_list<std::string_view> listed) {
    for (std::string_view w : listed)
      for (const std::string& form : assistant_tools::tokens(w))
        if (std::find(words.begin(), words.end(), form) != words.end()) return true;
    return false;
  };
  bool proceed = sure;
  // Only a job names a tool to check; other kinds pass unchanged.
  if (intent.kind != assistant_tools::Intent::Kind::Job) return {proceed, intent};
  switch (intent.tool) {
    case Tool::list_goals:
      proceed = proceed && holds({"goal", "goals", "project", "projects"});
      break;
    case Tool::week_report:
      proceed = proceed && holds({"how", "went", "report", "numbers"});
      break;
    case Tool::list_reminders:
      proceed = proceed && holds({"reminders", "reminder", "remind"});
      break;
    case Tool::find_free_time:
      proceed = proceed && holds({"fit", "available", "free", "slot", "time"});
      break;
    case Tool::complete_task:
    case Tool::log_done:
      proceed = proceed && holds({"did", "done", "mark", "tick", "sent", "paid", "gaya", "diya", "finish", "called",
                                  "already", "finished", "complete", "completed"});
      break;
    case Tool::remove_task:
      proceed = proceed && holds({"rid", "drop", "hata", "scrap", "erase", "hatao", "remove", "delete", "cancel"});
      break;
    case Tool::pause_followups:
    case Tool::followups_status:
      proceed = proceed && holds({"mute", "pause", "alone", "quiet", "paused", "resume", "follow", "unpause", "nagging",
                                  "pinging", "followups", "reminders"});
      break;
    case Tool::find_prompt:
    case Tool::use_prompt:
      proceed = proceed && holds({"prompts", "prompt"});
      break;
    case Tool::list_snippets:
    case Tool::create_snippet:
      proceed = proceed && holds({"snippets", "snippet"});
      break;
    case Tool::create_reminder_item:
      // Without a word for reminding, the item becomes an ordinary task, and the sureness stays as
      // it was.
      if (!holds({"yaad", "remind", "reminder", "reminding"})) intent.tool = Tool::create_task;
      break;
    case Tool::recent_dictations: {
      // A word list is not enough here: the history reader must find a wish, and an explicit one.
      const auto wish = assistant_history::wish(t);
      proceed = proceed && wish && wish->is_explicit;
      break;
    }
    // Tools without a case of their own keep the sureness they came with.
    default:
      break;
  }
  return {proceed, intent};
}

// Each list has its own try, so when one cannot be read it stays empty and the other is still
// filled.
Names names_of(sqlite3* tasks_db, const reminders::Ctx& ctx) {
  Names names;
  try {
    names.categories = assistant_tools::categories(tasks_db);
  } catch (const std::exception&) {
  }
  try {
    names.goals = assistant_tools::goals(tasks_db, tasks::date_text(ctx.day), true);
  } catch (const std::exception&) {
  }
  return names;
}

}  // namespace assistant_router
