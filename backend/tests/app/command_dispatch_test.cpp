// The command handler end to end on the memory shell: decoding by key and kind, the fixed failure texts,
// where bodies run, and that bad input never reaches a body.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#include "common/failure.hpp"
#include "protection/crypt_vfs.hpp"
#include "protection/data_lock.hpp"
#include "protection/sql.hpp"
#include "support/command_harness.hpp"
#include "support/temp_dir.hpp"

namespace {

using window_shell::Answer;

// These tests drive the command handler from call to answer, with bodies installed in the table
// that the fixture inherits. A test first installs a body with `record` or `table.implement`, then
// sends a call through `call`, or through `shell.invoke` where several must be under way together,
// and checks the kind, value or failure text of the Answer. Bodies made by `record` share the
// `runs` counter with the test, which is how a test proves that a refused call reached no body.
class Dispatch : public test_support::CommandHarness {
 protected:
  // Installs a body that records its decoded arguments and answers them back.
  void record(const std::string& name) {
    // `name` is captured by value because the body runs after `record` has returned. The loop
    // follows the row's params rather than the payload, so an optional key that was not sent still
    // appears in the answer.
    table.implement(name, [this, name](app_handle::AppHandle&, const command_table::Args& args) {
      ++runs;
      vx::json seen = vx::json::object();
      for (const auto& p : table.find(name)->params) seen[p.key] = args[p.key];
      return command_table::ok(seen);
    });
  }

  // Atomic because bodies of asynchronous commands run off the main thread while the test reads
  // the count.
  std::atomic<int> runs{0};
};

// With an empty `inner` this gives the prefix up to and including ": ", which tests compare when
// only the failing key matters and the rest of the text is not pinned.
std::string invalid(const std::string& key, const std::string& command, const std::string& inner) {
  return "invalid args `" + key + "` for command `" + command + "`: " + inner;
}

TEST_F(Dispatch, KindsAgainstInputs) {
  // Every command used in `cases` must be recorded here, or its decoding rows would not move
  // `runs`.
  for (auto name : {"set_max_dictation_secs", "get_history", "backup_set_schedule", "set_overlay_opacity",
                    "set_code_mode", "save_vocabulary", "conversation_get"})
    record(name);
  struct Case {
    const char* command;
    const char* payload;
    const char* failing_key;  // nullptr: decodes
    const char* inner;        // the expected inner text, when it is fixed
  };
  // Several rows sit on either side of a limit: `keepSets` decodes at 255 and fails at 256, and
  // the refused `offset` is one above the largest signed 64-bit integer. Others pin strictness: 30
  // decodes as a whole number but 30.0 and 1e1 do not, while `opacity` takes both 0.5 and 1. The
  // unknown key `extra` is ignored, and a misspelt key counts as missing.
  const Case cases[] = {
      {"set_max_dictation_secs", R"({"secs":30})", nullptr, nullptr},
      {"set_max_dictation_secs", R"({"secs":0})", nullptr, nullptr},
      {"set_max_dictation_secs", R"({"secs":30.0})", "secs", "invalid type: floating point `30.0`, expected u64"},
      {"set_max_dictation_secs", R"({"secs":1e1})", "secs", nullptr},
      {"set_max_dictation_secs", R"({"secs":"30"})", "secs", "invalid type: string \"30\", expected u64"},
      {"set_max_dictation_secs", R"({"secs":null})", "secs", "invalid type: null, expected u64"},
      {"set_max_dictation_secs", R"({"secs":-1})", "secs", "invalid value: integer `-1`, expected u64"},
      {"set_max_dictation_secs", R"({"secs":1.5})", "secs", nullptr},
      {"set_max_dictation_secs", R"({})", "secs", "command set_max_dictation_secs missing required key secs"},
      {"set_max_dictation_secs", R"([30])", "secs", "command set_max_dictation_secs missing required key secs"},
      {"get_history",
       R"({"offset":-5,"limit":20,"search":"","origin":"all","tzOffsetMinutes":60,"extra":true})", nullptr, nullptr},
      {"get_history", R"({"offset":9223372036854775808,"limit":1,"search":"","origin":"","tzOffsetMinutes":0})",
       "offset", nullptr},
      {"get_history", R"({"offset":0,"limit":1,"search":"","origin":"","tz_offset_minutes":0})", "tzOffsetMinutes",
       "command get_history missing required key tzOffsetMinutes"},
      {"backup_set_schedule", R"({"schedule":"daily","keepSets":255})", nullptr, nullptr},
      {"backup_set_schedule", R"({"schedule":"daily","keepSets":256})", "keepSets", nullptr},
      {"set_overlay_opacity", R"({"opacity":0.5})", nullptr, nullptr},
      {"set_overlay_opacity", R"({"opacity":1})", nullptr, nullptr},
      {"set_overlay_opacity", R"({"opacity":true})", "opacity", nullptr},
      {"set_code_mode", R"({"enabled":1})", "enabled", "invalid type: integer `1`, expected a boolean"},
      {"save_vocabulary", R"({"terms":["a","b"]})", nullptr, nullptr},
      {"save_vocabulary", R"({"terms":["a",2]})", "terms", nullptr},
      {"save_vocabulary", R"({"terms":"a"})", "terms", nullptr},
      {"conversation_get", R"({"conversationId":7,"beforeId":null})", nullptr, nullptr},
      {"conversation_get", R"({"conversationId":7})", nullptr, nullptr},
      {"conversation_get", R"({"conversationId":"12"})", "conversationId", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.payload);
    // `runs` adds up over the whole loop, so each case compares with the count just before its own
    // call.
    int before = runs;
    Answer answer = call(c.command, vx::json::parse(c.payload));
    if (!c.failing_key) {
      EXPECT_EQ(answer.kind, Answer::Kind::Json) << answer.failure;
      EXPECT_EQ(runs, before + 1);
      continue;
    }
    ASSERT_EQ(answer.kind, Answer::Kind::Failure);
    EXPECT_EQ(runs, before) << "a body ran on bad input";
    std::string prefix = invalid(c.failing_key, c.command, "");
    // `rfind` with position 0 can match only at the start, so a result of 0 means that the text
    // begins with the prefix.
    EXPECT_EQ(answer.failure.rfind(prefix, 0), 0u) << answer.failure;
    if (c.inner) EXPECT_EQ(answer.failure, invalid(c.failing_key, c.command, c.inner));
  }
}

TEST_F(Dispatch, OptionalArgumentsReachTheBodyAsNone) {
  record("conversation_get");
  // An explicit null and an absent key must look the same to the body. `limit` is in neither
  // payload and must still read as null.
  for (const char* payload : {R"({"conversationId":7,"beforeId":null})", R"({"conversationId":7})"}) {
    Answer answer = call("conversation_get", vx::json::parse(payload));
    ASSERT_EQ(answer.kind, Answer::Kind::Json);
    EXPECT_TRUE(answer.value["beforeId"].is_null());
    EXPECT_TRUE(answer.value["limit"].is_null());
    EXPECT_EQ(answer.value["conversationId"], 7);
  }
  record("conversation_list");
  EXPECT_EQ(call("conversation_list").kind, Answer::Kind::Json);
}

TEST_F(Dispatch, TheFirstFailingKeyInRowOrderWins) {
  record("task_complete");
  Answer answer = call("task_complete", vx::json::object());
  EXPECT_EQ(answer.failure, invalid("id", "task_complete", "command task_complete missing required key id"));
  // `id` is text and `today` a number here; the answer must still name `id`, whatever the order of
  // keys in the payload.
  answer = call("task_complete", {{"id", "x"}, {"today", 3}});
  EXPECT_EQ(answer.failure.rfind(invalid("id", "task_complete", ""), 0), 0u) << answer.failure;
}

TEST_F(Dispatch, AKeyOfAnotherCommandCountsAsMissing) {
  record("assistant_quick_pin");
  // `id` is a valid key for task_complete, but it does not stand in for `conversationId` here.
  EXPECT_EQ(call("assistant_quick_pin", {{"id", 3}}).failure,
            invalid("conversationId", "assistant_quick_pin",
                    "command assistant_quick_pin missing required key conversationId"));
}

TEST_F(Dispatch, BytePayloads) {
  record("set_max_dictation_secs");
  // A bytes payload has no keys to look up, so the failure has its own wording instead of the one
  // for a missing key.
  Answer answer = call("set_max_dictation_secs", nullptr, vx::Bytes{1, 2, 3});
  EXPECT_EQ(answer.failure,
            invalid("secs", "set_max_dictation_secs",
                    "command set_max_dictation_secs expected a value for key secs but the IPC call used a bytes "
                    "payload"));
  EXPECT_EQ(runs, 0);
  // A command without arguments ignores whatever the payload holds.
  EXPECT_EQ(call("get_platform", nullptr, vx::Bytes{9}).value, "macos");
  // A bytes-in command gets the raw body unread.
  table.implement("store_prompt_image", [](auto&, const command_table::Args& args) {
    // `bytes()` is tested before it is read because a JSON payload also reaches this body. The two
    // replies, a size or "no bytes", show which of them arrived.
    return command_table::ok(args.bytes() ? vx::json(args.bytes()->size()) : vx::json("no bytes"));
  });
  EXPECT_EQ(call("store_prompt_image", nullptr, vx::Bytes(5, 0)).value, 5);
  EXPECT_EQ(call("store_prompt_image", vx::json::object()).value, "no bytes");
}

TEST_F(Dispatch, NamesMatchExactly) {
  // Near misses in case, spacing, length and underscores must all fail, and the name is echoed
  // exactly as sent, spaces included.
  for (const std::string name : {"Get_platform", "get_platform ", " get_platform", "get_platfor", "getplatform",
                                 "plugin:window|set_position", ""}) {
    EXPECT_EQ(call(name).failure, "Command " + name + " not found");
  }
  for (vx::json payload : {vx::json(nullptr), vx::json::object(), vx::json{{"x", 1}}, vx::json("text")})
    EXPECT_EQ(call("get_platform", payload).value, "macos");
  EXPECT_EQ(call("greet", {{"name", "Ada"}}).value.get<std::string>().rfind("Hello, Ada", 0), 0u);
}

TEST_F(Dispatch, RowsWithoutABodyAnswerNotAvailableAfterDecoding) {
  // Every row of this build has a body; a table of the rows alone shows the answer of one that has none.
  const command_table::CommandTable rows_only;
  command_dispatch::Dispatcher bare{rows_only, app};
  // From here `call` goes through `bare` instead of the fixture's own dispatcher. `bare` is
  // captured by reference, so it must outlive every call made through this handler.
  shell.set_command_handler([&bare](window_shell::Call& call) { return bare.handle(call); });
  EXPECT_EQ(call("log_csp_violation", {{"directive", "img-src"}, {"blocked", "x"}, {"source", "y"}}).failure,
            "log_csp_violation is not available in this build yet.");
  // The missing key is reported although the row has no body, which shows that decoding comes
  // before the check for a body.
  EXPECT_EQ(call("log_csp_violation", vx::json::object()).failure,
            invalid("directive", "log_csp_violation", "command log_csp_violation missing required key directive"));
}

TEST_F(Dispatch, BodyFailuresPassThroughUnchanged) {
  // The return type is spelled out because a lambda that only throws would be deduced to return
  // void. This body fails by throwing and the next by returning `fail`; both texts must arrive
  // unchanged.
  table.implement("get_code_mode", [](auto&, const auto&) -> command_table::Reply {
    throw vx::Failure("The vocabulary file could not be read.");
  });
  table.implement("get_offline_lock", [](auto&, const auto&) { return command_table::fail("Nope, sorry."); });
  EXPECT_EQ(call("get_code_mode").failure, "The vocabulary file could not be read.");
  EXPECT_EQ(call("get_offline_lock").failure, "Nope, sorry.");
}

TEST_F(Dispatch, SyncBodiesRunOnTheMainThreadAndAsyncOnesOnTheRuntime) {
  // `on_main_thread` is evaluated inside the body, so the answer tells where the body ran, not
  // where the call was made.
  table.implement("get_code_mode", [this](auto&, const auto&) { return command_table::ok(shell.on_main_thread()); });
  table.implement("encryption_status",
                  [this](auto&, const auto&) { return command_table::ok(shell.on_main_thread()); });
  EXPECT_EQ(call("get_code_mode").value, true);
  EXPECT_EQ(call("encryption_status").value, false);
}

TEST_F(Dispatch, AWaitingAsyncCommandDoesNotHoldUpOthers) {
  std::promise<void> release;
  // Both slow calls wait on the same signal, so the future is shared and copied into the body. If
  // an assertion leaves the test early, destroying the promise also ends their waits.
  auto released = release.get_future().share();
  table.implement("benchmark_cleanup_model", [released](auto&, const auto&) {
    released.wait();
    return command_table::ok("done");
  });
  auto slow1 = shell.invoke("benchmark_cleanup_model");
  auto slow2 = shell.invoke("benchmark_cleanup_model");
  auto quick = shell.invoke("get_platform");
  ASSERT_EQ(quick.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(quick.get().value, "macos");
  // A wait of zero only polls: the timeout shows that the first slow call was still held when the
  // quick one had been answered.
  EXPECT_EQ(slow1.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  release.set_value();
  EXPECT_EQ(slow1.get().value, "done");
  EXPECT_EQ(slow2.get().value, "done");
}

// A body that fails after a commit of the person's data is answered that part of it may stand, whatever its own
// sentence, on the main thread and on the runtime alike; a failure without such a commit (none at all, or only set-up
// work) goes out as it is, and so does one whose sentence says itself what stands.
TEST_F(Dispatch, AFailureAfterACommitOfTheCallSaysWhatMayStand) {
  test_support::TempDir dir;
  const auto store = dir.path() / "notes.sqlite";
  // The table is created before any command is called, so this write belongs to no call under
  // test.
  sql::exec(data_lock::open_with(store, std::nullopt).get(), "CREATE TABLE note (body TEXT)");
  enum class Write { none, persons, set_up };
  struct Case {
    Write write;
    const char* failure;  // nullptr: the body answers null
    bool standing;        // the body's sentence says what stands
    std::string answer;
  };
  // After a write of the person's data even "nothing was saved" must be replaced, since the
  // inserted row is there. The same kOtherWriterSentence is replaced after such a write but passes
  // unchanged after set-up work or no write. The last row shows that a successful body keeps its
  // own answer.
  const Case cases[] = {
      {Write::persons, data_lock::kOtherWriterSentence, false, command_dispatch::kMayStandSentence},
      {Write::persons, "The disk is full, so nothing was saved.", false, command_dispatch::kMayStandSentence},
      {Write::persons, "Voxmere could not read or write its data on the disk.", false,
       command_dispatch::kMayStandSentence},
      {Write::persons, "That task no longer exists.", false, command_dispatch::kMayStandSentence},
      {Write::persons, "That plan was only partly saved.", true, "That plan was only partly saved."},
      {Write::set_up, data_lock::kOtherWriterSentence, false, data_lock::kOtherWriterSentence},
      {Write::none, data_lock::kOtherWriterSentence, false, data_lock::kOtherWriterSentence},
      {Write::persons, nullptr, false, "null"},
  };
  for (const char* command : {"set_max_dictation_secs", "task_reorder"}) {  // one sync, one async
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(command) + " writing " + std::to_string(int(c.write)) + ", " +
                   (c.failure ? c.failure : ""));
      // Each case installs its body over the one before. Capturing by reference works because
      // `call` returns the answer before `c` changes.
      table.implement(command, [&](app_handle::AppHandle&, const command_table::Args&) {
        if (c.write != Write::none) {
          // The optional lets one block serve both kinds of write: the marker exists only for
          // set-up work, spans the insert, and is gone before the body fails.
          std::optional<crypt_vfs::Bookkeeping> setting_up;
          if (c.write == Write::set_up) setting_up.emplace();
          sql::exec(data_lock::open_with(store, std::nullopt).get(), "INSERT INTO note VALUES ('tea')");
        }
        if (c.failure && c.standing) throw vx::StandingFailure(c.failure);
        if (c.failure) throw vx::Failure(c.failure);
        return command_table::ok();
      });
      // One payload serves both commands: `secs` is for the first and `ids` for the second, and
      // the key a command does not know is ignored.
      const Answer answer = call(command, {{"secs", 30}, {"ids", vx::json::array()}});
      // A null answer dumps as "null", so failures and successes compare against one text field.
      EXPECT_EQ(answer.kind == Answer::Kind::Failure ? answer.failure : answer.value.dump(), c.answer);
    }
  }
}

}  // namespace
