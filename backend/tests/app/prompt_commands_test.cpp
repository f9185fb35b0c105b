// The prompt library's store commands through the real command table: argument records checked before the
// store opens, answers as the pages read them, and the store's refusals passed through.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <thread>

#include "library/catalogue_stand_in.hpp"
#include "library/prompts.hpp"
#include "library/prompts_pictures.hpp"
#include "settings/settings.hpp"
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
  // The missing file is the proof of order: the four refusals came before anything created the
  // store.
  EXPECT_FALSE(std::filesystem::exists(dir / prompts::kFileName));
}

TEST_F(PromptCommands, ThePagesReadWriteAndMarkPrompts) {
  // No prompt has been saved by the test at this point, and the text stops in the middle of a
  // word, yet one row is found.
  vx::json query = {{"scope", "personal"}, {"text", "draft repl"}};
  vx::json page = ok("page_prompts", {{"query", query}});
  EXPECT_EQ(page["total"], 1);
  EXPECT_EQ(ok("search_prompts", {{"query", query}}), page["rows"]);
  EXPECT_EQ(page["rows"][0]["origin"], "saved");
  // Pins the width of a row, so a field added or dropped shows up here.
  EXPECT_EQ(page["rows"][0].size(), 32u);

  vx::json input = {{"id", nullptr}, {"title", "Mine"}, {"body", "Hello [name]"}, {"tags", {"a", "b"}}};
  std::int64_t id = ok("save_prompt", {{"input", input}}).get<std::int64_t>();
  vx::json mine = ok("get_prompt", {{"id", id}});
  // The bracketed [name] in the body was turned into a variable whose label is capitalised.
  EXPECT_EQ(mine["variables"][0]["label"], "Name");
  EXPECT_EQ(ok("set_prompt_favourite", {{"id", id}, {"on", true}}), nullptr);
  // Marking an unknown id is quietly accepted, in contrast to deleting one, which is refused
  // below.
  EXPECT_EQ(ok("set_prompt_favourite", {{"id", 999999}, {"on", true}}), nullptr);
  std::int64_t copy = ok("duplicate_prompt", {{"id", id}}).get<std::int64_t>();
  EXPECT_EQ(ok("get_prompt", {{"id", copy}})["title"], "Mine (copy)");
  EXPECT_EQ(ok("delete_prompt", {{"id", copy}}), nullptr);
  EXPECT_EQ(ok("get_prompt", {{"id", copy}}), nullptr);
  EXPECT_EQ(refused("delete_prompt", {{"id", copy}}), "That prompt no longer exists.");
  EXPECT_EQ(refused("save_prompt", {{"input", {{"title", " "}}}}), "A prompt needs a title.");
  // A prompt has a title, but it is not accepted as a facet; category is.
  EXPECT_EQ(refused("prompt_facet_values", {{"column", "title"}, {"scope", "personal"}}), "Unknown facet.");
  // The values come sorted, and the prompt saved above without a category adds no blank entry.
  EXPECT_EQ(ok("prompt_facet_values", {{"column", "category"}, {"scope", "personal"}}),
            (vx::json{"Backups and recovery", "Coding", "Deployment", "Docker and containers", "Everyday",
                      "Planning & Reasoning", "Summarization", "Testing & QA", "Writing"}));
}

TEST_F(PromptCommands, SavingACataloguePromptWithoutItsTextSaysItHasNotArrived) {
  {
    // The inner block ends this connection's life before the commands open the store themselves.
    // The entry gets a source id but no body, and it is then reported as locked.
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
  // The refused save above must not have left a copy behind.
  EXPECT_EQ(ok("saved_copy_of_prompt", {{"id", id}}), nullptr);
  EXPECT_EQ(refused("save_library_prompt", {{"id", 999999}}), "That prompt no longer exists.");
}

TEST_F(PromptCommands, PicturesTravelAsRawBytesBothWays) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
  // The temporary stream closes at the end of the statement, so the bytes are written out before
  // the command reads them.
  std::ofstream(dir / "chosen.png", std::ios::binary) << png;
  Answer read = call("read_prompt_image_source", {{"path", (dir / "chosen.png").string()}});
  ASSERT_EQ(read.kind, Answer::Kind::Bytes);
  EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), png);

  EXPECT_EQ(refused("store_prompt_image", {{"bytes", "not really"}}), "Expected image bytes.");
  // One byte over the limit, and the size is what the answer names, although 0xFF repeated is no
  // picture either.
  EXPECT_EQ(call("store_prompt_image", nullptr, vx::Bytes(prompts::kImageLimit + 1, 0xFF)).failure,
            "That image is too large.");
  Answer stored = call("store_prompt_image", nullptr, read.bytes);
  ASSERT_EQ(stored.kind, Answer::Kind::Json) << stored.failure;
  std::string name = stored.value;
  EXPECT_TRUE(std::filesystem::exists(dir / "prompt-images" / name));
  EXPECT_EQ(ok("prompt_image_dir"), (dir / "prompt-images").string());

  // A picture no prompt has referred to for an hour goes at the next pruning; one in use stays.
  ok("save_prompt", {{"input", {{"title", "With picture"}, {"body", "b"}, {"image", name}}}});
  Answer other = call("store_prompt_image", nullptr, vx::Bytes{0xFF, 0xD8, 0xFF, 1});
  const auto leftover = dir / "prompt-images" / other.value.get<std::string>();
  std::filesystem::last_write_time(leftover, std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
  // The picture in use is made just as old, so its survival is owed to the prompt that names it
  // and not to its age.
  std::filesystem::last_write_time(dir / "prompt-images" / name,
                                   std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
  EXPECT_EQ(ok("prune_prompt_images"), 1);
  EXPECT_FALSE(std::filesystem::exists(leftover));
  EXPECT_TRUE(std::filesystem::exists(dir / "prompt-images" / name));
}

// The editor stores a picture when it is chosen and names it at the save; the Prompts page prunes on opening and
// after every delete, from any window, in between.
TEST_F(PromptCommands, APictureBeingChosenOutlivesThePrunesBeforeItsSave) {
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8);
  struct Case {
    std::string what, bytes;
    bool left_over_before;  // the same picture was stored hours ago and no prompt kept it
    bool as_example;
  };
  const Case cases[] = {{"a new picture", png + "new", false, false},
                        {"a picture chosen again", png + "again", true, false},
                        {"an example's picture", png + "example", true, true}};
  for (const auto& c : cases) {
    const vx::Bytes bytes(c.bytes.begin(), c.bytes.end());
    if (c.left_over_before) {
      const std::string old = call("store_prompt_image", nullptr, bytes).value;
      std::filesystem::last_write_time(dir / "prompt-images" / old,
                                       std::filesystem::file_time_type::clock::now() - std::chrono::hours(2));
    }
    // For the two leftover cases this stores the same bytes a second time. If the picture still
    // counted as two hours old, the prune in the next step would delete it before the save.
    const std::string name = call("store_prompt_image", nullptr, bytes).value;
    ok("prune_prompt_images");
    vx::json input = {{"title", c.what}, {"body", "b"}};
    if (c.as_example)
      input["examples"] = {{{"image", name}, {"caption", "c"}, {"kind", "image"}}};
    else
      input["image"] = name;
    const std::int64_t id = ok("save_prompt", {{"input", input}}).get<std::int64_t>();
    const vx::json opened = ok("get_prompt", {{"id", id}});
    EXPECT_EQ(c.as_example ? opened["examples"][0]["image"] : opened["image"], name) << c.what;
    EXPECT_TRUE(std::filesystem::exists(dir / "prompt-images" / name)) << c.what;
  }
}

TEST_F(PromptCommands, ASaveNamingAPictureThatIsNotStoredIsRefused) {
  // The first two names have the shape of a stored picture but no file behind them, one as the
  // prompt's own image and one inside an example; the third has another shape. The same sentence
  // answers them.
  const vx::json refusals[] = {
      {{"title", "Gone"}, {"body", "b"}, {"image", "p-00000000000000aa.png"}},
      {{"title", "Gone"}, {"body", "b"}, {"examples", {{{"image", "p-00000000000000bb.jpg"}, {"caption", "c"}}}}},
      {{"title", "Gone"}, {"body", "b"}, {"image", "holiday.png"}}};
  for (const auto& input : refusals)
    EXPECT_EQ(refused("save_prompt", {{"input", input}}), "That picture is no longer stored. Choose it again.")
        << input.dump();
  EXPECT_EQ(ok("page_prompts", {{"query", {{"scope", "personal"}, {"text", "Gone"}}}})["total"], 0);
  // A web address is accepted without any stored file.
  ok("save_prompt", {{"input", {{"title", "On the web"}, {"body", "b"}, {"image", "https://example.com/p.png"}}}});
}

class CatalogueCommands : public PromptCommands {
 protected:
  void SetUp() override {
    PromptCommands::SetUp();
    ::setenv("VOXMERE_CATALOGUE_SITE", site.site().c_str(), 1);
  }
  // The variable belongs to the whole process, so it is removed again; left set, it would point
  // later tests at a site that is gone.
  void TearDown() override {
    ::unsetenv("VOXMERE_CATALOGUE_SITE");
    PromptCommands::TearDown();
  }
  // Waits for the download's one closing event.
  memory_shell::Event finished() {
    // At most 600 waits of 20 ms, about 12 seconds, before the test is failed and an empty event
    // returned.
    for (int i = 0; i < 600; ++i) {
      for (const auto& e : shell.events())
        if (e.name == "library-done" || e.name == "library-error") return e;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "no closing event";
    return {};
  }
  prompts_test::CatalogueStandIn site;
};

TEST_F(CatalogueCommands, ADownloadRunsOnceAtATimeAndTheLibraryCanBeRemoved) {
  site.list_pages[""] = {{"prompts", {{{"title", "One"}, {"source_id", 1}}, {{"title", "Two"}, {"source_id", 2}}}},
                         {"refs", {1, 2}}};
  site.text_pages[""] = {{"texts", {{{"source_id", 1}, {"body", "Text one"}}}}};
  site.page_delay_ms = 300;  // the first download is still waiting for its first page
  EXPECT_EQ(ok("fetch_prompt_library"), nullptr);
  EXPECT_EQ(ok("fetch_prompt_library"), nullptr);  // while the first runs: nothing more starts
  auto done = finished();
  EXPECT_EQ(done.name, "library-done");
  // Two prompts are counted although a text came for just one of them.
  EXPECT_EQ(done.payload["prompts"], 2);
  size_t lists = 0;
  // The comparison adds 1 for a list request; a total of one shows that the second call started
  // nothing.
  for (const auto& s : site.seen()) lists += s.path == "/api/library/list";
  EXPECT_EQ(lists, 1u);

  vx::json status = ok("prompt_library_status");
  EXPECT_EQ(status["count"], 2);
  // 35 before and after the clearing: the personal prompts are not touched by it.
  EXPECT_EQ(status["personal_count"], 35);
  EXPECT_EQ(status["refresh_due"], false);
  EXPECT_EQ(status["imported_at"].get<std::string>().size(), 20u);
  EXPECT_EQ(ok("clear_prompt_library"), 2);
  status = ok("prompt_library_status");
  EXPECT_EQ(status["count"], 0);
  EXPECT_EQ(status["personal_count"], 35);
  EXPECT_EQ(status["refresh_due"], false);
}

TEST_F(CatalogueCommands, WithOfflineLockOnNothingIsFetched) {
  settings::update([](settings::AppSettings& s) { s.offline_lock = true; });
  EXPECT_EQ(refused("fetch_prompt_library", nullptr),
            "Offline Lock is on, so nothing was fetched. Turn it off to get the library.");
  // A request sent in the background would need time to arrive, so the empty log is read after a
  // short wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(site.seen().empty());
}

}  // namespace
