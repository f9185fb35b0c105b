// The end of a runtime job on real stores: each ending's job status, last error, reply kind and text and outcome
// word; the waiting sentence; error codes of refusals; and a message sent through the chat service in runtime
// mode, from the stored rows to the finished reply.
#include "runtime_fixture.hpp"

#include "protection/sql.hpp"
#include "tasks/tasks_create.hpp"

namespace runtime_tests {
namespace {

using namespace std::chrono_literals;

// Drives runtime jobs to each of their endings and reads the stored job and reply rows back. Most
// tests queue the engine's steps, store a turn with row(), run it and compare the outcome word
// with both rows. Some build a Run by hand and call finish() directly, to reach an ending without
// any engine step. Others send through the chat service, where a job works on its own thread, so
// they wait for that thread before they check the end state.
class JobEnding : public RuntimeJob {};

TEST_F(JobEnding, TheEndings) {
  // Longer than the job's last error may be: the job keeps 197 characters and three dots, 200 in
  // all, while the reply's error keeps all 250.
  const std::string refusal(250, 'x');
  struct Case {
    const char* name;
    std::vector<StepResult> steps;
    std::string outcome, status, last_error, kind, reply_status, text;
  };
  // Spaces around an answer are trimmed. The blank case queues three blank steps and still ends as
  // an ordinary chat answer with a stock sentence. A replaced request counts as a stop, not a
  // failure, so it leaves no last error and a cancelled reply.
  const std::vector<Case> cases = {
      {"an answer", {words("  Two tasks are due.  ")}, "answer", "done", "", "chat", "complete", "Two tasks are due."},
      {"a blank answer", {words("", true), words("", true), words("", true)}, "answer", "done", "", "chat", "complete",
       "I do not have an answer for that. Try asking in other words."},
      {"a refusal", {BrainError{BrainError::Kind::Failed, refusal}}, "refused", "failed", std::string(197, 'x') + "...",
       "chat", "error", ""},
      {"a stop", {BrainError{BrainError::Kind::Replaced, "A new request replaced this one."}}, "stopped", "stopped", "",
       "chat", "cancelled", ""},
  };
  // The cases share one store, so each gets its own turn and its rows are looked up by that turn.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    queue(c.steps);
    const auto turn = row("what is due?");
    EXPECT_EQ(run(turn), c.outcome);
    const auto job = job_of(turn);
    EXPECT_EQ(job.status, c.status);
    EXPECT_EQ(job.last_error, c.last_error);
    const auto reply = reply_of(turn);
    EXPECT_EQ(reply.kind, c.kind);
    EXPECT_EQ(reply.status, c.reply_status);
    EXPECT_EQ(reply.text, c.text);
    if (c.outcome == "refused") {
      EXPECT_EQ(reply.error, refusal);
      // The text matches no known reason, so no code is set.
      EXPECT_FALSE(reply.error_code);
    }
    if (c.outcome == "answer") {
      EXPECT_EQ((*reply.payload)["runtime"], true);
      EXPECT_EQ((*reply.payload)["job"]["status"], "done");
    }
  }
}

TEST_F(JobEnding, ABlankAnswerWithNothingStagedIsANotice) {
  const auto turn = row("hm");
  data_lock::Connection tasks_db = service->backend().open_tasks();
  assistant_runtime::Run run(*service, store.get(), tasks_db.get(), turn);
  // The job has to exist before finish() is called, and it carries the turn's message and reply
  // ids so that the ending lands on the right rows.
  run.job = assistant_jobs::create(store.get(), {conversation, turn.message_id, turn.reply_id, "hm", "local", "m"},
                                   retention::now_utc());
  // Given straight to finish(), an answer of nothing but white space ends as "empty" with a
  // notice, unlike the blank steps in TheEndings, which end as "answer" with a chat reply. The job
  // counts as done either way.
  EXPECT_EQ(run.finish({assistant_runtime::JobEnd::Kind::Answer, " \n "}), "empty");
  EXPECT_EQ(reply_of(turn).kind, "notice");
  EXPECT_EQ(reply_of(turn).text, "I do not have an answer for that. Try asking in other words.");
  EXPECT_EQ(job_of(turn).status, "done");
}

// Interrupts running work.
TEST_F(JobEnding, AStopAfterAppliedChangesKeepsThemUndoable) {
  const auto turn = row("stop");
  data_lock::Connection tasks_db = service->backend().open_tasks();
  assistant_runtime::Run run(*service, store.get(), tasks_db.get(), turn);
  run.job = assistant_jobs::create(store.get(), {conversation, turn.message_id, turn.reply_id, "stop", "local", "m"},
                                   retention::now_utc());
  // Two changes already made: the first can still be undone until 2099, the second has been undone
  // and carries the earlier limit of 2098.
  run.job.applied = {{"made Call Ana", "create", {7}, {json{{"created", 7}}}, std::string("2099-01-01 00:00:00"), false},
                     {"made Pay rent", "create", {8}, {}, std::string("2098-01-01 00:00:00"), true}};
  EXPECT_EQ(run.finish({assistant_runtime::JobEnd::Kind::Stop, ""}), "stopped");
  const auto reply = reply_of(turn);
  // A stop with nothing applied leaves an empty cancelled chat reply; with changes made it has to
  // tell the person that they stay.
  EXPECT_EQ(reply.kind, "notice");
  EXPECT_EQ(reply.text, "Stopped. The changes already made stay, and you can undo them.");
  // Refers into the reply's payload, so the reply must outlive it.
  const json& applied = (*reply.payload)["applied"];
  EXPECT_EQ(applied["canUndo"], true);
  // One undone change out of two does not make the whole set undone.
  EXPECT_EQ(applied["undone"], false);
  EXPECT_EQ(applied["undoUntil"], "2099-01-01 00:00:00");  // the one undone does not count
  // The undone change is still listed, with its ids.
  EXPECT_EQ(applied["items"][1]["ids"], json::array({8}));
  EXPECT_EQ(job_of(turn).status, "stopped");
}

TEST_F(JobEnding, StagedChangesBecomeOneCard) {
  data_lock::Connection tasks_db = service->backend().open_tasks();
  tasks::NewTask fresh;
  fresh.title = "Call the bank";
  // A real task, so that the removal has an existing id to stage.
  const std::int64_t id = tasks::create_task_with(tasks_db.get(), fresh, retention::now_utc(), 0, false).id;
  // The first step calls the tool and the second ends the job with words. The removal is only
  // staged, which turns those words into the text of a proposal.
  queue({calls({call("remove_tasks", {{"ids", {id}}})}, true)});
  queue({words("  I will remove it.  ", true)});
  const auto turn = row("remove the bank task");
  EXPECT_EQ(run(turn), "proposal");
  const auto reply = reply_of(turn);
  EXPECT_EQ(reply.kind, "proposal");
  EXPECT_EQ(reply.text, "I will remove it.");
  EXPECT_EQ((*reply.payload)["runtime"], true);
  EXPECT_EQ((*reply.payload)["job"]["status"], "done");
  EXPECT_TRUE(reply.payload->contains("steps"));
  // The job is done, yet the staged change stays on its row.
  EXPECT_EQ(job_of(turn).staged["entries"].size(), 1u);
}

TEST_F(JobEnding, ErrorCodesOfRefusals) {
  // The code is worked out from the refusal's sentence. The second one speaks of both memory and a
  // missing engine, and memory wins; a sentence that fits no reason gets no code, but its text is
  // still kept.
  for (const auto& [text, code] : std::vector<std::pair<std::string, std::optional<std::string>>>{
           {"The Offline Lock is on, so the cloud engine cannot be used.", "offlineLock"},
           {"It needs at least 8 GB, and the engine is missing.", "memory"},
           {"Something else went wrong.", std::nullopt}}) {
    queue({BrainError{BrainError::Kind::Failed, text}});
    const auto turn = row("go");
    ASSERT_EQ(run(turn), "refused");
    EXPECT_EQ(reply_of(turn).error_code, code) << text;
    EXPECT_EQ(reply_of(turn).error, text);
  }
}

// A reply that cannot be written after the job was saved done leaves the job failed, so it can be continued.
TEST_F(JobEnding, AReplyThatCannotBeWrittenLeavesTheJobFailed) {
  // Refuses only the change of a message to complete. Other statuses and the job table stay
  // writable, so the job can still be set to failed after the reply's write has thrown.
  sql::exec(store.get(),
            "CREATE TRIGGER refuse_answers BEFORE UPDATE OF status ON message WHEN NEW.status = 'complete' "
            "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END");
  queue({words("Two tasks are due.")});
  const auto turn = row("what is due?");
  EXPECT_THROW(run(turn), vx::Failure);
  const auto job = job_of(turn);
  EXPECT_EQ(job.status, "failed");
  EXPECT_FALSE(job.last_error.empty());
  sql::exec(store.get(), "DROP TRIGGER refuse_answers");
}

TEST(HonestSentence, WhatTheWaitingNoticeSays) {
  assistant_jobs::Job job;
  job.steps_used = 3;
  // With no plan the sentence counts steps used, 3 here, not the 2 receipts. An empty last error
  // reads as "something went wrong".
  job.receipts = {{2, "looked at 4 tasks"}, {2, "staged a move"}};
  EXPECT_EQ(assistant_runtime::honest_sentence(job),
            "I made 3 steps and then stopped, because something went wrong. Press Continue and I will carry on from "
            "there.");
  job.last_error = "a step took too long";
  // One part is done and the second is under way, so the sentence names part 2 as the place where
  // it stopped.
  job.plan = {{1, "a", "done"}, {2, "b", "doing"}, {3, "c", "todo"}};
  EXPECT_EQ(assistant_runtime::honest_sentence(job),
            "I finished 1 of 3 parts and stopped at part 2, because a step took too long. Press Continue and I will "
            "carry on from there.");
  // A skipped part counts as finished, which makes 2 of 3. No part is under way any more, so none
  // is named.
  job.plan[1].state = "skipped";
  EXPECT_EQ(assistant_runtime::honest_sentence(job),
            "I finished 2 of 3 parts and stopped, because a step took too long. Press Continue and I will carry on "
            "from there.");
  // Runs of white space become one space before the length is judged. "a long text" is far over 2,
  // which leaves room for nothing but the dots, while "ab cd" is exactly 5 and stays whole.
  EXPECT_EQ(assistant_runtime::cut("a  long\n text", 2), "...");
  EXPECT_EQ(assistant_runtime::cut("  ab \t cd ", 5), "ab cd");
}

// Through the chat service: the rows a send stores, then the thread's finished reply.
TEST_F(JobEnding, AMessageSentInRuntimeMode) {
  queue({calls({call("overview")}), words("Nothing is late.")});
  assistant_chat::SendArgs args;
  args.text = "anything late?";
  args.source = "typed";
  args.tz_offset_minutes = 961;  // beyond 960: the computer's own offset is used
  const auto sent = service->send(args);
  EXPECT_EQ(sent.user_message.payload, json::parse(R"({"route":"runtime"})"));
  // The send returns while the job is still at work, so the reply is not finished yet.
  EXPECT_EQ(sent.reply.status, "streaming");
  ASSERT_TRUE(sent.chat_id);
  EXPECT_TRUE(sent.chat_id->starts_with("conversations-tool-" + std::to_string(sent.reply.id) + "-"));
  // Waits up to 10 seconds for the reply to finish, then up to 2 more for the thread to go. The
  // reply can be complete a moment before its thread is gone, and the last checks need both.
  for (int i = 0; i < 500 && assistant_store::get_message(store.get(), sent.reply.id).status == "streaming"; ++i)
    std::this_thread::sleep_for(20ms);
  for (int i = 0; i < 100 && assistant_runtime::thread_runs_for(sent.reply.id); ++i) std::this_thread::sleep_for(20ms);
  const auto reply = assistant_store::get_message(store.get(), sent.reply.id);
  EXPECT_EQ(reply.status, "complete");
  EXPECT_EQ(reply.text, "Nothing is late.");
  const auto job = assistant_jobs::by_reply(store.get(), sent.reply.id);
  ASSERT_TRUE(job);
  EXPECT_EQ(job->status, "done");
  EXPECT_EQ(job->goal, "anything late?");
  EXPECT_FALSE(service->get(sent.conversation.id, std::nullopt, std::nullopt).active);
  EXPECT_FALSE(assistant_runtime::thread_runs_for(sent.reply.id));
}

TEST_F(JobEnding, AThreadThatCannotStartFailsItsReply) {
  // Stands in for a thread that does not start. Nothing runs in the background, so the failed
  // reply is there as soon as send() returns and no waiting is needed.
  assistant_runtime::set_thread_start([](const std::string&, std::function<void()>) { return false; });
  assistant_chat::SendArgs args;
  args.text = "hello";
  args.source = "typed";
  const auto sent = service->send(args);
  const auto reply = assistant_store::get_message(store.get(), sent.reply.id);
  EXPECT_EQ(reply.status, "error");
  EXPECT_EQ(reply.error, assistant_chat::kCouldNotAnswer);
  EXPECT_EQ(sent.reply.status, "error");
  EXPECT_FALSE(service->get(sent.conversation.id, std::nullopt, std::nullopt).active);
}

// A step engine that fails with an exception instead of an answer.
class ThrowingBrain final : public assistant_brain::Brain {
 public:
  explicit ThrowingBrain(std::function<void()> fail) : fail_(std::move(fail)) {}
  StepResult step(const assistant_brain::StepInput&) override {
    fail_();
    // Reached only if the given function returns; the ones used here throw.
    return BrainError{BrainError::Kind::Stalled, "unreachable"};
  }
  const char* kind() const override { return "local"; }

 private:
  std::function<void()> fail_;
};

// A sentence that ends a job reaches the person; any other error's own text stays in the log.
TEST_F(JobEnding, AnErrorInsideTheJobThreadReachesThePersonAsASentence) {
  // The first error is a vx::Failure, whose text is shown as it is. The second is a standard
  // exception, so the person gets the general sentence instead of its raw text.
  const std::vector<std::pair<std::function<void()>, std::string>> cases{
      {[] { throw vx::Failure("database is locked"); }, "database is locked"},
      {[] { throw std::out_of_range("[json.exception.out_of_range.403] key 'id' not found"); },
       assistant_chat::kCouldNotAnswer}};
  for (const auto& [fail, shown] : cases) {
    // The function is captured by copy, so the maker does not hang on the loop's own variable.
    assistant_runtime::set_brain_maker([fail](const assistant_chat::AppBackend&, const std::optional<std::string>&) {
      return std::make_unique<ThrowingBrain>(fail);
    });
    assistant_chat::SendArgs args;
    args.text = "what is due?";
    args.source = "typed";
    // Capturing starts before the send and ends after the wait for the thread, so that the lines
    // the job writes to the log are caught.
    testing::internal::CaptureStderr();
    const auto sent = service->send(args);
    for (int i = 0; i < 500 && assistant_runtime::thread_runs_for(sent.reply.id); ++i) std::this_thread::sleep_for(20ms);
    const std::string log = testing::internal::GetCapturedStderr();
    const auto reply = assistant_store::get_message(store.get(), sent.reply.id);
    EXPECT_EQ(reply.status, "error") << shown;
    EXPECT_EQ(reply.error, shown);
    EXPECT_EQ(assistant_jobs::by_reply(store.get(), sent.reply.id)->status, "failed") << shown;
    const bool raw_logged = log.find("[assistant runtime] a job failed: [json.exception") != std::string::npos;
    // Checked both ways: the raw text must be in the log when it was kept from the person, and
    // that line must be absent when the sentence was shown.
    EXPECT_EQ(raw_logged, shown == assistant_chat::kCouldNotAnswer) << log;
  }
}

TEST_F(JobEnding, ABusyComputerRefusesBeforeAnyJobUnlessStartedAnyway) {
  // Replaces the real check, so the result does not hang on how loaded the machine is.
  assistant_agent::set_busy_check([](const assistant_chat::AppBackend&, bool start_anyway) {
    return start_anyway ? std::nullopt : std::optional<std::string>("The computer is busy right now.");
  });
  const auto turn = row("go");
  EXPECT_EQ(run(turn), "busy");
  EXPECT_EQ(reply_of(turn).status, "error");
  EXPECT_EQ(reply_of(turn).error, "The computer is busy right now.");
  EXPECT_EQ(reply_of(turn).error_code, "busy");
  // The refusal comes before a job is made, so the reply has an error but no job row.
  EXPECT_FALSE(assistant_jobs::by_reply(store.get(), turn.reply_id));

  queue({words("Gone ahead.")});
  auto anyway = row("go anyway");
  // The same busy answer would refuse this turn too; the flag alone lets it through.
  anyway.start_anyway = true;
  EXPECT_EQ(run(anyway), "answer");
}

TEST_F(JobEnding, TasksSwitchedOffFailTheReplyWithoutAJob) {
  change([](settings::AppSettings& s) { s.tasks_enabled = false; });
  const auto turn = row("go");
  // The run throws before it makes a job and leaves the reply to its caller, so fail_row is called
  // here to write the error.
  EXPECT_THROW(run(turn), vx::Failure);
  assistant_runtime::fail_row(*service, turn, "Tasks are switched off.");
  EXPECT_EQ(reply_of(turn).error, "Tasks are switched off.");
  EXPECT_EQ(reply_of(turn).status, "error");
  EXPECT_FALSE(assistant_jobs::by_reply(store.get(), turn.reply_id));
  // A turn that was never run has no job either, and failing its row must not throw.
  assistant_runtime::fail_row(*service, row("again"), "Stopped.");
}

}  // namespace
}  // namespace runtime_tests
