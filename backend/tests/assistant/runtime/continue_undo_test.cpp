// A stored job taken up again, on crafted job rows: Continue and its refusals, Undo of applied changes with one
// entry that no longer goes back, and the pass after a restart over jobs the last run left running.
#include "runtime_fixture.hpp"

#include "protection/sql.hpp"
#include "support/log_watch.hpp"
#include "tasks/tasks_create.hpp"
#include "tasks/tasks_services.hpp"

namespace runtime_tests {
namespace {

using namespace std::chrono_literals;

// Builds jobs by writing their rows directly, so a test can begin from any state, such as one cut
// off by a crash, without running a turn to get there.
class JobAgain : public RuntimeJob {
 protected:
  // A job row for the turn in the given state, saved at `saved`.
  assistant_jobs::Job job_for(const assistant_runtime::Turn& turn, const std::string& status,
                              const std::string& saved = retention::now_utc()) {
    // A new job takes no status, so it is saved a second time with the one wanted. Both writes use
    // the same stamp, which lets a test date a job back to an earlier run.
    auto job = assistant_jobs::create(store.get(), {conversation, turn.message_id, turn.reply_id, turn.text, "local", "m"},
                                      saved);
    job.status = status;
    assistant_jobs::save(store.get(), job, saved);
    return job;
  }
  // The store opened as by the next start of the application: the jobs running now are the last run's.
  void next_start() {
    // Clearing the mark makes the next open sweep the store as a new process would. Rows written
    // before this call belong to the last run, rows written after it to the present one.
    assistant_store::SWEPT = false;
    store = service->backend().open_store();
  }
  void settle(std::int64_t reply_id) {
    // Waits for both the thread and the reply, since the checks that follow read the job as well
    // as the message. After about 6 seconds (300 waits of 20 ms) it simply returns, and those
    // checks then show what is unfinished.
    for (int i = 0; i < 300 && (assistant_runtime::thread_runs_for(reply_id) ||
                                assistant_store::get_message(store.get(), reply_id).status == "streaming");
         ++i)
      std::this_thread::sleep_for(20ms);
  }
  // Returns the refusal's sentence, or a marker when the act went through, so that tests and
  // threads can compare outcomes as text. Only vx::Failure counts as a refusal; other exceptions
  // pass on.
  std::string refusal(const std::function<void()>& act) {
    try {
      act();
    } catch (const vx::Failure& failure) {
      return failure.what();
    }
    return "(no refusal)";
  }
};

TEST_F(JobAgain, ContinueTakesUpAWaitingJob) {
  const auto done = row("a");
  job_for(done, "done");
  const auto running = row("b");
  job_for(running, "running");
  // This turn has no job row at all, and it is refused with the same sentence as a job that is
  // done or running.
  const auto none = row("c");
  for (const auto* turn : {&done, &running, &none})
    EXPECT_EQ(refusal([&] { assistant_runtime::on_continue(*service, store.get(), turn->reply_id, false, 0); }),
              assistant_runtime::kNotWaiting);

  const auto turn = row("tidy my week");
  auto job = job_for(turn, "waiting_you");
  // Set above zero so that the 0 checked at the end proves that a person's Continue starts this
  // count afresh.
  job.resumes_used = 4;
  job.last_error = "a step took too long";
  assistant_jobs::save(store.get(), job, retention::now_utc());
  // The reply starts as a finished notice, so its change to a streaming chat message can be seen
  // below.
  assistant_store::finish_tool_reply(store.get(), turn.reply_id, "notice", "I made 4 steps", json{{"runtime", true}},
                                     retention::now_utc());
  // Slows the scripted answer so the job is still at work while the second Continue and the Undo
  // are tried. Without the delay it could be done already, and the refusals would not test a
  // running job.
  script->delay = 200ms;
  queue({words("Tidied.")});
  // Returns while the work goes on in its own thread: the message it hands back is still
  // streaming, with the first step in its payload.
  const auto reply = assistant_runtime::on_continue(*service, store.get(), turn.reply_id, false, 1000);
  EXPECT_EQ(reply.mode, "replace");
  EXPECT_EQ(reply.message.kind, "chat");
  EXPECT_EQ(reply.message.status, "streaming");
  EXPECT_EQ(reply.message.payload, json::parse(R"({"runtime":true,"step":"runtime:thinking"})"));
  EXPECT_EQ(refusal([&] { assistant_runtime::on_continue(*service, store.get(), turn.reply_id, false, 0); }),
            assistant_runtime::kNotWaiting);  // its thread runs
  EXPECT_EQ(refusal([&] { assistant_runtime::undo_applied(*service, store.get(), turn.reply_id, 0); }),
            assistant_runtime::kNoUndo);
  settle(turn.reply_id);
  const auto after = job_of(turn);
  EXPECT_EQ(after.status, "done");
  // The stored job itself was carried on; no second job was made for the turn.
  EXPECT_EQ(after.id, job.id);
  EXPECT_EQ(after.resumes_used, 0u);
  EXPECT_EQ(reply_of(turn).text, "Tidied.");
}

TEST_F(JobAgain, UndoPutsBackWhatItCanOnce) {
  data_lock::Connection tasks_db = service->backend().open_tasks();
  tasks::NewTask fresh;
  fresh.title = "Water the plants";
  // A new task is open, just as a reopened one would be, so undoing "reopened" has to close it.
  const std::int64_t id = tasks::create_task_with(tasks_db.get(), fresh, retention::now_utc(), 0, false).id;
  const auto turn = row("reopen the plants");
  auto job = job_for(turn, "done");
  // One applied change with two undo entries: the first names the task made above, the second an
  // id that no task has. The empty value after them is the time limit for undoing, here none.
  job.applied = {{"opened Water the plants again", "reopen", {id}, {json{{"reopened", id}}, json{{"reopened", 99999}}},
                  std::nullopt, false}};
  assistant_jobs::save(store.get(), job, retention::now_utc());
  assistant_store::set_payload(store.get(), turn.reply_id,
                               json{{"runtime", true},
                                    {"applied", {{"items", {{{"text", "x"}, {"undone", false}}}}, {"canUndo", true}}}},
                               true, retention::now_utc());

  const auto message = assistant_runtime::undo_applied(*service, store.get(), turn.reply_id, 0);
  const json& applied = (*message.payload)["applied"];
  EXPECT_EQ(applied["note"], "Undone, except 1 that changed since. Those were left as they are.");
  EXPECT_EQ(applied["canUndo"], false);
  EXPECT_EQ(applied["undone"], true);
  // The item counts as undone although one of its entries could not go back; the note carries that
  // exception.
  EXPECT_EQ(applied["items"][0]["undone"], true);
  EXPECT_EQ(tasks::get_task(tasks_db.get(), id)->status, "done");
  // The mark is kept in the job row as well as in the message, and the second Undo below is
  // refused.
  EXPECT_TRUE(job_of(turn).applied[0].undone);
  EXPECT_EQ(refusal([&] { assistant_runtime::undo_applied(*service, store.get(), turn.reply_id, 0); }),
            assistant_runtime::kNoUndo);
  bool told = false;
  // Each event of this name overwrites the result, so the last one decides, and its whole payload
  // has to match.
  for (const auto& e : shell.events())
    if (e.name == "assistant-tasks-changed")
      told = e.payload == json{{"conversationId", conversation}, {"messageId", turn.reply_id}, {"action", "runtime"},
                               {"undone", true}};
  EXPECT_TRUE(told);
}

TEST_F(JobAgain, ManyUndosAtOnceUndoOnce) {
  data_lock::Connection tasks_db = service->backend().open_tasks();
  // Two like jobs that each reopened a task: one is undone once, the other by forty callers at once.
  auto reopened_job = [&](const std::string& title) {
    tasks::NewTask fresh;
    fresh.title = title;
    const std::int64_t id = tasks::create_task_with(tasks_db.get(), fresh, retention::now_utc(), 0, false).id;
    const auto turn = row("reopen " + title);
    auto job = job_for(turn, "done");
    job.applied = {{"opened " + title + " again", "reopen", {id}, {json{{"reopened", id}}}, std::nullopt, false}};
    assistant_jobs::save(store.get(), job, retention::now_utc());
    return std::pair{id, turn.reply_id};
  };
  auto events_of = [&](std::int64_t task) {
    std::vector<std::string> kinds;
    // Ordered by id, so two histories can be compared step by step in the order they were written.
    sql::Statement select(tasks_db.get(), "SELECT kind FROM task_event WHERE task_id = ?1 ORDER BY id");
    select.bind_all(task);
    while (select.step()) kinds.push_back(select.text(0));
    return kinds;
  };
  const auto [once_task, once_reply] = reopened_job("Water the plants");
  const auto [many_task, many_reply] = reopened_job("Feed the cat");
  // The single undo is the yardstick: its task's history is what the other task must show after
  // forty callers.
  assistant_runtime::undo_applied(*service, store.get(), once_reply, 0);
  // Counted after the single undo, so that its event is not mistaken for one from the forty
  // callers. The log watch starts here for the same reason.
  const std::size_t events_before = shell.events().size();
  test_support::LogWatch log;

  // Sized before any thread starts, so the elements never move and each caller writes only its
  // own.
  std::vector<std::string> answers(40);
  std::vector<std::thread> callers;
  for (auto& answer : answers)
    callers.emplace_back([&] {
      // A connection for each caller makes them compete in the store itself, as separate requests
      // would.
      data_lock::Connection own = service->backend().open_store();
      answer = refusal([&] { assistant_runtime::undo_applied(*service, own.get(), many_reply, 0); });
    });
  for (auto& caller : callers) caller.join();

  // Exactly one caller undoes the change, and the other 39 get the ordinary refusal, not some
  // error about a busy store.
  EXPECT_EQ(std::count(answers.begin(), answers.end(), "(no refusal)"), 1);
  EXPECT_EQ(std::count(answers.begin(), answers.end(), assistant_runtime::kNoUndo), 39);
  int told = 0;
  const auto events = shell.events();
  for (std::size_t i = events_before; i < events.size(); ++i) told += events[i].name == "assistant-tasks-changed";
  EXPECT_EQ(told, 1);
  EXPECT_EQ(log.count("[assistant runtime] changes made at once were undone"), 1);
  // Equal histories show that the task was closed once; a second undo that slipped through could
  // leave an extra event even with the status right.
  EXPECT_EQ(events_of(many_task), events_of(once_task));
  EXPECT_EQ(tasks::get_task(tasks_db.get(), many_task)->status, "done");
}

TEST_F(JobAgain, UndoRefusals) {
  const auto running = row("a");
  // The change could be undone by its contents; it is refused because the job is still running.
  auto job = job_for(running, "running");
  job.applied = {{"x", "reopen", {1}, {json{{"reopened", 1}}}, std::nullopt, false}};
  assistant_jobs::save(store.get(), job, retention::now_utc());
  EXPECT_EQ(refusal([&] { assistant_runtime::undo_applied(*service, store.get(), running.reply_id, 0); }),
            assistant_runtime::kNoUndo);

  const auto late = row("b");
  auto old = job_for(late, "done");
  // The same change in a finished job, but its time limit for undoing is long past.
  old.applied = {{"x", "reopen", {1}, {json{{"reopened", 1}}}, std::string("2024-01-01 00:00:00"), false}};
  assistant_jobs::save(store.get(), old, retention::now_utc());
  EXPECT_EQ(refusal([&] { assistant_runtime::undo_applied(*service, store.get(), late.reply_id, 0); }),
            assistant_runtime::kNoUndo);

  const auto nothing = row("c");
  // A finished job that applied nothing has nothing to undo.
  job_for(nothing, "done");
  EXPECT_EQ(refusal([&] { assistant_runtime::undo_applied(*service, store.get(), nothing.reply_id, 0); }),
            assistant_runtime::kNoUndo);

  const auto off = row("d");
  auto kept = job_for(off, "done");
  kept.applied = {{"x", "reopen", {1}, {json{{"reopened", 1}}}, std::nullopt, false}};
  assistant_jobs::save(store.get(), kept, retention::now_utc());
  change([](settings::AppSettings& s) { s.tasks_enabled = false; });
  // Tasks being off has a sentence of its own. The change is not marked as undone, so the refusal
  // does not use up the undo.
  EXPECT_EQ(refusal([&] { assistant_runtime::undo_applied(*service, store.get(), off.reply_id, 0); }),
            "Tasks are switched off.");
  EXPECT_FALSE(job_of(off).applied[0].undone);
}

TEST_F(JobAgain, TheResumePassAfterARestart) {
  // An hour back, so these jobs are clearly older than the start simulated below.
  const std::string before =
      assistant_store::stamp_of(*assistant_store::stamp_secs(retention::now_utc()) - 3600);  // the last run
  // Shortens the wait before a job is carried on; it is shared by the whole process, so the end of
  // the test sets it back to 4000 ms.
  assistant_runtime::RESTART_DELAY_MS = 50ms;
  const auto again = row("closed twice");
  auto twice = job_for(again, "running", before);
  // This job was already carried on once after a restart. A second interruption hands it to the
  // person, while the job with no restart behind it is taken up by itself.
  twice.restarts_used = 1;
  assistant_jobs::save(store.get(), twice, before);
  const auto first = row("closed once");
  job_for(first, "running", before);
  // Has to stand between the old rows and the new one: it is what separates the last run's jobs
  // from this run's.
  next_start();
  const auto fresh = row("begun in this run");
  job_for(fresh, "running");
  // One answer only, because one job alone should be carried on.
  queue({words("Carried on.")});

  assistant_runtime::resume_after_restart(shell);
  // Checked straight after the pass: handing a job to the person does not wait for the restart
  // delay.
  EXPECT_EQ(job_of(again).status, "waiting_you");
  EXPECT_EQ(reply_of(again).kind, "notice");
  EXPECT_NE(reply_of(again).text.find("because the app was closed again while it worked."), std::string::npos);
  EXPECT_EQ((*reply_of(again).payload)["job"]["maxSteps"], 40);
  EXPECT_EQ((*reply_of(again).payload)["canContinue"], true);

  // Longer than the 50 ms delay. Until the delayed thread starts, settle could find neither a
  // thread nor a streaming reply and return too early.
  std::this_thread::sleep_for(150ms);
  settle(first.reply_id);
  EXPECT_EQ(job_of(first).status, "done");
  EXPECT_EQ(job_of(first).restarts_used, 1u);
  EXPECT_EQ(reply_of(first).text, "Carried on.");
  const auto steps = announced();
  ASSERT_FALSE(steps.empty());
  EXPECT_EQ(steps.front(), "runtime:continuing");
  for (const auto& e : shell.events())
    if (e.name == "assistant-tool-step" && e.payload["step"] == "runtime:continuing")
      EXPECT_EQ(e.payload["job"]["continuingStep"], 1);  // no part in hand: the next step
  EXPECT_EQ(job_of(fresh).status, "running");  // not this pass's to take up
  assistant_runtime::RESTART_DELAY_MS = 4000ms;
}

TEST_F(JobAgain, ARetryTakesUpTheJobUnlessItIsDone) {
  const auto turn = row("sort my week");
  auto job = job_for(turn, "failed");
  // The reply itself has to have failed too: a retry of a complete reply is refused, as the check
  // after the first retry shows.
  assistant_store::fail_tool_reply(store.get(), turn.reply_id, "error", std::string("The engine stopped."),
                                   retention::now_utc());
  queue({words("Sorted.")});
  const auto again = service->retry(turn.reply_id, false, 0);
  EXPECT_EQ(again.mode, "replace");
  EXPECT_EQ(again.message.status, "streaming");
  settle(turn.reply_id);
  // The failed job is taken up under its own id and brought to its end.
  EXPECT_EQ(job_of(turn).id, job.id);
  EXPECT_EQ(job_of(turn).status, "done");
  EXPECT_EQ(reply_of(turn).text, "Sorted.");
  EXPECT_EQ(refusal([&] { service->retry(turn.reply_id, false, 0); }), "This reply is complete.");

  const auto finished = row("plan tomorrow");
  const auto old = job_for(finished, "done");
  // The reply was cancelled, so a retry is allowed, though the job behind it is done. The job's
  // state then decides that a new one is made.
  assistant_store::fail_tool_reply(store.get(), finished.reply_id, "cancelled", std::nullopt, retention::now_utc());
  queue({words("Planned.")});
  service->retry(finished.reply_id, false, 0);
  settle(finished.reply_id);
  EXPECT_NE(job_of(finished).id, old.id);  // a done job is not taken up: the retry makes a new one
  EXPECT_EQ(reply_of(finished).text, "Planned.");

  change([](settings::AppSettings& s) { s.assistant_runtime = false; });
  // With runtime mode off the retry is not taken here and the call returns nothing, even for a
  // turn that has a job.
  EXPECT_FALSE(assistant_runtime::on_retry({*service, store.get(), assistant_store::get_message(store.get(), turn.message_id),
                                            turn.reply_id, false, std::nullopt}));
}

// Interrupts running work.
TEST_F(JobAgain, WithRuntimeModeOffTheResumeStopsJobs) {
  const std::string before = assistant_store::stamp_of(*assistant_store::stamp_secs(retention::now_utc()) - 3600);
  const auto turn = row("x");
  job_for(turn, "running", before);
  next_start();
  // Switched off only after the job was left running, so the pass meets work it may no longer
  // carry on and has to end it.
  change([](settings::AppSettings& s) { s.assistant_runtime = false; });
  assistant_runtime::resume_after_restart(shell);
  EXPECT_EQ(job_of(turn).status, "stopped");
  EXPECT_EQ(reply_of(turn).status, "cancelled");  // left as the crash repair left it
}

}  // namespace
}  // namespace runtime_tests
