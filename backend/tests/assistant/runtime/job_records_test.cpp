// The saved job's records as the step context reads them from a real store: list columns item by item, the
// defaults of applied changes, card notes and their sentences.
#include <gtest/gtest.h>

#include "assistant/runtime/assistant_jobs.hpp"
#include "assistant/store/store_fixture.hpp"

namespace {

using namespace assistant_jobs;
using store_fixture::failure_of;

// Rows are planted with raw SQL so that a test can put malformed text in a column, then read back
// through the job functions.
class JobRecords : public store_fixture::StoreDb {
 protected:
  void SetUp() override {
    StoreDb::SetUp();
    open();
  }
  // Both strings are spliced into the statement as they are, so each is either empty or starts
  // with a comma, and they must name and fill the same columns in the same order. Columns left out
  // take the table's defaults.
  void insert_job(std::int64_t conversation, const std::string& columns, const std::string& values) {
    exec("INSERT INTO job (conversation_id, user_message_id, created_at, updated_at" + columns + ") VALUES (" +
         std::to_string(conversation) + ", 1, 'a', 'b'" + values + ")");
  }
};

TEST_P(JobRecords, ListColumnsKeepTheirReadableItems) {
  // Each column is damaged differently: the second plan item has no n, the only receipt has no
  // step, entities is not JSON at all, staged is broken JSON and steps_used is negative. A bad
  // item costs only itself, so the plan keeps its first item, while an unreadable list reads as
  // empty.
  insert_job(5, ", plan, receipts, entities, applied, staged, steps_used",
             R"(, '[{"n":1,"goal":"a","state":"doing"},{"goal":"no number","state":"todo"}]',)"
             R"( '[{"text":"no step"}]', 'not json',)"
             R"( '[{"text":"t","kind":"k","ids":[3],"undo":[{"x":1}]}]', '{broken', -4)");
  insert_job(5, ", status", ", 'done'");
  insert_job(6, "", "");
  // Both jobs of conversation 5 carry the same stamps, so the newest-first order cannot rest on
  // those. The job of conversation 6 must not appear.
  auto jobs = of_conversation(db.get(), 5, 40);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].status, "done");  // newest first
  const Job& job = jobs[1];
  EXPECT_EQ(job.plan, (std::vector<PlanItem>{{1, "a", "doing"}}));
  EXPECT_TRUE(job.receipts.empty());
  EXPECT_TRUE(job.entities.empty());
  ASSERT_EQ(job.applied.size(), 1u);
  EXPECT_EQ(job.applied[0].ids, std::vector<std::int64_t>{3});
  // The stored change has neither undo_until nor undone; they read as nothing and false, and
  // to_json below writes both out explicitly.
  EXPECT_EQ(job.applied[0].undo_until, std::nullopt);
  EXPECT_FALSE(job.applied[0].undone);
  EXPECT_TRUE(job.staged.is_null());
  // The stored -4 reads as 0 instead of turning into a huge unsigned count.
  EXPECT_EQ(job.steps_used, 0u);
  EXPECT_EQ(job.status, "running");
  EXPECT_EQ(of_conversation(db.get(), 5, 1).size(), 1u);
  EXPECT_EQ(to_json(job.applied[0]).dump(),
            R"({"text":"t","kind":"k","ids":[3],"undo":[{"x":1}],"undo_until":null,"undone":false})");
}

TEST_P(JobRecords, CardNotesAndTheirSentences) {
  // The status 'odd' has to be planted by SQL, since add_card_note refuses a status it does not
  // know.
  exec("INSERT INTO card_note (conversation_id, after_id, task_id, title, status, created_at) VALUES "
       "(2, 4, 9, 'Dentist', 'in_progress', 'x'), (3, 0, 1, 'other', 'done', 'x'), (2, 7, 10, 'Milk', 'odd', 'y')");
  auto notes = card_notes(db.get(), 2);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].after_id, 4);
  EXPECT_EQ(notes[0].text(), "The person marked 'Dentist' (task 9) In progress from the card.");
  // A status without words of its own still gives a whole sentence, with "changed" in their place.
  EXPECT_EQ(notes[1].text(), "The person marked 'Milk' (task 10) changed from the card.");
  EXPECT_EQ(notes[0].entity(), (Entity{"task", 9, "Dentist", "in_progress"}));
  for (auto [status, words] : {std::pair{"todo", "To do"}, {"done", "Done"}, {"waiting", "Waiting"}, {"someday", "Someday"}}) {
    CardNote note{1, 1, 0, 2, "t", status, "x"};
    EXPECT_EQ(note.text(), std::string("The person marked 't' (task 2) ") + words + " from the card.");
  }
}

TEST(JobText, Cut) {
  // Runs of whitespace shrink to one space before the length is judged: seven characters become
  // five, which fit the limit, so no dots are added.
  EXPECT_EQ(cut("a  b\n c", 5), "a b c");
  // The dots count towards the limit: 217 + 3 = 220.
  EXPECT_EQ(cut(std::string(300, 'x'), 220), std::string(217, 'x') + "...");
}

TEST_P(JobRecords, CreateGetSaveAndFind) {
  // The goal loses its outer spaces and is then cut at 5000 characters without dots, unlike the
  // texts that go through cut.
  Job job = create(db.get(), {5, 11, 12, "  " + std::string(6000, 'g') + " ", "local", "qwen"}, store_fixture::kNow);
  EXPECT_EQ(job.goal, std::string(5000, 'g'));
  EXPECT_EQ(job.status, "running");
  EXPECT_EQ(job.created_at, store_fixture::kNow);
  // A blank goal and a missing reply id are both accepted. This job stays running and is counted
  // by the running check further down.
  EXPECT_EQ(create(db.get(), {5, 13, std::nullopt, "   ", "local", ""}, store_fixture::kNow).goal, "");

  job.status = "waiting_you";
  // Saving shortens the error to 240 characters, dots included, and the receipt's line break and
  // double space come back as single spaces.
  job.last_error = std::string(300, 'e');
  job.add_receipt(1, "found  3\ntasks");
  job.touch("task", 4, "Milk", "made");
  job.staged = nullptr;
  job.steps_used = 3;
  save(db.get(), job, "2024-05-06 15:00:00");
  Job back = *get(db.get(), job.id);
  EXPECT_EQ(back.status, "waiting_you");
  EXPECT_EQ(back.last_error, std::string(237, 'e') + "...");
  EXPECT_EQ(back.receipts, (std::vector<Receipt>{{1, "found 3 tasks"}}));
  EXPECT_EQ(back.entities, (std::vector<Entity>{{"task", 4, "Milk", "made"}}));
  EXPECT_EQ(back.steps_used, 3u);
  EXPECT_EQ(back.updated_at, "2024-05-06 15:00:00");
  // The column is read directly to pin its stored form: a null staged value is written as an empty
  // object, not as SQL NULL.
  EXPECT_EQ(scalar("SELECT staged FROM job WHERE id = " + std::to_string(job.id)), "{}");

  // An unknown status makes save fail before anything is written, so the row still says
  // waiting_you.
  job.status = "paused";
  EXPECT_EQ(failure_of([&] { save(db.get(), job, store_fixture::kNow); }), kUnknownStatus);
  EXPECT_EQ(get(db.get(), job.id)->status, "waiting_you");
  EXPECT_FALSE(get(db.get(), 999));

  // This job shares reply 12 with the first one, and by_reply must pick the later of the two.
  Job again = create(db.get(), {5, 11, 12, "again", "local", ""}, store_fixture::kNow);
  EXPECT_EQ(by_reply(db.get(), 12)->id, again.id);
  EXPECT_FALSE(by_reply(db.get(), 99));
  auto runs = running(db.get());
  // The first job was saved as waiting_you, which leaves the blank-goal job and this last one,
  // lowest id first.
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_LT(runs[0].id, runs[1].id);
}

TEST(JobRecord, ReceiptsTouchesAndPlans) {
  Job job;
  // The list holds 400 receipts and drops the oldest: the 401st pushes out r1, so r2 leads. The
  // blank receipt for step 402 is ignored and pushes nothing out.
  for (std::uint32_t i = 1; i <= 401; ++i) job.add_receipt(i, "r" + std::to_string(i));
  job.add_receipt(402, " \n ");
  ASSERT_EQ(job.receipts.size(), 400u);
  EXPECT_EQ(job.receipts.front().text, "r2");
  EXPECT_EQ(job.receipts.back().step, 401u);

  // An entity is known by its kind and id together, so task 7 and goal 7 stand side by side.
  // Touching task 7 again replaces its entry and moves it to the end, with the title cut to 60
  // characters.
  job.touch("task", 7, "first", "found");
  job.touch("goal", 7, "a goal", "made");
  job.touch("task", 7, std::string(80, 't'), "changed");
  ASSERT_EQ(job.entities.size(), 2u);
  EXPECT_EQ(job.entities[1], (Entity{"task", 7, std::string(57, 't') + "...", "changed"}));
  // These 250 new ids would make 252 entities; the list stops at 200.
  for (int i = 0; i < 250; ++i) job.touch("task", 100 + i, "t", "found");
  EXPECT_EQ(job.entities.size(), 200u);

  Job plan;
  // A plan needs at least two parts that are not blank, and the second call has only one.
  EXPECT_FALSE(plan.set_plan({"one"}));
  EXPECT_FALSE(plan.set_plan({" ", "", "two"}));
  std::vector<std::string> parts;
  // The blank third part is dropped before numbering, so "part 4" becomes number 3. That leaves 24
  // parts, of which the first 20 are kept.
  for (int i = 1; i <= 25; ++i) parts.push_back(i == 3 ? "  " : "part " + std::to_string(i));
  EXPECT_TRUE(plan.set_plan(parts));
  ASSERT_EQ(plan.plan.size(), 20u);
  EXPECT_EQ(plan.plan[2], (PlanItem{3, "part 4", "todo"}));
  EXPECT_EQ(plan.plan[0].state, "doing");
  // Two good parts are refused here because the job already has a plan.
  EXPECT_FALSE(plan.set_plan({"x", "y"}));

  struct Case {
    std::vector<std::string> before;
    const char* word;
    std::vector<std::string> after;
    bool none_left;
  };
  for (const Case& c : {Case{{"doing", "todo"}, "skipped", {"skipped", "doing"}, false},
                        Case{{"done", "doing"}, "skipped", {"done", "skipped"}, true},
                        Case{{}, "done", {}, true}}) {
    Job j;
    for (std::size_t i = 0; i < c.before.size(); ++i) j.plan.push_back({std::uint32_t(i + 1), "g", c.before[i]});
    EXPECT_EQ(j.finish_current(c.word), c.none_left);
    std::vector<std::string> states;
    for (const auto& p : j.plan) states.push_back(p.state);
    EXPECT_EQ(states, c.after);
  }

  Job shown;
  shown.id = 4;
  shown.status = "done";
  shown.plan = {{1, "a", "done"}};
  shown.steps_used = 2;
  // One restart is enough for "resumed" to be true while "resumesUsed" stays 0: the two come from
  // different counts.
  shown.restarts_used = 1;
  EXPECT_EQ(shown.view(40).dump(), R"({"id":4,"status":"done","plan":[{"n":1,"goal":"a","state":"done"}],)"
                                   R"("stepsUsed":2,"maxSteps":40,"resumesUsed":0,"resumed":true,"continuingStep":null})");
}

TEST_P(JobRecords, SweepStopsOnlyStaleRunningJobs) {
  insert_job(1, "", "");
  // With no WHERE, this must run before the second insert, or it would age both jobs.
  exec("UPDATE job SET updated_at = '2026-01-01 05:59:59'");
  insert_job(1, "", "");
  exec("UPDATE job SET updated_at = '2026-01-01 06:00:00' WHERE id = 2");
  // The limit is six hours: 05:59:59 is one second past it and is stopped, while exactly 06:00:00
  // keeps running.
  EXPECT_EQ(sweep(db.get(), "2026-01-01 12:00:00"), 1u);
  EXPECT_EQ(column("SELECT status FROM job ORDER BY id"), (std::vector<std::string>{"stopped", "running"}));
  // A stamp that cannot be read stops nothing, though one job is still running.
  EXPECT_EQ(sweep(db.get(), "not a stamp"), 0u);
}

TEST_P(JobRecords, CardNotesReplaceTheLatestAndKeepTen) {
  auto chat = conversation();
  const std::int64_t message = say(chat.id, "hi");
  add_card_note(db.get(), chat.id, 9, "Dentist", "todo", "2024-05-06 10:00:00");
  // A second note straight after one for the same task takes its place, so one row is left with
  // the new status and stamp.
  add_card_note(db.get(), chat.id, 9, "Dentist", "someday", "2024-05-06 11:00:00");
  auto notes = card_notes(db.get(), chat.id);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].status, "someday");
  EXPECT_EQ(notes[0].created_at, "2024-05-06 11:00:00");
  // The caller passes no after_id; the note takes the id of the message said above.
  EXPECT_EQ(notes[0].after_id, message);
  const std::int64_t first_id = notes[0].id;
  // Ten further tasks make eleven notes, so the oldest goes, which the changed first id shows.
  for (int i = 0; i < 10; ++i) add_card_note(db.get(), chat.id, 20 + i, std::string(70, 'x'), "done", store_fixture::kNow);
  notes = card_notes(db.get(), chat.id);
  ASSERT_EQ(notes.size(), 10u);
  EXPECT_NE(notes[0].id, first_id);
  EXPECT_EQ(notes[0].title, std::string(57, 'x') + "...");
  EXPECT_EQ(failure_of([&] { add_card_note(db.get(), chat.id, 1, "t", "removed", store_fixture::kNow); }),
            kUnknownCardStatus);
  // The refused note neither adds a row nor pushes one out.
  EXPECT_EQ(card_notes(db.get(), chat.id).size(), 10u);
}

TEST_P(JobRecords, RecentEntitiesMostRecentFirst) {
  auto chat = conversation();
  Job older = create(db.get(), {chat.id, 1, std::nullopt, "a", "local", ""}, store_fixture::kNow);
  older.touch("task", 1, "one", "made");
  older.touch("task", 2, "two", "made");
  // The stamps given to save and to the notes decide the order, since both jobs are created at the
  // same moment.
  save(db.get(), older, "2024-05-06 10:00:00");
  Job newer = create(db.get(), {chat.id, 2, std::nullopt, "b", "local", ""}, store_fixture::kNow);
  newer.touch("task", 2, "two again", "changed");
  newer.touch("goal", 2, "goal two", "made");
  save(db.get(), newer, "2024-05-06 12:00:00");
  add_card_note(db.get(), chat.id, 1, "one", "done", "2024-05-06 11:00:00");
  add_card_note(db.get(), chat.id, 5, "five", "todo", "2024-05-06 13:00:00");
  // Newest first: the 13:00 note, the 12:00 job with its last touch leading, then the 11:00 note.
  // The 10:00 job adds nothing, because both its tasks were already met in newer records; task 1
  // therefore reads "done", not "made".
  EXPECT_EQ(recent_entities_for_conversation(db.get(), chat.id, 30),
            (std::vector<Entity>{{"task", 5, "five", "todo"}, {"goal", 2, "goal two", "made"},
                                 {"task", 2, "two again", "changed"}, {"task", 1, "one", "done"}}));
  EXPECT_EQ(recent_entities_for_conversation(db.get(), chat.id, 2).size(), 2u);
  // Notes alone are enough; no job is needed.
  auto quiet = conversation();
  add_card_note(db.get(), quiet.id, 1, "a", "todo", "2024-05-06 10:00:00");
  add_card_note(db.get(), quiet.id, 2, "b", "todo", "2024-05-06 11:00:00");
  EXPECT_EQ(recent_entities_for_conversation(db.get(), quiet.id, 30),
            (std::vector<Entity>{{"task", 2, "b", "todo"}, {"task", 1, "a", "todo"}}));
}

// The TEST_P cases run only through this line, once each, with the parameter false. The plain TEST
// cases do not depend on it.
INSTANTIATE_TEST_SUITE_P(Plain, JobRecords, ::testing::Values(false));

}  // namespace
