// Cards pressed in a real child process that is killed: once between the two stores of each kind of card, and at
// random moments of many presses. After each restart every card has made its one change and reads applied, or
// made none and reads pending; pressing it again never makes a second change. A runtime job's Undo is cut off the
// same way, and the next press or start leaves the job and its tasks agreeing.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <thread>

#include "assistant/answers/assistant_library.hpp"
#include "assistant/chat/assistant_chat.hpp"
#include "assistant/drafts/assistant_proposals.hpp"
#include "assistant/runtime/assistant_jobs.hpp"
#include "assistant/runtime/assistant_runtime.hpp"
#include "common/failure.hpp"
#include "library/retention.hpp"
#include "platform/data_folder.hpp"
#include "platform/memory_shell.hpp"
#include "protection/data_lock.hpp"
#include "protection/sql.hpp"
#include "settings/settings.hpp"
#include "support/kill_when_ready.hpp"
#include "support/temp_dir.hpp"
#include "tasks/reminders_pause.hpp"
#include "tasks/tasks.hpp"

namespace {

using vx::json;

const std::vector<const char*> kKinds = {"create_task",     "create_reminder_item", "create_goal", "create_snippet",
                                         "pause_followups", "agent",                "runtime"};

pid_t start_child(const std::filesystem::path& folder, int round, const char* kind, int out,
                  const char* undo = nullptr, int in = -1) {
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 2);
    dup2(out >= 0 ? out : null, 1);
    dup2(in >= 0 ? in : null, 0);
    const std::string number = std::to_string(round);
    execl(VX_CARD_APPLY_CHILD, VX_CARD_APPLY_CHILD, folder.c_str(), number.c_str(), kind, undo,
          static_cast<char*>(nullptr));
    _exit(127);
  }
  return child;
}

// Presses cards until killed `after` the child is ready.
void press_and_kill(const std::filesystem::path& folder, int round, std::chrono::milliseconds after) {
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = start_child(folder, round, nullptr, ready[1]);
  ASSERT_GT(child, 0);
  close(ready[1]);
  std::string why;
  EXPECT_TRUE(test_support::kill_when_ready(child, ready[0], after, why)) << why;
}

// One card of the kind, its process ended between its change and its own write.
void press_one_and_end_between(const std::filesystem::path& folder, int round, const char* kind) {
  const pid_t child = start_child(folder, round, kind, -1);
  ASSERT_GT(child, 0);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 137)
      << kind << ": the child did not end between the two stores (" << status << ")";
}

struct Card {
  std::int64_t id = 0;
  std::string kind, tag;
};

// The application as the next start opens it, on the same data folder.
class Restarted {
 public:
  explicit Restarted(const std::filesystem::path& folder) {
    data_lock::set_state({});
    data_folder::set_data_dir_override(folder);
    assistant_store::SWEPT = false;
    shell_.start();
    store_ = backend_.open_store();
    tasks_db_ = tasks::open_tasks_db();
  }
  ~Restarted() {
    chats_.reset();
    shell_.stop();
    data_folder::set_data_dir_override({});
    assistant_store::SWEPT = false;
  }

  const assistant_chat::AppBackend& backend() const { return backend_; }

  // The cards after `after`, each with its kind and tag: the chat and agent cards keep them in "words", a runtime
  // job's card in the title of the task it stages.
  std::vector<Card> cards_after(std::int64_t after) {
    std::vector<Card> cards;
    sql::Statement select(store_.get(), "SELECT id FROM message WHERE kind = 'proposal' AND id > ?1 ORDER BY id");
    select.bind_all(after);
    while (select.step()) {
      Card card{select.strict_integer(0), "", ""};
      const auto stored = assistant_store::get_message(store_.get(), card.id).payload;
      if (!stored) continue;  // the child was killed between storing the card and its payload
      const json& p = *stored;
      if (p.contains("words")) {
        const std::string words = p["words"];
        card.kind = words.substr(0, words.find(' '));
        card.tag = words.substr(words.find(' ') + 1);
      } else {
        card.kind = "runtime";
        const std::string title = p["values"]["entries"][0]["change"]["task"]["title"];
        card.tag = title.substr(std::string("Runtime ").size());
      }
      cards.push_back(card);
    }
    return cards;
  }

  // The assistant store's write lock, held from this connection as another writer would hold it.
  void hold_write_lock() { sql::exec(store_.get(), "BEGIN IMMEDIATE"); }
  void release_write_lock() { sql::exec(store_.get(), "ROLLBACK"); }
  void hold_tasks_write_lock() { sql::exec(tasks_db_.get(), "BEGIN IMMEDIATE"); }
  void release_tasks_write_lock() { sql::exec(tasks_db_.get(), "ROLLBACK"); }

  sqlite3* store() { return store_.get(); }
  assistant_chat::Chats& chats() {
    if (!chats_)
      chats_ = std::make_shared<assistant_chat::Chats>(backend_, assistant_chat::Timings{},
                                                       assistant_chat::LaneCalls::of_application(shell_));
    return *chats_;
  }
  // The reply of the newest job, and how many of the tasks named "Job {tag}" are open again (its change in place).
  std::int64_t newest_job_reply() {
    return sql::integer_of(store_.get(), "SELECT reply_id FROM job ORDER BY id DESC LIMIT 1");
  }
  std::int64_t reopened(const std::string& tag) {
    return count("SELECT count(*) FROM task WHERE title = ?1 AND status <> 'done'", "Job " + tag);
  }

  json payload(std::int64_t id) { return *assistant_store::get_message(store_.get(), id).payload; }
  std::string status(std::int64_t id) { return payload(id)["status"]; }

  // How many times the card's change is in its store (a pause: 1 while the setting holds what it writes).
  std::int64_t made(const Card& card) {
    if (card.kind == "create_snippet") {
      std::int64_t n = 0;
      for (const auto& s : assistant_library::read_snippets(backend_.snippets_path()))
        n += s.trigger == "snip " + card.tag;
      return n;
    }
    if (card.kind == "pause_followups") {
      const std::string until = payload(card.id)["values"]["untilLocal"];
      return settings::load_settings().followups_paused_until ==
             reminders::pause_to_stored(until, retention::now_utc(), 0);
    }
    if (card.kind == "create_goal") {
      const std::int64_t goals = count("SELECT count(*) FROM goal_tag WHERE name = ?1", "Goal " + card.tag);
      EXPECT_EQ(goals, tasks_titled("Step " + card.tag)) << card.tag << ": a goal without its step";
      return goals;
    }
    if (card.kind == "agent") {
      const std::int64_t first = tasks_titled("Agent " + card.tag + " a");
      EXPECT_EQ(first, tasks_titled("Agent " + card.tag + " b")) << card.tag << ": half a batch";
      return first;
    }
    if (card.kind == "runtime") return tasks_titled("Runtime " + card.tag);
    if (card.kind == "create_reminder_item") return tasks_titled("Reminder " + card.tag);
    return tasks_titled("Task " + card.tag);
  }

  // Applied with its one change, or pending (or failed) with none; never left marked.
  void expect_settled(const Card& card) {
    const json p = payload(card.id);
    EXPECT_FALSE(p.contains(assistant_proposals::kApplyingMark)) << card.kind << " " << card.tag;
    const std::string status = p["status"];
    if (status == "applied") {
      if (card.kind != "pause_followups") EXPECT_EQ(made(card), 1) << card.kind << " " << card.tag << " applied";
      EXPECT_TRUE(p.contains("undo") && p.contains("result")) << card.kind << " " << card.tag;
    } else {
      EXPECT_TRUE(status == "pending" || status == "failed") << card.kind << " " << card.tag << " " << status;
      EXPECT_EQ(made(card), 0) << card.kind << " " << card.tag << " " << status;
    }
  }

  // The person's press; the refusal sentence, or empty when it applied.
  std::string press(const Card& card) {
    try {
      assistant_proposals::apply(backend_, card.id, std::nullopt, 0, false);
    } catch (const vx::Failure& failure) {
      return failure.what();
    }
    return "";
  }
  std::string press_undo(const Card& card) {
    try {
      assistant_proposals::undo(backend_, card.id, 0);
    } catch (const vx::Failure& failure) {
      return failure.what();
    }
    return "";
  }

 private:
  std::int64_t tasks_titled(const std::string& title) {
    return count("SELECT count(*) FROM task WHERE title = ?1 AND status <> 'removed'", title);
  }
  std::int64_t count(const char* query, const std::string& value) {
    sql::Statement select(tasks_db_.get(), query);
    select.bind_all(value);
    return select.step() ? select.strict_integer(0) : 0;
  }

  memory_shell::MemoryShell shell_;
  assistant_chat::AppBackend backend_{shell_};
  data_lock::Connection store_, tasks_db_;
  std::shared_ptr<assistant_chat::Chats> chats_;
};

// After a restart: the start's pass settles the cards (or, on other rounds, the press does), each card is applied
// with its one change or pending with none, every card is pressed, and a second press changes nothing.
std::int64_t check_after_restart(const std::filesystem::path& folder, std::int64_t after, bool start_pass) {
  Restarted app(folder);
  const std::vector<Card> cards = app.cards_after(after);
  if (start_pass) {
    assistant_proposals::settle_all(app.backend());
    for (const Card& card : cards) app.expect_settled(card);
  }
  for (const Card& card : cards) {
    const std::string answer = app.press(card);
    EXPECT_TRUE(answer.empty() || answer == "This change was already made.")
        << card.kind << " " << card.tag << ": " << answer;
    EXPECT_EQ(app.status(card.id), "applied") << card.kind << " " << card.tag << ": " << answer;
    if (card.kind != "pause_followups") EXPECT_EQ(app.made(card), 1) << card.kind << " " << card.tag;
  }
  for (const Card& card : cards) {
    EXPECT_EQ(app.press(card), "This change was already made.") << card.kind << " " << card.tag;
    if (card.kind != "pause_followups") EXPECT_EQ(app.made(card), 1) << card.kind << " " << card.tag;
  }
  return cards.empty() ? after : cards.back().id;
}

using Ending = std::function<void(const std::filesystem::path& folder, int round, const char* kind)>;
using Check = std::function<std::int64_t(const std::filesystem::path& folder, std::int64_t after, bool start_pass)>;

// Each kind ended by `end` twice, settled at start and by the press: right after, the one new card's change is in
// its store `made` times; then `check` looks at it after a restart.
void end_each_and_check(const std::vector<const char*>& kinds, const Ending& end, std::int64_t made,
                        const Check& check) {
  test_support::TempDir dir;
  const auto folder = dir.path() / "data";
  std::int64_t last = 0;
  int round = 0;
  for (const char* kind : kinds) {
    for (const bool start_pass : {true, false}) {
      SCOPED_TRACE(std::string(kind) + (start_pass ? ", settled at start" : ", settled by the press"));
      end(folder, ++round, kind);
      {
        Restarted app(folder);
        const auto cards = app.cards_after(last);
        ASSERT_EQ(cards.size(), 1u);
        EXPECT_EQ(app.made(cards[0]), made) << "what the store held when the process ended";
      }
      last = check(folder, last, start_pass);
    }
  }
}

TEST(CardCrash, EachKindEndedBetweenItsTwoStoresIsFinishedNotMadeAgain) {
  end_each_and_check(kKinds, press_one_and_end_between, 1, check_after_restart);
}

// ---- Undo cut off between its two stores ----------------------------------------------------------------------

const std::vector<const char*> kUndoKinds = {"create_task", "create_goal", "create_snippet", "pause_followups",
                                             "agent"};

// One applied card of the kind whose Undo ends the process the moment the card's own write begins once its change
// is taken back.
void undo_and_end_between(const std::filesystem::path& folder, int round, const char* kind,
                          const char* where = "undo-cut") {
  const pid_t child = start_child(folder, round, kind, -1, where);
  ASSERT_GT(child, 0);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 137)
      << kind << ": the child did not end between the two stores of its undo (" << status << ")";
}

std::string line_from(int fd) {
  std::string line;
  pollfd wait{fd, POLLIN, 0};
  char c = 0;
  while (poll(&wait, 1, 20000) > 0 && read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// One applied card of the kind whose Undo runs while this process holds the assistant store's write lock; the
// child is killed once its change is taken back, or after a while of waiting on the lock.
void undo_held_and_kill(const std::filesystem::path& folder, int round, const char* kind, std::int64_t after) {
  int out[2], in[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(in), 0);
  const pid_t child = start_child(folder, round, kind, out[1], "undo-held", in[0]);
  ASSERT_GT(child, 0);
  close(out[1]);
  close(in[0]);
  const bool applied = line_from(out[0]) == "applied";
  {
    Restarted other(folder);
    if (applied) {
      other.hold_write_lock();
      EXPECT_EQ(write(in[1], "go\n", 3), 3);
      EXPECT_EQ(line_from(out[0]), "pressing");
      const auto cards = other.cards_after(after);
      if (cards.size() == 1) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        while (other.made(cards[0]) > 0 && std::chrono::steady_clock::now() < deadline)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (applied) other.release_write_lock();
  }
  close(out[0]);
  close(in[1]);
  ASSERT_TRUE(applied) << kind << ": the child did not apply its card";
}

// After a restart each card is undone with its change taken back, or applied with its change in place and never
// left marked; one more Undo (unless the start finished it) leaves it undone with its change gone, and nothing
// after that makes it again.
std::int64_t check_undo_after_restart(const std::filesystem::path& folder, std::int64_t after, bool start_pass) {
  Restarted app(folder);
  const std::vector<Card> cards = app.cards_after(after);
  EXPECT_EQ(cards.size(), 1u);
  for (const Card& card : cards) {
    SCOPED_TRACE(card.kind + " " + card.tag);
    bool finished_at_start = false;
    if (start_pass) {
      assistant_proposals::settle_all(app.backend());
      const json p = app.payload(card.id);
      EXPECT_FALSE(p.contains(assistant_proposals::kUndoingMark));
      finished_at_start = p["status"] == "undone";
      EXPECT_EQ(app.made(card), finished_at_start ? 0 : 1) << p["status"];
    }
    if (!finished_at_start) EXPECT_EQ(app.press_undo(card), "");
    EXPECT_EQ(app.status(card.id), "undone");
    EXPECT_EQ(app.payload(card.id)["canUndo"], false);
    EXPECT_FALSE(app.payload(card.id).contains(assistant_proposals::kUndoingMark));
    EXPECT_EQ(app.made(card), 0);
    EXPECT_EQ(app.press_undo(card), "There is nothing to undo on this card.");
    EXPECT_EQ(app.press(card), "This change was already undone. Ask me again to make it again.");
    EXPECT_EQ(app.made(card), 0);
  }
  return cards.empty() ? after : cards.back().id;
}

TEST(CardCrash, UndoCutBetweenItsTwoStoresIsFinishedByTheNextPressOrStart) {
  end_each_and_check(kUndoKinds,
                     [](const auto& folder, int round, const char* kind) { undo_and_end_between(folder, round, kind); },
                     0, check_undo_after_restart);
}

// A goal's undo ended as it removes the goal, its step already taken back: the goal keeps its step, the card
// stays applied, and the next Undo takes back both.
TEST(CardCrash, GoalUndoEndedHalfWayIsWholeOrAbsent) {
  end_each_and_check({"create_goal"},
                     [](const auto& folder, int round, const char* kind) {
                       undo_and_end_between(folder, round, kind, "undo-mid");
                     },
                     1, check_undo_after_restart);
}

TEST(CardCrash, UndoKilledWhileAnotherConnectionHoldsTheCardsStore) {
  test_support::TempDir dir;
  const auto folder = dir.path() / "data";
  std::int64_t last = 0;
  int round = 0;
  for (const char* kind : kUndoKinds) {
    for (const bool start_pass : {true, false}) {
      SCOPED_TRACE(std::string(kind) + (start_pass ? ", settled at start" : ", settled by the press"));
      undo_held_and_kill(folder, ++round, kind, last);
      last = check_undo_after_restart(folder, last, start_pass);
    }
  }
}

// ---- A runtime job's Undo cut off between its two stores ----------------------------------------------------

// A job's Undo whose child is killed while this process holds the tasks store's write lock, once the assistant
// store shows the Undo under way (marked, or marked undone as it once was).
void job_undo_held_and_kill(const std::filesystem::path& folder, int round) {
  int out[2], in[2];
  ASSERT_EQ(pipe(out), 0);
  ASSERT_EQ(pipe(in), 0);
  const pid_t child = start_child(folder, round, "job", out[1], "undo-held", in[0]);
  ASSERT_GT(child, 0);
  close(out[1]);
  close(in[0]);
  const bool applied = line_from(out[0]) == "applied";
  {
    Restarted other(folder);
    if (applied) {
      other.hold_tasks_write_lock();
      EXPECT_EQ(write(in[1], "go\n", 3), 3);
      EXPECT_EQ(line_from(out[0]), "pressing");
      const std::int64_t reply = other.newest_job_reply();
      const auto under_way = [&] {
        const auto job = assistant_jobs::by_reply(other.store(), reply);
        return job && (job->applied[0].undone || !job->applied[0].undoing.is_null());
      };
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!under_way() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      EXPECT_TRUE(under_way()) << "the Undo never reached the assistant store";
    }
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    if (applied) other.release_tasks_write_lock();
  }
  close(out[0]);
  close(in[1]);
  ASSERT_TRUE(applied) << "the child did not make its job";
}

void job_undo_and_end_between(const std::filesystem::path& folder, int round) {
  const pid_t child = start_child(folder, round, "job", -1, "undo-cut");
  ASSERT_GT(child, 0);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 137) << "the child did not end between the two stores";
}

// After a restart the job and the tasks store agree: undone with its task done again, or not undone with its task
// open and never left marked. One more Undo (unless the start finished it) leaves it undone, and a second refuses.
void check_job_undo_after_restart(const std::filesystem::path& folder, int round, bool start_pass) {
  Restarted app(folder);
  const std::string tag = "r" + std::to_string(round) + "n0";
  const std::int64_t reply = app.newest_job_reply();
  const auto undo = [&]() -> std::string {
    try {
      assistant_runtime::undo_applied(app.chats(), app.store(), reply, 0);
    } catch (const vx::Failure& failure) {
      return failure.what();
    }
    return "";
  };
  bool finished_at_start = false;
  if (start_pass) {
    assistant_runtime::settle_cut_undos(app.chats(), app.store());
    const auto job = assistant_jobs::by_reply(app.store(), reply);
    EXPECT_TRUE(job->applied[0].undoing.is_null());
    finished_at_start = job->applied[0].undone;
    EXPECT_EQ(app.reopened(tag), finished_at_start ? 0 : 1);
    EXPECT_EQ(app.payload(reply)["applied"].value("undone", false), finished_at_start);
  }
  if (!finished_at_start) EXPECT_EQ(undo(), "");
  const auto job = assistant_jobs::by_reply(app.store(), reply);
  EXPECT_TRUE(job->applied[0].undone);
  EXPECT_TRUE(job->applied[0].undoing.is_null());
  EXPECT_EQ(app.reopened(tag), 0);
  EXPECT_EQ(app.payload(reply)["applied"]["undone"], true);
  EXPECT_EQ(app.payload(reply)["applied"]["canUndo"], false);
  EXPECT_EQ(undo(), assistant_runtime::kNoUndo);
  EXPECT_EQ(app.reopened(tag), 0);
}

TEST(CardCrash, JobUndoCutBetweenItsTwoStoresIsFinishedByTheNextPressOrStart) {
  test_support::TempDir dir;
  const auto folder = dir.path() / "data";
  int round = 0;
  for (const bool held : {true, false})
    for (const bool start_pass : {true, false}) {
      SCOPED_TRACE(std::string(held ? "killed before its tasks changed" : "ended before its reply was written") +
                   (start_pass ? ", settled at start" : ", settled by the press"));
      ++round;
      if (held)
        job_undo_held_and_kill(folder, round);
      else
        job_undo_and_end_between(folder, round);
      check_job_undo_after_restart(folder, round, start_pass);
    }
}

void kill_at_random_moments(int rounds) {
  test_support::TempDir dir;
  const auto folder = dir.path() / "data";
  std::mt19937 random(20261228);
  std::uniform_int_distribution<int> moment(20, 400);
  std::int64_t last = 0;
  for (int round = 1; round <= rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    press_and_kill(folder, round, std::chrono::milliseconds(moment(random)));
    last = check_after_restart(folder, last, round % 2 == 0);
    if (testing::Test::HasFailure()) return;
  }
}

TEST(CardCrash, KilledAtRandomMomentsOfManyPresses) { kill_at_random_moments(12); }

// The long run, by hand: --gtest_also_run_disabled_tests --gtest_filter='CardCrash.DISABLED_*'
TEST(CardCrash, DISABLED_KilledAtRandomMomentsOfManyPressesHundredRounds) { kill_at_random_moments(100); }

}  // namespace
