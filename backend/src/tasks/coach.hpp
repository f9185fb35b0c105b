#pragma once
// The coach's words: seven voices, each a bank of short lines per situation with placeholders ({task}, {time} …).
// A line is filled from the slots of the moment, must pass the wording check (nothing unkind, off-topic, foreign
// or malformed) and should not repeat what was said in the last 14 days; when no line survives, a fixed plain
// template speaks, and when even that cannot be filled, one last sentence. The banks are parsed once from the
// voice files built into the program and then only read.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace coach {

// In this order; the value is the bank table's index. The first three are the friend voices.
enum class Character : std::uint8_t { FriendEveryday, Friend90s, FriendGenz, Mother, Father, Boss, Plain };
inline constexpr std::array<Character, 7> kCharacters = {Character::FriendEveryday, Character::Friend90s,
                                                         Character::FriendGenz,     Character::Mother,
                                                         Character::Father,         Character::Boss,
                                                         Character::Plain};
inline bool is_friend(Character c) { return static_cast<int>(c) < 3; }
// "Playful", "Playful, 90s" … as shown under "Follow-up style"; equal to the voice file's "name".
std::string_view display_name(Character c);

// What a line is for; push carries a level 1 to 3 (0 for every other kind).
enum class Kind : std::uint8_t {
  Morning, Remind, Ontrack, Goalmet, Behind, Slip, Letgo, Done, Checkin, Back, Monday, Quiet, Eod, Stress, Push,
  Accept, Relent, Status, Due, Overdue
};
struct Situation {
  Kind kind = Kind::Remind;
  int level = 0;
  friend bool operator==(const Situation&, const Situation&) = default;
};
inline Situation push(int level) { return {Kind::Push, level}; }
// The 22 keys in file order: "morning", "remind" … "push1", "push2", "push3" … "overdue".
extern const std::array<std::string_view, 22> kSituationKeys;
// The situation's place among the 22 keys.
std::size_t key_index(Situation s);
std::string situation_key(Situation s);
// Exact, case-sensitive.
std::optional<Situation> situation_of(std::string_view key);

// ---- Slots ----

// The fifteen placeholder names.
extern const std::array<std::string_view, 15> kSlotNames;
bool is_slot_name(std::string_view name);

struct Allowed {
  std::vector<std::uint32_t> numbers;  // the present number slots
  std::vector<std::string> values;     // the rendered present text slots
  std::vector<std::string> others;     // other tasks' titles the line may not name
  Situation situation;
};

struct Slots {
  std::optional<std::int64_t> task_id;
  std::vector<std::string> others;
  std::optional<std::string> task, time, name, first, second, third, when, due;
  std::optional<std::uint32_t> count, done, goal, left, days, open, carried;
  Situation situation;
  Character character = Character::Plain;
  // The line is said before the moment it speaks of (a reminder with a lead): a line that says the moment has come
  // speaks in its early form.
  bool ahead = false;
  // The line is said after the task's time has passed (the app started late, a wake from sleep, quiet hours
  // ending): a line that has a late form speaks of the time as past in it.
  bool late = false;

  // A text slot counts only when it is not blank; days, open and carried carry their unit ("2 days", "1 task").
  std::optional<std::string> value(std::string_view slot) const;
  // Every placeholder filled, none when one has no value; "due" and "when" open with a capital at a sentence's start.
  std::optional<std::string> render(std::string_view line) const;
  Allowed allowed(Situation situation) const;
};

// A title as a line says it: its own closing ".", ";" or "," left out for the line's punctuation; "!" or "?" kept.
std::string title_in_line(std::string_view title);
// Whether a text ends in a "!" or "?" of its own, which stands for the line's stop after it.
bool ends_in_own_mark(std::string_view text);

// The number, a space, and the singular for 1, else the plural.
std::string units(std::uint32_t n, std::string_view singular, std::string_view plural);

// ---- The wording check ----

// No letter or digit right before the stretch of bytes and none right after it.
bool boundary(std::string_view text, std::size_t start, std::size_t length);
// Split at every character that is neither a letter, a digit nor "'"; "'" taken off both ends; no empty words.
std::vector<std::string> tokens(std::string_view text);
// None when the filled line passes; else the problems found.
std::optional<std::vector<std::string>> check(std::string_view text, const Allowed& allowed);

// ---- Banks ----

struct Line {
  std::string id;     // "<file id>-<situation key>-NN"
  std::string text;   // without the calm mark, trimmed; placeholders kept
  std::vector<std::string> slots;  // distinct placeholder names in order of first use
  bool calm = false;  // the text began with "~"
  // For a line that says its moment has come ("Now: {task}."): the words for the same line said ahead of it.
  std::optional<std::string> early;
  // The words for the same line said after its moment has passed ("{task} was due at {time}.").
  std::optional<std::string> late;
};
struct Bank {
  std::string id, name;
  std::map<std::size_t, std::vector<Line>> lines;  // by key index; a situation absent from the file has no entry
};
// One voice file; throws vx::Failure with the first problem: the JSON reader's text, "<id>: unknown situation
// <key>", or "<line id>: " and "a { without its }", "a } without its {" or "unknown placeholder {<name>}". Its
// optional "early" object gives line ids their early forms; an id of no line is "<line id>: no such line".
Bank load_bank(std::string_view text);
// The seven built-in voices, parsed once on first use under a once-only initialiser; a voice whose file does not
// load has an empty bank.
const std::array<Bank, 7>& bank();
// The voice's lines for the situation in file order; empty when it has none.
const std::vector<Line>& pool(Situation situation, Character character);

// ---- Picking and wording ----

struct Message {
  std::optional<std::int64_t> task_id;
  std::string text;
  std::string line_id;  // the bank line's id, or "fallback-<key>"
  std::vector<std::pair<std::string, std::string>> why;
  bool calm = false;
  Character character = Character::Plain;
  Situation situation;
};
inline constexpr const char* kLastResort = "Open Tasks to see what is next.";

// ---- What was said ----

// One line said, as the follow-up memory keeps it.
struct Shown {
  std::optional<std::int64_t> task_id;
  std::string line_id;
  std::int64_t day = 0;  // local day number
  Situation situation;
  Character character = Character::Plain;
  friend bool operator==(const Shown&, const Shown&) = default;
};
struct History {
  std::optional<std::int64_t> keep_tips_asked_on;
  std::vector<Shown> shown;  // oldest first
  std::vector<std::pair<std::int64_t, std::int64_t>> not_now;  // task id, until day
  std::vector<std::int64_t> let_go_offered;  // each task once
  friend bool operator==(const History&, const History&) = default;

  // Appends the message as said on the day; a let-go line also notes its task as offered.
  void record(const Message& message, std::int64_t day);
  // Keeps the lines of the last 31 days (today minus day at most 30) and the not-now entries until a later day.
  void prune(std::int64_t today);
  // Lines about the task on the day that count as nudges: every situation but remind, done, checkin, stress,
  // accept and relent.
  static std::uint32_t task_today(const std::vector<Shown>& shown, std::int64_t task_id, std::int64_t day);
  // A line of the situation (push: of the level) since the day, about the task (with_task) or about none.
  static bool shown_since(const std::vector<Shown>& shown, Situation situation, bool with_task, std::int64_t task_id,
                          std::int64_t since);
};
// Whether a line of the situation counts as a nudge about its task.
bool counts_as_nudge(Situation situation);

// The line order of a pool for a seed: line n (from 1) keyed mix(mix(n) XOR seed), sorted stably by key.
std::vector<std::size_t> line_order(std::size_t pool_size, std::uint64_t seed);
// A bank line that renders and passes the check, fresh (not said in the last 14 days) if one is, else the least
// recently said one; none when no line passes. With `calm` (and not stress or relent) the pool is the friend
// voice's calm lines, the everyday friend's for the other voices.
std::optional<Message> pick(bool calm, Character character, Situation situation, const Slots& slots,
                            const std::vector<Shown>& said, std::int64_t today, std::uint64_t seed);
// Never fails: a bank line, else the situation's plain template, else the last resort sentence.
Message message(bool calm, Character character, Situation situation, const Slots& slots,
                const std::vector<Shown>& said, std::int64_t today, std::uint64_t seed);
// The plain template of a situation (push by level).
std::string_view fallback_template(Situation situation);

}  // namespace coach
