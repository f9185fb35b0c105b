// The saved job's records as the step context reads them from a real store: list columns item by item, the
// defaults of applied changes, card notes and their sentences.
#include <gtest/gtest.h>

#include "assistant/runtime/assistant_jobs.hpp"
#include "assistant/store/store_fixture.hpp"

namespace {

using namespace assistant_jobs;

class JobRecords : public store_fixture::StoreDb {
 protected:
  void SetUp() override {
    StoreDb::SetUp();
    open();
  }
  void insert_job(std::int64_t conversation, const std::string& columns, const std::string& values) {
    exec("INSERT INTO job (conversation_id, user_message_id, created_at, updated_at" + columns + ") VALUES (" +
         std::to_string(conversation) + ", 1, 'a', 'b'" + values + ")");
  }
};

TEST_P(JobRecords, ListColumnsKeepTheirReadableItems) {
  insert_job(5, ", plan, receipts, entities, applied, staged, steps_used",
             R"(, '[{"n":1,"goal":"a","state":"doing"},{"goal":"no number","state":"todo"}]',)"
             R"( '[{"text":"no step"}]', 'not json',)"
             R"( '[{"text":"t","kind":"k","ids":[3],"undo":[{"x":1}]}]', '{broken', -4)");
  insert_job(5, ", status", ", 'done'");
  insert_job(6, "", "");
  auto jobs = of_conversation(db.get(), 5, 40);
  ASSERT_EQ(jobs.size(), 2u);
  EXPECT_EQ(jobs[0].status, "done");  // newest first
  const Job& job = jobs[1];
  EXPECT_EQ(job.plan, (std::vector<PlanItem>{{1, "a", "doing"}}));
  EXPECT_TRUE(job.receipts.empty());
  EXPECT_TRUE(job.entities.empty());
  ASSERT_EQ(job.applied.size(), 1u);
  EXPECT_EQ(job.applied[0].ids, std::vector<std::int64_t>{3});
  EXPECT_EQ(job.applied[0].undo_until, std::nullopt);
  EXPECT_FALSE(job.applied[0].undone);
  EXPECT_TRUE(job.staged.is_null());
  EXPECT_EQ(job.steps_used, 0u);
  EXPECT_EQ(job.status, "running");
  EXPECT_EQ(of_conversation(db.get(), 5, 1).size(), 1u);
  EXPECT_EQ(to_json(job.applied[0]).dump(),
            R"({"text":"t","kind":"k","ids":[3],"undo":[{"x":1}],"undo_until":null,"undone":false})");
}

TEST_P(JobRecords, CardNotesAndTheirSentences) {
  exec("INSERT INTO card_note (conversation_id, after_id, task_id, title, status, created_at) VALUES "
       "(2, 4, 9, 'Dentist', 'in_progress', 'x'), (3, 0, 1, 'other', 'done', 'x'), (2, 7, 10, 'Milk', 'odd', 'y')");
  auto notes = card_notes(db.get(), 2);
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes[0].after_id, 4);
  EXPECT_EQ(notes[0].text(), "The person marked 'Dentist' (task 9) In progress from the card.");
  EXPECT_EQ(notes[1].text(), "The person marked 'Milk' (task 10) changed from the card.");
  EXPECT_EQ(notes[0].entity(), (Entity{"task", 9, "Dentist", "in_progress"}));
  for (auto [status, words] : {std::pair{"todo", "To do"}, {"done", "Done"}, {"waiting", "Waiting"}, {"someday", "Someday"}}) {
    CardNote note{1, 1, 0, 2, "t", status, "x"};
    EXPECT_EQ(note.text(), std::string("The person marked 't' (task 2) ") + words + " from the card.");
  }
}

TEST(JobText, Cut) {
  EXPECT_EQ(cut("a  b\n c", 5), "a b c");
  EXPECT_EQ(cut(std::string(300, 'x'), 220), std::string(217, 'x') + "...");
}

INSTANTIATE_TEST_SUITE_P(Plain, JobRecords, ::testing::Values(false));

}  // namespace
