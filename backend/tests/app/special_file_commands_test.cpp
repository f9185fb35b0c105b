// Paths a person, a page or a drop names that are not regular files (a FIFO, a folder, a socket): every command
// that reads such a path answers with a sentence at once and the command channel stays free. A FIFO once held
// the main thread for good, so that no command answered afterwards.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "library/history_import.hpp"
#include "support/command_harness.hpp"
#include "support/special_files.hpp"

namespace {

using window_shell::Answer;
using namespace std::chrono_literals;

class SpecialFileCommands : public test_support::CommandHarnessWithData {
 protected:
  // The answer, or nothing when it did not come within a second (the FIFO is then let go so nothing stays stuck).
  std::optional<Answer> answer_within_a_second(const std::string& name, vx::json payload) {
    auto pending = shell.invoke(name, std::move(payload));
    if (pending.wait_for(1s) == std::future_status::ready) return pending.get();
    while (pending.wait_for(100ms) != std::future_status::ready) test_support::release_fifos(dir.path());
    return std::nullopt;
  }
  // The first import outcome among the events from index `from` on.
  std::optional<memory_shell::Event> import_outcome_within_a_second(std::size_t from) {
    for (auto deadline = std::chrono::steady_clock::now() + 1s; std::chrono::steady_clock::now() < deadline;) {
      const auto events = shell.events();
      for (std::size_t i = from; i < events.size(); ++i)
        if (events[i].name == "import-error" || events[i].name == "import-done") return events[i];
      std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
  }
};

TEST_F(SpecialFileCommands, EachAnswersASentenceAndTheChannelStaysFree) {
  ASSERT_EQ(call("accept_agreement", {{"version", "1.0"}}).kind, Answer::Kind::Json);
  const test_support::SpecialCase cases[] = {
      {"a FIFO", test_support::Special::Fifo},
      {"a folder", test_support::Special::Folder},
      {"a socket", test_support::Special::Socket},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const auto path = dir / (std::string("voice note ") + c.label + ".ogg");
    ASSERT_TRUE(test_support::make_special(path, c.kind));
    const vx::json args = {{"path", path.string()}};
    struct Expected {
      const char* command;
      std::string sentence;
    };
    const Expected expected[] = {
        {"probe_audio_file", "Couldn't open " + path.string() + ", because that is not a regular file."},
        {"inspect_history_file", history_import::kNotAHistorySentence},
        {"task_file_inspect", "That is not a file the app can keep."},
    };
    for (const auto& e : expected) {
      SCOPED_TRACE(e.command);
      auto answer = answer_within_a_second(e.command, args);
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->kind, Answer::Kind::Failure);
      EXPECT_EQ(answer->failure, e.sentence);
    }

    const std::size_t before = shell.events().size();
    auto started = answer_within_a_second("import_audio_file", args);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->kind, Answer::Kind::Json);
    auto outcome = import_outcome_within_a_second(before);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->name, "import-error");
    EXPECT_EQ(outcome->payload, "Couldn't open " + path.string() + ", because that is not a regular file.");

    auto platform = answer_within_a_second("get_platform", nullptr);
    ASSERT_TRUE(platform);
    EXPECT_EQ(platform->value, "macos");
  }
}

}  // namespace
