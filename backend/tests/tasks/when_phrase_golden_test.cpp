// The when-phrase reader against its golden table: each row is a local date, a local time and a task line, and
// the complete JSON answer it must give, byte for byte (or "!" and the failure sentence). Today and the time pin
// everything: the grammar is wall-clock only, with no zone and no clock of its own.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tasks/task_parse.hpp"

namespace {

struct Row {
  std::string today, time, text, expected;
};

std::vector<Row> golden_rows() {
  std::ifstream in(std::string(VX_TEST_FIXTURES) + "/when_phrases.tsv");
  std::vector<Row> rows;
  for (std::string line; std::getline(in, line);) {
    Row row;
    std::size_t a = line.find('\t'), b = line.find('\t', a + 1), c = line.rfind('\t');
    row.today = line.substr(0, a);
    row.time = line.substr(a + 1, b - a - 1);
    row.text = line.substr(b + 1, c - b - 1);
    row.expected = line.substr(c + 1);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string answer(const Row& row) {
  auto result = task_parse::parse_when(row.text, row.today, row.time);
  if (const auto* failure = std::get_if<std::string>(&result)) return "!" + *failure;
  return task_parse::to_json_text(std::get<task_parse::ParsedWhen>(result));
}

TEST(WhenPhraseGolden, EveryRowGivesItsRecordedAnswer) {
  auto rows = golden_rows();
  ASSERT_FALSE(rows.empty()) << "the golden table was not found";
  for (const auto& row : rows) {
    EXPECT_EQ(answer(row), row.expected) << "today " << row.today << ", time " << row.time << ": \"" << row.text << '"';
  }
}

// The reader keeps no state: eight threads reading the whole table at once agree with the table.
TEST(WhenPhraseGolden, EightThreadsAtOnceGetTheSameAnswers) {
  auto rows = golden_rows();
  std::vector<std::vector<std::string>> answers(8);
  std::vector<std::thread> threads;
  for (auto& mine : answers) {
    threads.emplace_back([&rows, &mine] {
      for (int round = 0; round < 3; ++round) {
        for (const auto& row : rows) mine.push_back(answer(row));
      }
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& mine : answers) {
    ASSERT_EQ(mine.size(), rows.size() * 3);
    for (std::size_t k = 0; k < mine.size(); ++k) {
      ASSERT_EQ(mine[k], rows[k % rows.size()].expected) << rows[k % rows.size()].text;
    }
  }
}

}  // namespace
