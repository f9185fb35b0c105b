// The catalogue download against a loopback stand-in site: the whole run, resuming after a failure, progress,
// pictures (cached, refused off the site, never through a redirect), Offline Lock, and the untrusted replies.
#include <gtest/gtest.h>

#include <atomic>

#include "common/failure.hpp"
#include "common/json_read.hpp"
#include "common/offline_gate.hpp"
#include "library/catalogue_stand_in.hpp"
#include "library/prompt_catalogue.hpp"
#include "library/prompts_pictures.hpp"
#include "library/prompts_test_support.hpp"
#include "platform/data_folder.hpp"
#include "platform/memory_shell.hpp"

namespace {

using namespace prompts_test;
using test_support::TempDir;

// Only the eight-byte PNG signature is real and the rest is filler. These 14 bytes are still
// accepted as a picture, so acceptance cannot depend on decoding the image.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";

// Body and source_url carry values that the list reader has to drop. A stored row that shows
// either one has taken something a list page may not supply.
vx::json entry(std::int64_t id, const std::string& title, const std::string& image = "") {
  return {{"title", title}, {"source", "catalogue"}, {"source_id", id}, {"image", image},
          {"body", "never taken from a list page"}, {"source_url", "https://x"}, {"category", "Writing"}};
}

// Each test gets its own data folder, loopback site and memory shell, and the real download runs
// between them. The site and the shell keep records that grow over the whole test, so a test that
// runs the download twice counts from the start of the first run.
class Catalogue : public ::testing::Test {
 protected:
  void SetUp() override {
    data_folder::set_data_dir_override(dir.path());
    // The reader captures this fixture, so TearDown has to take it out again before the object
    // goes; a later question to the gate would otherwise read a destroyed flag.
    offline_gate::set_reader([this] { return offline.load(); });
  }
  void TearDown() override { offline_gate::set_reader({}); }

  vx::json run() { return prompt_catalogue::fetch_prompt_library_blocking(shell, site.site()); }
  // Gives the failure's sentence, or an empty string when the run succeeds, so comparing with an
  // expected sentence also fails if nothing was thrown. Other exception types pass through to the
  // test framework.
  std::string failure_of_run() {
    try {
      run();
    } catch (const vx::Failure& f) {
      return f.what();
    }
    return "";
  }
  // Opens a new connection to the store in the test's folder, so checks read what the run left on
  // disk and not the state of a connection the run used.
  prompts::Connection store() { return prompts::open_prompts_db(dir.path()); }
  std::vector<vx::json> progress() {
    std::vector<vx::json> out;
    for (const auto& e : shell.events())
      if (e.name == "library-progress") out.push_back(e.payload);
    return out;
  }
  // Keeps the order of arrival and covers every run so far, which is why a second run's first list
  // request can sit at index 2.
  std::vector<vx::json> requests_to(const std::string& path) {
    std::vector<vx::json> out;
    for (const auto& s : site.seen())
      if (s.path == path) out.push_back(s.body);
    return out;
  }
  // Addresses have to be absolute and name the loopback site itself, because only pictures on the
  // catalogue's own site are fetched.
  std::string pic(const std::string& path) { return site.site() + path; }

  TempDir dir;
  CatalogueStandIn site;
  memory_shell::MemoryShell shell;
  // Atomic, so the gate's reader may be called on another thread while the test flips it.
  std::atomic<bool> offline{false};
};

TEST_F(Catalogue, AFullRunWritesEntriesTextsAndPicturesAndCountsThem) {
  {
    // An entry the catalogue dropped, a favourite of one it keeps, and a personal copy that must survive.
    auto db = store();
    // Ids 1 and 99 are stored before the run. The refs sent later are 1, 2 and 3, so 1 is updated
    // in place and 99 is the one row removed.
    for (auto [id, title] : {std::pair{1, "Old title"}, {99, "Dropped"}}) {
      auto in = input(title, "");
      in.source = "catalogue";
      in.source_id = id;
      prompts::insert(db.get(), "library", in, {});
    }
    // These are values an update from the catalogue must not overwrite: the favourite mark, the
    // use count, and a picture name that stays because the new entry for id 1 has no picture.
    exec(db.get(), "UPDATE prompts SET favourite = 1, use_count = 4, image = 'p-00000000000000aa.png' "
                   "WHERE source_id = 1 AND origin = 'library'");
  }
  site.files["/img/a.png"] = {200, kPng};
  // The extra byte makes this a different picture from a.png, so the run has two to store.
  site.files["/img/b.png"] = {200, kPng + "b"};
  // Of these four entries two are usable. The one with id 0 and a blank title and the one without
  // an id are left out, and with id 3 on the next page the run counts 3 prompts.
  site.list_pages[""] = {{"prompts", {entry(1, "Kept, retitled"), entry(2, "Second", pic("/img/a.png")),
                                      entry(0, "   "), vx::json{{"title", "no id"}}}},
                         {"next_cursor", "L1"}, {"more", true}, {"refs", {1, 2, 3}}};
  vx::json third = entry(3, "Third", pic("/img/a.png"));  // the same picture again: fetched once
  third["examples"] = {{{"image", pic("/img/b.png")}, {"kind", "output"}}, {{"image", ""}}};
  // A null next_cursor together with more set to false is a proper end. The last cursor received,
  // L1, stays stored and opens the next run.
  site.list_pages["L1"] = {{"prompts", {third}}, {"next_cursor", nullptr}, {"more", false}};
  site.text_pages[""] = {{"texts", {{{"source_id", 1}, {"body", "Text of [one]"}},
                                    {{"source_id", 2}, {"body", "Two [a] [b]"},
                                     {"variables", {{{"token", "[b]"}, {"description", "help for b"}}}}},
                                    {{"source_id", 7}, {"body", "   "}}}},
                         {"next_cursor", "T1"}, {"more", true}};
  // This page lists its texts under "prompts" where the one before used "texts"; the reader takes
  // either name.
  site.text_pages["T1"] = {{"prompts", {{{"source_id", 3}, {"body", "Three"}}}}, {"more", false}};

  vx::json result = run();
  // Three picture links point at two addresses, hence 2 images. Texts are 3 because ids 1, 2 and 3
  // have one, while the blank body sent for id 7 is not counted.
  EXPECT_EQ(result, (vx::json{{"images", 2}, {"images_skipped", 0}, {"prompts", 3}, {"removed", 1}, {"texts", 3}}));
  EXPECT_EQ(requests_to("/img/a.png").size(), 1u);
  // Without a stored cursor the key is absent from the request altogether, not sent as null or
  // empty.
  EXPECT_EQ(requests_to("/api/library/list")[0], (vx::json{{"first", true}}));
  EXPECT_EQ(requests_to("/api/library/list")[1], (vx::json{{"first", false}, {"cursor", "L1"}}));

  auto db = store();
  auto page = prompts::search_page(db.get(), {.scope = "library"});
  ASSERT_EQ(page.total, 3);
  // Rows are looked up by source_id, so these checks do not depend on the order in which the
  // search returns them.
  auto kept = std::find_if(page.rows.begin(), page.rows.end(), [](auto& p) { return p.source_id == 1; });
  EXPECT_EQ(kept->title, "Kept, retitled");
  EXPECT_TRUE(kept->favourite);
  EXPECT_EQ(kept->use_count, 4);
  EXPECT_EQ(kept->image, "p-00000000000000aa.png");  // an empty picture keeps the stored one
  EXPECT_EQ(kept->body, "Text of [one]");
  EXPECT_EQ(kept->source_url, "");
  auto second = std::find_if(page.rows.begin(), page.rows.end(), [](auto& p) { return p.source_id == 2; });
  EXPECT_TRUE(prompts::is_image_name(second->image));
  // The order follows the text. "[a]" appears only in the body and gets "A" derived from its
  // token, while "[b]" was sent with a description and keeps just that, with no derived "B".
  EXPECT_EQ(second->variables, (std::vector<prompts::Variable>{{"[a]", "A", "", ""}, {"[b]", "", "help for b", ""}}));
  auto three = std::find_if(page.rows.begin(), page.rows.end(), [](auto& p) { return p.source_id == 3; });
  ASSERT_EQ(three->examples.size(), 1u);  // the example without a picture was dropped
  EXPECT_TRUE(prompts::is_image_name(three->examples[0].image));
  // The last text page gave no next_cursor, so the cursor that led to it remains stored.
  EXPECT_EQ(prompts::read_meta(db.get(), "library_text_cursor"), "T1");
  // A time such as 2000-01-01T00:00:00Z has exactly 20 characters.
  EXPECT_EQ(prompts::read_meta(db.get(), "library_imported_at")->size(), 20u);
  expect_index_intact(db.get());

  // The next run starts from the stored cursors and fetches no picture it already has.
  site.list_pages["L1"]["refs"] = {1, 2, 3};
  // The key has to stay even with nothing in it: a text page with neither list is refused as
  // unreadable.
  site.text_pages["T1"]["prompts"] = vx::json::array();
  run();
  // "first" marks the first page of a run, not the start of the catalogue, so it is true here
  // although a cursor goes with it. Such a page must bring refs, which is why L1 was given them
  // above.
  EXPECT_EQ(requests_to("/api/library/list")[2], (vx::json{{"first", true}, {"cursor", "L1"}}));
  EXPECT_EQ(requests_to("/api/library/text").back(), (vx::json{{"cursor", "T1"}}));
  EXPECT_EQ(requests_to("/img/a.png").size(), 1u);
  expect_index_intact(store().get());
}

TEST_F(Catalogue, AFailureOnPageThreeKeepsTheFirstTwoAndTheNextRunResumesThere) {
  site.list_pages[""] = {{"prompts", {entry(1, "One")}}, {"next_cursor", "L1"}, {"more", true}, {"refs", {1, 2, 3}}};
  site.list_pages["L1"] = {{"prompts", {entry(2, "Two")}}, {"next_cursor", "L2"}, {"more", true}};
  // A bare number makes the site answer with that HTTP status. A 503 has its own sentence,
  // different from the one a 500 gives.
  site.list_pages["L2"] = 503;
  EXPECT_EQ(failure_of_run(), "The catalogue is resting.");
  {
    auto db = store();
    // Pages are saved as they arrive, and the stored cursor names the page still to be fetched. A
    // failure therefore costs only the page it struck.
    EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM prompts WHERE origin = 'library'"), 2);
    EXPECT_EQ(prompts::read_meta(db.get(), "library_list_cursor"), "L2");
  }
  // This page now opens a run, so it needs refs. They list ids 1 and 2 as well, because a stored
  // catalogue row that refs leave out is removed.
  site.list_pages["L2"] = {{"prompts", {entry(3, "Three")}}, {"more", false}, {"refs", {1, 2, 3}}};
  site.text_pages[""] = {{"texts", vx::json::array()}};
  // The result counts this run alone: one prompt here, although the store holds three afterwards.
  EXPECT_EQ(run()["prompts"], 1);
  EXPECT_EQ(requests_to("/api/library/list").back(), (vx::json{{"first", true}, {"cursor", "L2"}}));
  EXPECT_EQ(count(store().get(), "SELECT COUNT(*) FROM prompts WHERE origin = 'library'"), 3);
}

TEST_F(Catalogue, BrokenAndEndlessRepliesEndTheDownloadWithASentence) {
  // A null text stands for a valid, empty text page, and a number for an HTTP status. The failures
  // of the text step need a list page that passes, since the list is read first.
  struct Case {
    vx::json first_list, text;
    const char* failure;
  };
  const vx::json one = {entry(1, "One")};
  const Case cases[] = {
      {{{"prompts", one}, {"more", false}}, {}, prompts::kListUnreadable},  // no refs on the first page
      {{{"prompts", one}, {"refs", {1}}, {"more", true}}, {}, prompts::kListUnreadable},  // more, no cursor
      {{{"prompts", one}, {"refs", {1}}, {"next_cursor", 5}}, {}, prompts::kListUnreadable},
      {"not json at all", {}, prompts::kListUnreadable},
      {{{"prompts", one}, {"refs", {1}}}, {{"texts", vx::json::array()}, {"more", true}}, prompts::kTextUnreadable},
      {{{"prompts", one}, {"refs", {1}}}, {{"texts", {{{"body", 3}}}}}, prompts::kTextUnreadable},
      {{{"prompts", one}, {"refs", {1}}}, 500, "Our website did not send that part of the library. Nothing on this computer was changed."},
      {{{"prompts", vx::json::array()}, {"refs", vx::json::array()}}, {}, prompts::kCameBackEmpty},
  };
  // The cases share one store, so their order matters: the last one is refused only because
  // earlier cases saved a catalogue row. None of them supplies a usable cursor, so each run asks
  // for the page without one again.
  for (const auto& c : cases) {
    site.list_pages[""] = c.first_list;
    site.text_pages[""] = c.text.is_null() ? vx::json{{"texts", vx::json::array()}} : c.text;
    if (c.text.is_number()) site.text_pages[""] = c.text;
    EXPECT_EQ(failure_of_run(), c.failure) << c.first_list.dump() << " " << c.text.dump();
    // Once it is there, keep one catalogue row so that an empty refs list is refused.
    site.list_pages.erase("");
  }
  // A page that says "more" but repeats its cursor is asked for once, not for ever.
  site.list_pages[""] = {{"prompts", one}, {"refs", {1}}, {"more", true}, {"next_cursor", "L1"}};
  site.list_pages["L1"] = {{"prompts", one}, {"more", true}, {"next_cursor", "L1"}};
  EXPECT_EQ(failure_of_run(), prompts::kListUnreadable);
  // The eight cases ask for one list page each and the looping run for two, which makes ten. The
  // bound leaves a little room and still catches a loop.
  EXPECT_LE(requests_to("/api/library/list").size(), 12u);
}

TEST_F(Catalogue, AReplyThatOutgrowsItsLimitIsCutOff) {
  // Ten bytes over the limit. The run ends with the sentence used for any unreadable list, not
  // with one about size.
  site.list_pages[""] = std::string(prompt_catalogue::kReplyLimit + 10, ' ');
  EXPECT_EQ(failure_of_run(), prompts::kListUnreadable);
}

TEST_F(Catalogue, ProgressIsReportedEveryTwentyLinks) {
  vx::json entries = vx::json::array();
  // The site has no missing.png, so every link fails and counts as skipped, yet still moves the
  // progress on. One link for each entry gives this page a total of 45.
  for (int i = 1; i <= 45; ++i) entries.push_back(entry(i, "E" + std::to_string(i), pic("/img/missing.png")));
  // An entry whose links take the count past two multiples of 20 at once reports once.
  vx::json wide = entry(46, "Wide", pic("/img/missing.png"));
  wide["examples"] = vx::json::array();
  // With its own picture this entry has 22 links. The 18 entries before it bring the count to 18,
  // and this one takes it to 40, past both 20 and 40.
  for (int k = 0; k < 21; ++k) wide["examples"].push_back({{"image", pic("/img/missing.png")}});
  vx::json second = vx::json::array();
  for (int i = 0; i < 18; ++i) second.push_back(entry(100 + i, "S", pic("/img/missing.png")));
  second.push_back(wide);
  // An empty refs list is accepted here because the store starts without catalogue rows; with rows
  // present it would be refused.
  site.list_pages[""] = {{"prompts", entries}, {"refs", vx::json::array()}, {"more", true}, {"next_cursor", "L1"}};
  site.list_pages["L1"] = {{"prompts", second}, {"more", false}};
  site.text_pages[""] = {{"texts", vx::json::array()}};
  vx::json result = run();
  EXPECT_EQ(result["images_skipped"], 45 + 18 + 22);
  // Done and total belong to one page and start again on the next. Page one ends at 45, which is
  // no multiple of 20, so only the saving report shows it; page two ends at 40 and reports that
  // number in both phases.
  std::vector<vx::json> expected = {
      {{"done", 0}, {"total", 45}, {"phase", "pictures"}},  {{"done", 20}, {"total", 45}, {"phase", "pictures"}},
      {{"done", 40}, {"total", 45}, {"phase", "pictures"}}, {{"done", 45}, {"total", 45}, {"phase", "saving"}},
      {{"done", 0}, {"total", 40}, {"phase", "pictures"}},  {{"done", 40}, {"total", 40}, {"phase", "pictures"}},
      {{"done", 40}, {"total", 40}, {"phase", "saving"}}};
  EXPECT_EQ(progress(), expected);
}

TEST_F(Catalogue, PicturesComeOnlyFromTheSiteAndNeverThroughARedirect) {
  CatalogueStandIn elsewhere;  // another port on the same host is another site
  elsewhere.files["/img/a.png"] = {200, kPng};
  site.files["/img/a.png"] = {200, kPng};
  // The target exists and is a good picture, so following the redirect would succeed and leave a
  // request for a.png behind.
  site.redirects["/img/moved.png"] = "/img/a.png";
  // The signature is right and the size is 14 bytes over the limit, so only the size can be the
  // reason to refuse it.
  site.files["/img/huge.png"] = {200, kPng + std::string(prompts::kImageLimit, 'x')};
  site.files["/img/text.png"] = {200, "not a picture"};
  site.list_pages[""] = {{"prompts",
                          {entry(1, "Off site", elsewhere.site() + "/img/a.png"), entry(2, "Moved", pic("/img/moved.png")),
                           entry(3, "Huge", pic("/img/huge.png")), entry(4, "Text", pic("/img/text.png")),
                           entry(5, "Sneaky", "../../etc/passwd"), entry(6, "Stored", "p-0123456789abcdef.png"),
                           entry(7, "Other scheme", "ftp://127.0.0.1/x.png")}},
                         {"refs", vx::json::array()}};
  site.text_pages[""] = {{"texts", vx::json::array()}};
  vx::json result = run();
  EXPECT_EQ(result["images"], 0);
  // Six of the seven entries end without a picture but only four count as skipped, so this number
  // is not a count of blanked pictures.
  EXPECT_EQ(result["images_skipped"], 4);
  EXPECT_TRUE(elsewhere.seen().empty());
  EXPECT_TRUE(requests_to("/img/a.png").empty());  // the redirect was not followed
  auto db = store();
  auto page = prompts::search_page(db.get(), {.scope = "library"});
  // A name that already has the stored form is kept as it is. Every other address becomes empty,
  // so no outside address or path reaches a row.
  for (const auto& p : page.rows) EXPECT_EQ(p.image, p.source_id == 6 ? "p-0123456789abcdef.png" : "") << p.title;
  // The folder may be absent or empty; either way no refused picture, not even part of the huge
  // one, was left on disk.
  EXPECT_FALSE(std::filesystem::exists(prompts::prompt_image_dir_path()) &&
               !std::filesystem::is_empty(prompts::prompt_image_dir_path()));
}

TEST_F(Catalogue, WithOfflineLockOnTheSiteSeesNoRequest) {
  site.list_pages[""] = {{"prompts", {entry(1, "One", pic("/img/a.png"))}}, {"refs", {1}}};
  offline = true;
  EXPECT_EQ(failure_of_run(), prompt_catalogue::kOfflineSentence);
  // Turned on once the download is under way: the page's picture links are dropped, nothing else is asked.
  offline = false;
  site.text_pages[""] = {{"texts", vx::json::array()}};
  prompts::SyncSources sources;
  auto db = store();
  // The lock goes on after the page has arrived and before it is handed over, so the sync still
  // has a page to work on and the picture step is the first to meet the lock.
  sources.list_page = [&](bool first, const std::optional<std::string>& cursor) {
    auto page = prompt_catalogue::library_list_page(site.site(), first, cursor);
    offline = true;
    return page;
  };
  // Answers without the network, so the list request stays the only one the sync could have sent.
  sources.text_page = [&](const std::optional<std::string>&) { return prompts::TextPage{}; };
  prompt_catalogue::PictureCounts pictures;
  sources.pictures = [&](std::vector<prompts::PromptInput>& entries) {
    pictures = prompt_catalogue::bring_library_images_home(shell, db.get(), site.site(), entries);
  };
  prompts::sync_library(db.get(), sources);
  EXPECT_EQ(pictures.skipped, 1);
  // The site's record covers both halves of the test. One request in all means the locked run at
  // the top sent none.
  EXPECT_EQ(site.seen().size(), 1u);
  EXPECT_EQ(site.seen()[0].path, "/api/library/list");
}

// off_site answers nothing for an address on the site and otherwise the reason for refusing it.
TEST(CatalogueSite, AddressesCountAsTheSiteBySchemeHostAndPort) {
  const std::string site = "https://voxmere.app";
  EXPECT_EQ(prompt_catalogue::off_site(site, "https://voxmere.app/img/a.png"), std::nullopt);
  // Host names ignore case, and 443 is the default port of https, so writing it out changes
  // nothing.
  EXPECT_EQ(prompt_catalogue::off_site(site, "https://VOXMERE.app:443/a"), std::nullopt);
  EXPECT_EQ(prompt_catalogue::off_site(site, "http://voxmere.app/a"), "not on voxmere.app, so not fetched");
  EXPECT_EQ(prompt_catalogue::off_site(site, "https://voxmere.app:8443/a"), "not on voxmere.app, so not fetched");
  // The host has to match as a whole; beginning with the site's name is not enough.
  EXPECT_EQ(prompt_catalogue::off_site(site, "https://voxmere.app.evil.example/a"),
            "not on voxmere.app, so not fetched");
  // What stands before the @ is user information and what follows the slash is path, so the host
  // here is evil.example.
  EXPECT_EQ(prompt_catalogue::off_site(site, "https://user@evil.example/@voxmere.app"),
            "not on voxmere.app, so not fetched");
  EXPECT_EQ(prompt_catalogue::off_site(site, "::nonsense"), "not a valid address");
}

TEST(CataloguePages, ReadersKeepWhatTheyShouldAndRefuseTheRest) {
  auto list = prompts::list_page_from_value(json_read::parse_strict(
      R"({"prompts":[{"title":"a","body":"x","variables":[{"token":"[t]"}],"source_url":"u","favourite":true}],)"
      R"("refs":[],"more":false,"extra":{}})"));
  ASSERT_EQ(list.prompts.size(), 1u);
  EXPECT_EQ(list.prompts[0].body, "");
  EXPECT_EQ(list.prompts[0].source_url, "");
  EXPECT_FALSE(list.prompts[0].variables);
  EXPECT_EQ(list.refs, std::vector<std::int64_t>{});
  // Absent refs and empty refs stay distinct. The reader accepts both, and it is the run that
  // refuses a first page without them.
  EXPECT_FALSE(prompts::list_page_from_value(vx::json::object()).refs);

  // "prompts" wins when both names are present, and "texts" is then not even checked for its type.
  // A next_cursor or more of the wrong type counts as missing here, while the list reader refuses
  // a page whose more is a number.
  auto texts = prompts::text_page_from_value(
      json_read::parse_strict(R"({"prompts":[{}],"texts":"ignored","next_cursor":5,"more":"yes"})"));
  ASSERT_EQ(texts.texts.size(), 1u);
  EXPECT_FALSE(texts.texts[0].source_id);
  EXPECT_FALSE(texts.next_cursor);
  EXPECT_FALSE(texts.more);

  for (const char* bad : {R"({"prompts":[{"title":3}],"refs":[]})", R"({"refs":"1"})", R"({"more":1})", "[]", "null"}) {
    try {
      prompts::list_page_from_value(json_read::parse_strict(bad));
      ADD_FAILURE() << bad;
    } catch (const vx::Failure& f) {
      EXPECT_STREQ(f.what(), prompts::kListUnreadable) << bad;
    }
  }
  // An empty object is refused here, although the list reader above accepts one.
  for (const char* bad : {R"({})", R"({"prompts":{}})", R"({"texts":[{"variables":{}}]})", "null"}) {
    try {
      prompts::text_page_from_value(json_read::parse_strict(bad));
      ADD_FAILURE() << bad;
    } catch (const vx::Failure& f) {
      EXPECT_STREQ(f.what(), prompts::kTextUnreadable) << bad;
    }
  }
}

TEST(LibraryStatus, RefreshIsDueOnlyWithCatalogueRowsAndAnOldOrUnreadableTime) {
  TempDir dir;
  auto db = bare_store(dir.path());
  add(db.get(), "saved", input("Mine"));
  prompts::write_meta(db.get(), "library_imported_at", "2000-01-01T00:00:00Z");
  EXPECT_FALSE(prompts::library_status(db.get()).refresh_due);  // no catalogue rows
  add(db.get(), "library", input("Row"));
  struct Case {
    std::optional<std::string> stamp;
    bool due;
  };
  // SQLite makes the stamp from its own clock, in the same form as the stored time.
  auto days_ago = [&](const char* modifier) {
    prompts::sql::Statement s(db.get(), "SELECT strftime('%Y-%m-%dT%H:%M:%SZ', 'now', ?1)");
    s.bind(1, modifier);
    s.step();
    return s.text(0);
  };
  // The limit is seven days, or 604800 seconds. The stamp ten seconds short of it must not be due,
  // and those ten seconds are also the time the test has to reach the check.
  const Case cases[] = {{std::nullopt, true}, {"  ", true}, {"not a time", true}, {days_ago("-8 days"), true},
                        {days_ago("-604790 seconds"), false}, {days_ago("-1 days"), false}};
  for (const auto& c : cases) {
    // Without this the case that has no stamp would read the one left by an earlier round.
    exec(db.get(), "DELETE FROM meta WHERE key = 'library_imported_at'");
    if (c.stamp) prompts::write_meta(db.get(), "library_imported_at", *c.stamp);
    auto status = prompts::library_status(db.get());
    EXPECT_EQ(status.refresh_due, c.due) << c.stamp.value_or("(none)");
    EXPECT_EQ(status.count, 1);
    EXPECT_EQ(status.personal_count, 1);
    // The stored text comes back as it is, even when it is no time at all; only a missing one
    // turns into an empty string.
    EXPECT_EQ(status.imported_at, c.stamp.value_or(""));
  }
}

}  // namespace
