// Taking a day's plan back on a disk that is full for one moment: one write of the undo fails with ENOSPC, at every
// position the undo writes in turn, and each answer is judged by the stores after it. Either the whole undo stands
// (answered as done, or as standing) or none of it does (the plan row and every task as saved, answered with the
// failure's own sentence). The undo once went on past the failed step: SQLite takes back only the failed
// statement, so today's plan row was deleted while the moved task stayed moved, and the answer was "The disk is
// full, so nothing was saved.", since the layer below took the statement's own rollback for the transaction's.
#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/command_dispatch.hpp"
#include "support/command_harness.hpp"
#include "support/failing_writes.hpp"
#include "support/store_dump.hpp"
#include "support/temp_dir.hpp"

namespace {

namespace fs = std::filesystem;
using window_shell::Answer;

class PlanningUndoOnAFullDisk : public test_support::CommandHarnessWithData {
 protected:
  test_support::TempDir place;
  fs::path work = dir.path(), saved = place.path() / "saved";
};

TEST_F(PlanningUndoOnAFullDisk, OneFailedWriteLeavesTheWholeUndoOrNoneOfIt) {
  must("accept_agreement", {{"version", "1.0"}});
  const auto id = [&](const char* title) {
    return must("task_create", {{"input", {{"title", title}}}, {"tzOffsetMinutes", 0}})["id"].get<std::int64_t>();
  };
  const std::int64_t rent = id("Pay the rent"), bank = id("Call the bank");
  const vx::json receipt = must(
      "planning_save_day",
      {{"input",
        {{"carried", {{{"taskId", bank}, {"action", "move"}, {"to", "2030-03-04"}}}},
         {"three", {{{"taskId", rent}, {"start", "10:00"}, {"minutes", 30}}}}}},
       {"tzOffsetMinutes", 0}});
  const vx::json undo = {{"receipt", receipt}, {"tzOffsetMinutes", 0}};
  fs::copy(work, saved, fs::copy_options::recursive);
  const auto as_saved = test_support::stores_of(work);

  must("planning_undo", undo);
  const auto undone = test_support::stores_of(work);
  ASSERT_NE(undone, as_saved);

  int positions = 0;
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE("the write " + std::to_string(nth) + " of the undo fails");
    test_support::restore_folder(saved, work);
    Answer answer;
    bool fired = false;
    {
      test_support::FailingWrites full(work, nth);
      answer = call("planning_undo", undo);
      fired = full.fired();
    }
    if (!fired) break;
    ++positions;
    const auto after = test_support::stores_of(work);
    const bool none = after == as_saved, whole = after == undone;
    EXPECT_TRUE(none || whole) << "the undo stands in part; answered "
                               << (answer.kind == Answer::Kind::Failure ? answer.failure : answer.value.dump());
    if (answer.kind != Answer::Kind::Failure) {
      EXPECT_TRUE(whole) << "answered as done, yet not undone";
    } else if (none) {
      EXPECT_NE(answer.failure, command_dispatch::kMayStandSentence) << "nothing of it stands";
    } else {
      EXPECT_EQ(answer.failure, command_dispatch::kMayStandSentence) << "it stands, yet: " << answer.failure;
    }
  }
  EXPECT_GT(positions, 2) << "the undo's writes were not reached";
  std::cout << "[planning undo] one failed write at each of " << positions << " positions\n";
}

}  // namespace
