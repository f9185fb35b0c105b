// The prompt library's store commands through the real command table: argument records checked before the
// store opens, answers as the pages read them, and the store's refusals passed through.
#include <gtest/gtest.h>

#include "library/prompts.hpp"
#include "support/command_harness.hpp"

namespace {

using window_shell::Answer;

class PromptCommands : public test_support::CommandHarnessWithData {
 protected:
  vx::json ok(const std::string& name, vx::json args = nullptr) {
    Answer a = call(name, std::move(args));
    EXPECT_EQ(a.kind, Answer::Kind::Json) << name << ": " << a.failure;
    return a.value;
  }
  std::string refused(const std::string& name, vx::json args) {
    Answer a = call(name, std::move(args));
    EXPECT_EQ(a.kind, Answer::Kind::Failure) << name;
    return a.failure;
  }
};

TEST_F(PromptCommands, BadRecordsAreRefusedBeforeTheStoreOpens) {
  EXPECT_NE(refused("page_prompts", {{"query", {{"limit", -1}}}}).find("expected u32"), std::string::npos);
  EXPECT_NE(refused("search_prompts", {{"query", {{"text", nullptr}}}}).find("expected a string"), std::string::npos);
  EXPECT_NE(refused("save_prompt", {{"input", {{"tags", nullptr}}}}).find("expected a sequence"), std::string::npos);
  EXPECT_NE(refused("page_prompts", {{"query", 5}}).find("struct Query"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir / prompts::kFileName));
}

TEST_F(PromptCommands, ThePagesReadWriteAndMarkPrompts) {
  vx::json query = {{"scope", "personal"}, {"text", "draft repl"}};
  vx::json page = ok("page_prompts", {{"query", query}});
  EXPECT_EQ(page["total"], 1);
  EXPECT_EQ(ok("search_prompts", {{"query", query}}), page["rows"]);
  EXPECT_EQ(page["rows"][0]["origin"], "saved");
  EXPECT_EQ(page["rows"][0].size(), 32u);

  vx::json input = {{"id", nullptr}, {"title", "Mine"}, {"body", "Hello [name]"}, {"tags", {"a", "b"}}};
  std::int64_t id = ok("save_prompt", {{"input", input}}).get<std::int64_t>();
  vx::json mine = ok("get_prompt", {{"id", id}});
  EXPECT_EQ(mine["variables"][0]["label"], "Name");
  EXPECT_EQ(ok("set_prompt_favourite", {{"id", id}, {"on", true}}), nullptr);
  EXPECT_EQ(ok("set_prompt_favourite", {{"id", 999999}, {"on", true}}), nullptr);
  std::int64_t copy = ok("duplicate_prompt", {{"id", id}}).get<std::int64_t>();
  EXPECT_EQ(ok("get_prompt", {{"id", copy}})["title"], "Mine (copy)");
  EXPECT_EQ(ok("delete_prompt", {{"id", copy}}), nullptr);
  EXPECT_EQ(ok("get_prompt", {{"id", copy}}), nullptr);
  EXPECT_EQ(refused("delete_prompt", {{"id", copy}}), "That prompt no longer exists.");
  EXPECT_EQ(refused("save_prompt", {{"input", {{"title", " "}}}}), "A prompt needs a title.");
  EXPECT_EQ(refused("prompt_facet_values", {{"column", "title"}, {"scope", "personal"}}), "unknown facet");
  EXPECT_EQ(ok("prompt_facet_values", {{"column", "category"}, {"scope", "personal"}}),
            (vx::json{"Backups and recovery", "Coding", "Deployment", "Docker and containers", "Everyday",
                      "Planning & Reasoning", "Summarization", "Testing & QA", "Writing"}));
}

TEST_F(PromptCommands, SavingACataloguePromptWithoutItsTextSaysItHasNotArrived) {
  {
    auto db = prompts::open_prompts_db(dir.path());
    prompts::PromptInput entry;
    entry.title = "Waiting";
    entry.source = "catalogue";
    entry.source_id = 4242;
    prompts::insert(db.get(), "library", entry, {});
  }
  vx::json found = ok("page_prompts", {{"query", {{"scope", "library"}}}});
  std::int64_t id = found["rows"][0]["id"];
  EXPECT_EQ(found["rows"][0]["locked"], true);
  EXPECT_EQ(refused("save_library_prompt", {{"id", id}}), "library-not-arrived");
  EXPECT_EQ(ok("saved_copy_of_prompt", {{"id", id}}), nullptr);
  EXPECT_EQ(refused("save_library_prompt", {{"id", 999999}}), "That prompt no longer exists.");
}

}  // namespace
