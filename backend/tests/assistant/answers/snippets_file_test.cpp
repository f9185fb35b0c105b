// "snippets.json" as the chat's snippet card changes it: the byte layout the Snippets page writes, the refusals,
// a damaged file left alone, and the one lock that the page's save shares.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "assistant/answers/assistant_library.hpp"
#include "common/failure.hpp"
#include "dictation/side_files.hpp"
#include "platform/data_folder.hpp"
#include "platform/memory_shell.hpp"
#include "protection/data_lock_text.hpp"
#include "support/temp_dir.hpp"

namespace assistant_library {
namespace {

using namespace std::chrono_literals;

// Runs the chat's snippet functions against a real file in a temporary data folder. The folder
// override makes the backend's path and the page's save_snippets(dir.path()) meet in the same
// "snippets.json".
class SnippetsFile : public ::testing::Test {
 protected:
  void SetUp() override { data_folder::set_data_dir_override(dir.path()); }
  std::filesystem::path path() const { return backend.snippets_path(); }
  std::string bytes() const {
    // Binary mode, so that line ends are compared byte for byte with what was written.
    std::ifstream in(path(), std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // Replaces the whole file; the temporary stream closes at the end of the statement, so the next
  // read sees all of the text.
  void write(const std::string& text) const { std::ofstream(path(), std::ios::binary) << text; }
  std::string failure_of(const std::function<void()>& run) {
    try {
      run();
    } catch (const vx::Failure& failure) {
      return failure.what();
    }
    return "";
  }

  // The order matters: backend is built on shell, and the folder, declared first, is destroyed
  // last.
  test_support::TempDir dir;
  memory_shell::MemoryShell shell;
  assistant_chat::AppBackend backend{shell};
};

TEST_F(SnippetsFile, ApplyCreatesTheFileAndUndoTakesTheSameSnippetBack) {
  // The undo data holds the cleaned snippet, not its position in the list, so it still fits after
  // others have been added.
  const vx::json undo = apply_snippet(backend, {{"trigger", "  omw "}, {"text", " On my way!\nSoon "}});
  EXPECT_EQ(undo.dump(), R"({"snippet":{"expansion":"On my way!\nSoon","trigger":"omw"}})");
  // Two-space indents, the trigger before the expansion and no line break at the end. The undo
  // data above has its keys the other way round, so the file needs an ordering of its own.
  EXPECT_EQ(bytes(), "[\n  {\n    \"trigger\": \"omw\",\n    \"expansion\": \"On my way!\\nSoon\"\n  }\n]");
  apply_snippet(backend, {{"trigger", "brb"}, {"text", "be right back"}});
  EXPECT_EQ(read_snippets(path()), (std::vector<SnippetItem>{{"omw", "On my way!\nSoon"}, {"brb", "be right back"}}));
  EXPECT_EQ(failure_of([&] { apply_snippet(backend, {{"trigger", "OMW"}, {"text", "x"}}); }), kSnippetTaken);
  // Arguments without a trigger get the same question as a blank one.
  EXPECT_EQ(failure_of([&] { apply_snippet(backend, vx::json::object()); }), "What should the trigger words be?");

  // Takes out "omw" by its content and leaves "brb", which was added after it.
  undo_snippet(backend, undo);
  EXPECT_EQ(read_snippets(path()), (std::vector<SnippetItem>{{"brb", "be right back"}}));
  // Changed on the Snippets page since: the file is left alone.
  side_files::save_snippets(dir.path(), {{"brb", "be right back!"}});
  const std::string saved = bytes();
  // The trigger still matches but the text has gained a "!", so removing it would lose the
  // person's edit. Both parts must match.
  EXPECT_EQ(failure_of([&] { undo_snippet(backend, {{"snippet", {{"trigger", "brb"}, {"expansion", "be right back"}}}}); }),
            "This snippet was changed since, so it was left as it is.");
  EXPECT_EQ(bytes(), saved);
  EXPECT_EQ(failure_of([&] { undo_snippet(backend, vx::json::object()); }), "There is nothing to undo on this card.");
}

TEST_F(SnippetsFile, ADamagedFileIsNeverOverwritten) {
  // Broken JSON, a snippet without its text, one whose text is a number, and an object in place of
  // the list. One bad entry is enough to refuse the file, because writing back just the good ones
  // would drop it.
  for (const std::string damaged : {"not json", R"([{"trigger": "a"}])", R"([{"trigger": "a", "expansion": 5}])", "{}"}) {
    write(damaged);
    EXPECT_EQ(failure_of([&] { read_snippets(path()); }), kSnippetsUnreadable) << damaged;
    EXPECT_EQ(failure_of([&] { apply_snippet(backend, {{"trigger", "x"}, {"text", "y"}}); }), kSnippetsUnreadable);
    EXPECT_EQ(failure_of([&] { undo_snippet(backend, {{"snippet", {{"trigger", "a"}, {"expansion", "b"}}}}); }),
              kSnippetsUnreadable);
    EXPECT_EQ(bytes(), damaged);
  }
}

TEST_F(SnippetsFile, ATakenTriggerBlocksTheDraftEvenBeforeItsTextIsKnown) {
  write(R"([{"trigger": "OMW", "expansion": "on my way"}])");
  assistant_resolver::Draft draft;
  draft.tool = "create_snippet";
  // Only the trigger is set, so the check has to work from the title alone. It ignores case: "omw"
  // meets "OMW".
  draft.title = "omw";
  EXPECT_EQ(snippet_problem(backend, draft), std::optional<std::string>(kSnippetTaken));
  draft.title = "brb";
  EXPECT_EQ(snippet_problem(backend, draft), std::nullopt);
  draft.title = "  ";
  EXPECT_EQ(snippet_problem(backend, draft), std::nullopt);
  // An unreadable file is no reason to stop the draft here; the refusal comes when the snippet is
  // applied, as the test above shows.
  write("damaged");
  draft.title = "omw";
  EXPECT_EQ(snippet_problem(backend, draft), std::nullopt);
}

// The page's save and the chat's add wait for each other, so each reads what the other wrote.
TEST_F(SnippetsFile, AChatAddAndAPageSaveAtOnceBothLand) {
  side_files::save_snippets(dir.path(), {{"a", "1"}});
  {
    // Plays the page's part by hand: the chat's add must stand still until the lock is released.
    // An add that ignored it would read the list with "a" alone during the pause.
    std::unique_lock page_saving(side_files::snippets_lock());
    std::thread chat([&] { add_snippet(path(), "chat", "from chat"); });
    std::this_thread::sleep_for(100ms);
    // Writes the file directly, because save_snippets takes this same lock itself.
    data_lock::write_text(path(), side_files::snippets_json({{"a", "1"}, {"page", "from page"}}));
    page_saving.unlock();
    chat.join();
  }
  // "chat" comes after "page", which shows that the add read the list after the page had written
  // it.
  EXPECT_EQ(read_snippets(path()),
            (std::vector<SnippetItem>{{"a", "1"}, {"page", "from page"}, {"chat", "from chat"}}));

  // And the page's save waits while a change from chat is between its read and its write.
  {
    std::unique_lock chat_adding(side_files::snippets_lock());
    const std::string before = bytes();
    std::thread page([&] { side_files::save_snippets(dir.path(), {{"page", "only"}}); });
    std::this_thread::sleep_for(100ms);
    // The save has had 100 ms to run, and the file is unchanged because it waits for the lock.
    EXPECT_EQ(bytes(), before);
    chat_adding.unlock();
    page.join();
  }
  EXPECT_EQ(read_snippets(path()), (std::vector<SnippetItem>{{"page", "only"}}));

  std::vector<std::thread> adds;
  // Each thread copies its own i, since the loop moves on while they run. Twelve adds and the
  // "page" entry make 13; two adds working from the same list would lose one.
  for (int i = 0; i < 12; ++i) adds.emplace_back([&, i] { add_snippet(path(), "t" + std::to_string(i), "x"); });
  for (auto& t : adds) t.join();
  EXPECT_EQ(read_snippets(path()).size(), 13u);
}

}  // namespace
}  // namespace assistant_library
