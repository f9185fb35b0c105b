// The step loop of runtime jobs with a scripted step engine on real stores: how each kind of step moves the job
// (plan parts, notes, answers, waits), the stumbles and their count across runs, the reading limit, the sizes by
// engine and the watchdog.
#include "runtime_fixture.hpp"

namespace runtime_tests {
namespace {

using namespace std::chrono_literals;

// Adds nothing to the fixture; it gives these tests a suite name of their own.
class StepLoop : public RuntimeJob {};

// Puts a plan on a step that already has its words or calls, since one step can carry both.
StepOutput planned(std::vector<std::string> parts, StepOutput out) {
  out.plan = std::move(parts);
  return out;
}

// Runs each script to its end and checks the outcome, the state of each plan part and the reply's
// text. The cases share one conversation, but each has its own message, reply and job.
TEST_F(StepLoop, HowStepsEndTheRun) {
  struct Case {
    const char* name;
    std::string engine;
    std::vector<StepResult> steps;
    std::string outcome, text;
    std::vector<std::string> states;  // the plan's parts after the run
  };
  const std::vector<std::string> three = {"find", "change", "tell"};
  // With a plan, plain words are only a note unless they ask something: "thinking", "still" and
  // "hm" use up part a, which is skipped, and "done now" then finishes b and becomes the answer.
  // The question ends the run at once, with its trailing spaces trimmed and part 1 still "doing".
  // The long dash in "All set" is stored as a plain "-". On the cloud engine the second done
  // closes all three parts together.
  const std::vector<Case> cases = {
      {"a question ends the job with its plan open", "local",
       {planned(three, words("Which list do you mean?  "))}, "answer", "Which list do you mean?",
       {"doing", "todo", "todo"}},
      {"local words with done finish a part, the last part answers", "local",
       {planned(three, words("found them", true)), words("changed", true), words("All set \xE2\x80\x94 three done.", true)},
       "answer", "All set - three done.", {"done", "done", "done"}},
      {"three notes without done skip the part", "local",
       {planned({"a", "b"}, words("thinking")), words("still"), words("hm"), words("done now", true)}, "answer",
       "done now", {"skipped", "done"}},
      {"cloud notes the first done, answers on the second", "cloud:groq",
       {planned(three, words("I think that is all", true)), words("That is all.", true)}, "answer", "That is all.",
       {"done", "done", "done"}},
      {"no plan: words answer at once", "local", {words("Nothing is due.")}, "answer", "Nothing is due.", {}},
      {"an engine refusal", "local", {BrainError{BrainError::Kind::Failed, "The Offline Lock is on."}}, "refused", "",
       {}},
      {"a replaced request stops", "local", {BrainError{BrainError::Kind::Replaced, "A new request replaced this one."}},
       "stopped", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    engine(c.engine);
    queue(c.steps);
    const auto turn = row("sort my week");
    EXPECT_EQ(run(turn), c.outcome);
    const auto job = job_of(turn);
    std::vector<std::string> states;
    for (const auto& part : job.plan) states.push_back(part.state);
    EXPECT_EQ(states, c.states);
    // Only answers have their text compared; the empty text of the refused and stopped cases is
    // not checked.
    if (c.outcome == "answer") EXPECT_EQ(reply_of(turn).text, c.text);
    std::lock_guard lock(script->mutex);
    // An empty queue shows that the run took every step of the script and did not end early. The
    // clear keeps a failed case from feeding its leftovers to the next.
    EXPECT_TRUE(script->answers.empty());
    script->answers.clear();
  }
}

// On a cloud engine the first done is kept as a receipt and the run goes on. The second done ends
// it and adds no receipt, so the count stays at one.
TEST_F(StepLoop, TheCloudDoneIsNotedOnceAsAReceipt) {
  engine("cloud:groq");
  queue({planned({"a", "b"}, words("first look", true)), words("over", true)});
  const auto turn = row("plan");
  ASSERT_EQ(run(turn), "answer");
  const auto job = job_of(turn);
  ASSERT_EQ(job.receipts.size(), 1u);
  EXPECT_EQ(job.receipts[0].text, "note: first look");
  std::lock_guard lock(script->mutex);
  ASSERT_EQ(script->inputs.size(), 2u);
  // The second step is still told "done 0, at 1": the first done did not close a part of the plan.
  EXPECT_NE(script->inputs[1].context.task.find("plan 2 steps, done 0, at 1. continue from 1."), std::string::npos);
  EXPECT_EQ(script->inputs[0].max_tokens, 1500u);
}

TEST_F(StepLoop, StumblesNudgeAndTheFourthWaits) {
  // A repeated call, then an empty step twice: two stumbles in this run after two in earlier runs.
  const auto turn = row("clean up");
  // The job is created by hand so that it can start with two stumbles already counted. The turn's
  // job_id then makes run continue this job.
  assistant_jobs::Job job = assistant_jobs::create(
      store.get(), {conversation, turn.message_id, turn.reply_id, "clean up", "local", "m"}, retention::now_utc());
  job.resumes_used = 2;
  assistant_jobs::save(store.get(), job, retention::now_utc());
  auto again = turn;
  again.job_id = job.id;
  // The first overview runs. The second is a repeat, which is stumble 3 of the job. The first
  // empty answer only earns a nudge, and the second is stumble 4, where the job stops and waits
  // for the person.
  queue({calls({call("overview")}), calls({call("overview")}), StepOutput{}, StepOutput{}});
  EXPECT_EQ(run(again), "waiting");
  const auto stored = job_of(turn);
  EXPECT_EQ(stored.status, "waiting_you");
  EXPECT_EQ(stored.resumes_used, 4u);
  // The same reason appears in the notice's sentence below, so the two have to change together.
  EXPECT_EQ(stored.last_error, "an answer had no call and no words");
  const auto reply = reply_of(turn);
  EXPECT_EQ(reply.kind, "notice");
  // The count is the job's own: the repeat and the two empty answers were steps too.
  EXPECT_EQ(stored.steps_used, 4u);
  EXPECT_EQ(reply.text, "I made 4 steps and then stopped, because an answer had no call and no words. Press Continue "
                        "and I will carry on from there.");
  EXPECT_EQ((*reply.payload)["canContinue"], true);
  // Five records for four steps: the last empty answer leaves its own retry line and then the
  // stumble's line with the reason.
  EXPECT_EQ(steps_of(reply), (std::vector<std::string>{"call:overview", "retry:the same call came twice in a row",
                                                       "retry:The answer had no call and no words.",
                                                       "retry:The answer had no call and no words.",
                                                       "retry:an answer had no call and no words"}));
  std::lock_guard lock(script->mutex);
  ASSERT_EQ(script->inputs.size(), 4u);
  // Inputs count from 0, so inputs[2] is the step right after the repeat and inputs[3] the one
  // after the first empty answer. Each nudge reaches the model in the next step's task text.
  EXPECT_NE(script->inputs[2].context.task.find("stuck: the same call came twice in a row."), std::string::npos);
  EXPECT_NE(script->inputs[3].context.task.find("no call and no words. call a tool, or say the answer."),
            std::string::npos);
}

// When nothing in the run succeeded, the notice gives no number, although the job has counted its
// attempts.
TEST_F(StepLoop, AJobWhoseStepsAllFailedSaysNoStepRan) {
  const struct {
    const char* name;
    std::vector<StepResult> steps;
    std::string text;
  } cases[] = {
      {"the engine never answers", {},
       "I stopped before I could make a step, because the engine could not answer. Press Continue and I will carry "
       "on from there."},
      {"a call that fails, an empty answer, then no answer", {calls({call("no_such_tool")}), StepOutput{}, StepOutput{}},
       "I stopped before I could make a step, because the engine could not answer. Press Continue and I will carry "
       "on from there."},
  };
  // The first case queues nothing, so each step stalls. The second uses up its three answers and
  // then stalls as well, which is why both end with the engine as the reason.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    queue(c.steps);
    const auto turn = row("tidy my list");
    EXPECT_EQ(run(turn), "waiting");
    // A lower bound only: the test is about the wording, and it needs just enough steps to show
    // that the job did count them.
    EXPECT_GE(job_of(turn).steps_used, 4u);
    EXPECT_EQ(reply_of(turn).text, c.text);
  }
}

TEST_F(StepLoop, ManyLooksAskForTheAnswerThenWait) {
  std::vector<StepResult> steps;
  // Each call gets different arguments (w0 to w3, then n from 0 to 2), so none is taken for a
  // repeat and only the limit on looking can stop the run.
  for (int i = 0; i < 4; ++i) steps.push_back(calls({call("find_tasks", {{"text", "w" + std::to_string(i)}})}));
  for (int i = 0; i < 3; ++i) steps.push_back(calls({call("overview", {{"n", i}})}));
  queue(steps);
  const auto turn = row("look around");
  EXPECT_EQ(run(turn), "waiting");
  const auto job = job_of(turn);
  EXPECT_EQ(job.last_error, "it kept looking through your tasks and did not get any further");
  // The request to answer is also stored as a receipt, and it is the last one because the calls
  // after it were not run.
  EXPECT_EQ(job.receipts.back().text, "note: asked to answer now after many looks");
  // Three rounds asked to answer that looked again instead: steps of the job, which the notice counts as its record does.
  EXPECT_EQ(job.steps_used, 7u);
  EXPECT_EQ(reply_of(turn).text,
            "I made 7 steps and then stopped, because it kept looking through your tasks and did not get any further. "
            "Press Continue and I will carry on from there.");
  const auto items = steps_of(reply_of(turn));
  // Two lines for three rounds: the first two refuse the calls and go on, and the third ends the
  // run as waiting.
  EXPECT_EQ(std::count(items.begin(), items.end(), "retry:Asked to answer now, so the calls were not run."), 2);
}

// Every way a job without a plan comes to wait: the notice names the steps its own record holds, the count the
// job's view shows beside it.
TEST_F(StepLoop, EveryWaitingNoticeCountsTheStepsOfItsRecord) {
  // Builds rounds of reads that all differ, so the case is decided by the limit it names and not
  // by the repeated-call stumble.
  const auto looks = [](int finds, int overviews) {
    std::vector<StepResult> steps;
    for (int i = 0; i < finds; ++i) steps.push_back(calls({call("find_tasks", {{"text", "w" + std::to_string(i)}})}));
    for (int i = 0; i < overviews; ++i) steps.push_back(calls({call("overview", {{"n", i}})}));
    return steps;
  };
  const struct {
    const char* name;
    std::vector<StepResult> steps;
    // The three values are the time for the whole run, the time for one step and the number of
    // steps. In the second case the 3 stops the run after three looks, before the looking limit of
    // the first case is reached.
    assistant_runtime::Budget budget;
    std::uint32_t steps_used;
  } cases[] = {
      {"looking too long", looks(4, 3), assistant_runtime::kLocalBudget, 7},
      {"more steps than one go allows", looks(3, 0), {std::chrono::seconds(60), std::chrono::seconds(60), 3}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    queue(c.steps);
    const auto turn = row("look around");
    ASSERT_EQ(run(turn, c.budget), "waiting");
    const auto job = job_of(turn);
    EXPECT_EQ(job.steps_used, c.steps_used);
    const auto reply = reply_of(turn);
    // rfind with position 0 matches only at the start, so this checks how the notice begins and
    // leaves the reason open.
    EXPECT_EQ(reply.text.rfind("I made " + std::to_string(c.steps_used) + " steps and then stopped, because ", 0), 0u)
        << reply.text;
    // The same number must stand in the job view inside the reply's payload, so the sentence and
    // the view cannot drift apart.
    EXPECT_EQ((*reply.payload)["job"]["stepsUsed"], c.steps_used);
    std::lock_guard lock(script->mutex);
    script->answers.clear();
  }
}

// One step offers ten different calls. The first four run on the local engine and the first eight
// on a cloud engine, and the run still goes on to the next step, whose "ok" is the answer.
TEST_F(StepLoop, OneStepTakesFourCallsLocallyAndEightOnACloud) {
  for (const auto& [name, taken] : {std::pair{"local", 4}, std::pair{"cloud:groq", 8}}) {
    engine(name);
    std::vector<assistant_ctx2::Call> ten;
    // Text and id differ for each call, so the count measures the limit per step and not the
    // handling of repeats.
    for (int i = 0; i < 10; ++i) ten.push_back(call("find_tasks", {{"text", "t" + std::to_string(i)}}, "c" + std::to_string(i)));
    queue({calls(ten), words("ok")});
    const auto turn = row("many");
    ASSERT_EQ(run(turn), "answer");
    // Calls above the limit leave no find_tasks record, so counting the records counts the calls
    // that were taken.
    const auto items = steps_of(reply_of(turn));
    EXPECT_EQ(std::count(items.begin(), items.end(), "call:find_tasks"), taken) << name;
  }
}

TEST_F(StepLoop, LimitsOfOneRunWait) {
  std::vector<StepResult> looks;
  for (int i = 0; i < 3; ++i) looks.push_back(calls({call("create_tasks", {{"n", i}})}));
  queue(looks);
  const auto turn = row("go");
  // Three steps are allowed and three are queued, so the run ends on the step count with a full
  // minute still left on both clocks.
  EXPECT_EQ(run(turn, {std::chrono::seconds(60), std::chrono::seconds(60), 3}), "waiting");
  EXPECT_EQ(job_of(turn).last_error, "it needed more steps than I allow in one go");
  EXPECT_EQ(job_of(turn).steps_used, 3u);

  const auto late = row("go on");
  // A run time of zero is already used up, so the reason is time although 40 steps are allowed.
  // Nothing is queued either, and the reason is still not a stall.
  EXPECT_EQ(run(late, {std::chrono::milliseconds(0), std::chrono::seconds(60), 40}), "waiting");
  EXPECT_EQ(job_of(late).last_error, "it ran longer than I allow in one go");
}

// Each step takes 300 ms against a limit of 50 ms, and two steps are allowed. Both are given up
// on, and their words must not turn into the answer when they arrive later.
TEST_F(StepLoop, TheWatchdogIgnoresALateResult) {
  script->delay = 300ms;
  queue({words("late answer"), words("on time")});
  const auto turn = row("slow");
  EXPECT_EQ(run(turn, {std::chrono::seconds(60), 50ms, 2}), "waiting");
  const auto items = steps_of(reply_of(turn));
  ASSERT_FALSE(items.empty());
  // The timeout is recorded as a retry, so the job treats a slow step as something to try again
  // until its steps run out.
  EXPECT_EQ(items[0], "retry:a step took too long");
  EXPECT_EQ(std::count(items.begin(), items.end(), "answer"), 0);
}

// The chat service stops a running job for a new request or when its conversation is deleted: the job ends
// after the step in progress, as when the person stops it, instead of taking the cut step for a stumble.
// Interrupts running work.
TEST_F(StepLoop, TheChatServiceStopsARunningJob) {
  struct Stopper {
    const char* name;
    std::function<void()> stop;
    const char* reason;  // the reply's line
  };
  // Both ways go through the chat service and not through the job, and they differ in the sentence
  // the reply keeps as its error.
  const std::vector<Stopper> stoppers = {
      {"a new request", [this] { service->stop_active(assistant_chat::kReplacedSentence, std::nullopt); },
       assistant_chat::kReplacedSentence},
      {"the conversation deleted", [this] { service->remove(conversation, false); }, "The conversation was deleted."},
  };
  for (const auto& [name, stop, reason] : stoppers) {
    SCOPED_TRACE(name);
    // The slow step leaves time for the stop to arrive while the first step is still being
    // answered.
    script->delay = 200ms;
    queue({calls({call("overview")}), calls({call("overview", json::object(), "d")}), words("All clear.")});
    const auto turn = row("anything late?");
    // Registers the turn with the service under its chat id, which is how a stop finds the running
    // job. It is held until the job's thread has ended.
    auto registration = service->tool_turn(turn.chat_id, conversation, turn.reply_id);
    std::string outcome;
    // run blocks, so it needs a thread of its own while the test calls stop. The outcome is read
    // only after the join.
    std::thread job([&] { outcome = run(turn); });
    for (int i = 0; i < 200 && script->inputs.size() < 1; ++i) std::this_thread::sleep_for(5ms);
    stop();
    job.join();
    registration.reset();
    EXPECT_EQ(outcome, "stopped");
    EXPECT_EQ(job_of(turn).status, "stopped");
    EXPECT_EQ(reply_of(turn).status, "cancelled");
    EXPECT_EQ(reply_of(turn).error, reason);
    std::lock_guard lock(script->mutex);
    // Three steps were queued and one was asked for: the job ended after the step in progress and
    // did not start the second.
    EXPECT_EQ(script->inputs.size(), 1u);
    script->inputs.clear();
    script->answers.clear();
    // The string is built so that the text is compared and not the pointers. Restoring undoes the
    // removal, because the fixture has only this one conversation.
    if (std::string(name) == "the conversation deleted") service->restore(conversation);
  }
}

// A step that says done without words is asked for its answer again. After the third such step the
// job writes the reply itself, from its receipts when it has some.
TEST_F(StepLoop, AskingForTheAnswerThreeTimesSumsUpTheReceipts) {
  queue({calls({call("overview")}, true), words("", true), words("", true)});
  const auto turn = row("what now");
  ASSERT_EQ(run(turn), "answer");
  // Only the start and the closing bracket are fixed, because the part between them depends on
  // what the overview returned.
  EXPECT_TRUE(reply_of(turn).text.starts_with("Done. looked at the overview ("));
  EXPECT_TRUE(reply_of(turn).text.ends_with(")."));

  // The same three empty steps with no call before them: there is no receipt to sum up, so a fixed
  // sentence is the answer.
  queue({words("", true), words("", true), words("", true)});
  const auto bare = row("and");
  ASSERT_EQ(run(bare), "answer");
  EXPECT_EQ(reply_of(bare).text, "I do not have an answer for that. Try asking in other words.");
}

// One "thinking" goes out per step, and a known tool is announced by name. The unknown tool gets
// no announcement, but the reply records it as a failed call named "unknown".
TEST_F(StepLoop, TheAnnouncementsOfARun) {
  queue({calls({call("overview"), call("no_such_tool")}), words("Here.")});
  const auto turn = row("show");
  ASSERT_EQ(run(turn), "answer");
  EXPECT_EQ(announced(), (std::vector<std::string>{"runtime:thinking", "runtime:overview", "runtime:thinking"}));
  for (const auto& e : shell.events()) {
    if (e.name != "assistant-tool-step") continue;
    std::vector<std::string> keys;
    for (const auto& [key, value] : e.payload.items()) keys.push_back(key);
    // The exact key list of the event, so a key that is added, dropped or renamed fails here.
    EXPECT_EQ(keys, (std::vector<std::string>{"chatId", "conversationId", "engine", "job", "jobId", "messageId", "model",
                                              "plan", "seconds", "step", "steps", "stepsUsed"}));
    // This is the id of the reply and not of the person's message, so a listener can update the
    // right row.
    EXPECT_EQ(e.payload["messageId"], turn.reply_id);
  }
  EXPECT_EQ(steps_of(reply_of(turn)), (std::vector<std::string>{"call:overview", "call:unknown!", "answer"}));
}

// The sizes depend on the engine and, for a local one, on its window. A window of 3000 gives half
// of it, 1500; a window of 20000 gives 6000 and not 10000, so there is an upper limit. Page and
// rows grow in step, from 12 to 48 and from 6 to 24. The cloud budget of 8000 is larger than the
// window given and does not follow it.
TEST_F(StepLoop, SizesByEngine) {
  const assistant_runtime::Turn turn;
  struct Case {
    bool cloud;
    std::uint32_t window;
    std::size_t budget, page, rows;
  };
  for (const Case& c : {Case{false, 3000, 1500, 12, 6}, Case{false, 20000, 6000, 48, 24}, Case{true, 3000, 8000, 25, 40}}) {
    // Only the size methods are called, and cloud and window are set by hand just below, so the
    // run gets null for its two pointer arguments.
    assistant_runtime::Run run(*service, nullptr, nullptr, turn);
    run.cloud = c.cloud;
    run.window = c.window;
    EXPECT_EQ(run.result_budget(), c.budget);
    EXPECT_EQ(run.page_size(), c.page);
    EXPECT_EQ(run.world_rows(), c.rows);
  }
}

TEST(NudgeLine, WhereThePlanStands) {
  assistant_jobs::Job job;
  // Without a plan the line has no position to name, so it is the bare word, or the reason with
  // advice when the job is stuck.
  EXPECT_EQ(assistant_runtime::nudge_line(job, std::nullopt), "continue.");
  EXPECT_EQ(assistant_runtime::nudge_line(job, "a step took too long"),
            "stuck: a step took too long. read the receipts, do not repeat the last call, continue.");
  job.plan = {{1, "a", "done"}, {2, "b", "done"}, {3, "c", "doing"}, {4, "d", "todo"}};
  // Parts 1 and 2 are done and are shown as the range 1-2. Part 3 is "doing", so it is both the
  // position and the place to continue from.
  EXPECT_EQ(assistant_runtime::nudge_line(job, std::nullopt), "plan 4 steps, done 2 (1-2), at 3. continue from 3.");
  EXPECT_EQ(assistant_runtime::nudge_line(job, "a step took too long"),
            "plan 4 steps, done 2 (1-2), stuck at 3: a step took too long. continue from 3.");
  job.plan = {{1, "a", "todo"}, {2, "b", "todo"}, {3, "c", "todo"}};
  EXPECT_EQ(assistant_runtime::nudge_line(job, std::nullopt), "plan 3 steps, done 0, at 3. continue from 3.");
}

}  // namespace
}  // namespace runtime_tests
