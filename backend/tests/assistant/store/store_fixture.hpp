#pragma once
// A fresh assistant database in a folder of its own, plain or encrypted, with the process state of opening
// cleared, and small helpers to read what a test wrote.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assistant/store/assistant_store.hpp"
#include "common/failure.hpp"
#include "protection/data_lock.hpp"
#include "protection/sql.hpp"
#include "protection/sql_support.hpp"
#include "support/temp_dir.hpp"
#include "tasks/tasks_fixture.hpp"

namespace store_fixture {

inline constexpr const char* kNow = "2024-05-06 14:02:30";

using tasks_fixture::failure_of;

inline void reset_process_state() {
  assistant_store::SWEPT = false;
  assistant_store::LAST_PURGE = 0;
}

// Parameter: true for an encrypted file.
class StoreDb : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    data_lock::set_state({});
    if (GetParam()) data_lock::set_state({data_lock::Phase::Ready, sql_support::key_of(7)});
    reset_process_state();
  }
  void TearDown() override {
    db.reset();
    data_lock::set_state({});
    reset_process_state();
  }
  std::filesystem::path path() const { return dir / assistant_store::kFileName; }
  void open() { db = assistant_store::open(path()); }
  std::vector<std::string> column(const std::string& statement) { return sql_support::column(db.get(), statement); }
  std::string scalar(const std::string& statement) { return sql_support::scalar(db.get(), statement); }
  void exec(const std::string& statements) { sql::exec(db.get(), statements); }
  assistant_store::Conversation conversation(const char* person = "plain") {
    return assistant_store::create_conversation(db.get(), person, kNow);
  }
  std::int64_t say(std::int64_t conversation_id, const std::string& text, const char* role = "user",
                   const char* now = kNow) {
    assistant_store::NewMessage m;
    m.role = role;
    m.text = text;
    return assistant_store::add_message(db.get(), conversation_id, m, now);
  }

  test_support::TempDir dir;
  data_lock::Connection db;
};

}  // namespace store_fixture
