// History pages, counts, totals, scrubbing, playback and vocabulary use, over real files: the person's own rows
// and an attached archive, plain and encrypted.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include <fmt/format.h>

#include "common/failure.hpp"
#include "library/history.hpp"
#include "library/history_fixture.hpp"
#include "library/history_import.hpp"
#include "protection/sql.hpp"
#include "support/computer_zone.hpp"

namespace {

using sql_support::exec;
using sql_support::scalar;

// The tests fill this by position, so the order of the fields matters and {} skips one. Not every
// field reaches both stores: add_own ignores edited, and add_archived ignores imported_from.
struct Row {
  std::string timestamp;
  std::optional<std::string> raw, cleaned, edited;
  std::optional<std::string> imported_from;
  std::int64_t words = 0;
  bool audio = false;
  std::string app;
};

// The helpers are public because search_agrees_with_like, a free function, uses ids_of.
class History : public history_fixture::DataFolder {
 public:
  // Returns the entry id.
  std::string add_own(const Row& row) {
    // A new connection for each row, so a key state changed between two calls takes effect at the
    // next one.
    auto db = history_db::open_history_db();
    sql::Statement insert(db.get(),
                          "INSERT INTO History(timestamp, asrText, formattedText, app, numWords, duration, audio, "
                          "importedFrom) VALUES (?1, ?2, ?3, ?4, ?5, 1.5, ?6, ?7)");
    // A parameter that is never bound is NULL. An empty app or a row without audio is therefore
    // stored as NULL, not as an empty value.
    insert.bind(1, row.timestamp).bind(2, row.raw).bind(3, row.cleaned).bind(5, row.words).bind(7, row.imported_from);
    if (!row.app.empty()) insert.bind(4, row.app);
    if (row.audio) insert.bind_blob(6, std::vector<std::uint8_t>{'R', 'I', 'F', 'F'});
    insert.run();
    // SQLite keeps the last rowid per connection, so it has to be read from the connection that
    // did the insert.
    return "qib:" + std::to_string(sqlite3_last_insert_rowid(db.get()));
  }
  std::string add_archived(const Row& row, const std::string& source_id) {
    // Creates and prepares the archive on first use, so a test has no archive until it adds a row
    // to it.
    auto db = history_import::ensure_archive();
    sql::Statement insert(db.get(),
                          "INSERT INTO History(transcriptEntityId, timestamp, asrText, formattedText, editedText, app, "
                          "numWords, audio, sourceApp, sourceRowId) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'handy', ?9)");
    insert.bind(1, "handy-" + source_id).bind(2, row.timestamp).bind(3, row.raw).bind(4, row.cleaned);
    insert.bind(5, row.edited).bind(7, row.words).bind(9, source_id);
    if (!row.app.empty()) insert.bind(6, row.app);
    if (row.audio) insert.bind_blob(8, std::vector<std::uint8_t>{1, 2, 3});
    insert.run();
    // Archived entries are named by their text key, not by a row number as the own ones are.
    return "arch:handy-" + source_id;
  }
  static std::vector<std::string> ids_of(const vx::json& page) {
    std::vector<std::string> ids;
    for (const auto& entry : page) ids.push_back(entry["id"]);
    return ids;
  }
  static std::string stamp(int day, int second) {
    return fmt::format("2024-05-{:02} 10:00:{:02}.000 +00:00", day, second);
  }
};

TEST_F(History, PagesOfAnySizeNeitherRepeatNorSkipAndPutOwnRowsFirstOnTies) {
  // A fixed seed makes the same rows on every run, so a failure can be repeated.
  std::mt19937 random(7);
  // Stamps from a small set, so that ties within and across the two sources are common.
  struct Expected {
    std::string timestamp;
    int source;  // 0 own, 1 archived
    int order;   // insertion order within its source
    std::string id;
  };
  std::vector<Expected> all;
  for (int i = 0; i < 60; ++i) {
    const int source = int(random() % 2);
    // Three days times four seconds gives twelve stamps for sixty rows, so at least one stamp is
    // shared by five rows or more.
    const std::string at = stamp(1 + int(random() % 3), int(random() % 4));
    const Row row{at, "words " + std::to_string(i)};
    all.push_back({at, source, i, source == 0 ? add_own(row) : add_archived(row, std::to_string(i))});
  }
  // The comparison calls rows of the same stamp and source equal, and only a stable sort then
  // keeps them in the order of insertion.
  std::stable_sort(all.begin(), all.end(), [](const Expected& a, const Expected& b) {
    if (a.timestamp != b.timestamp) return a.timestamp > b.timestamp;
    return a.source < b.source;  // own first; within a source, insertion order
  });
  std::vector<std::string> expected;
  for (const auto& e : all) expected.push_back(e.id);

  for (int size : {1, 2, 3, 7, 13, 60, 100}) {
    SCOPED_TRACE(size);
    std::vector<std::string> seen;
    // The offsets run past the sixty rows, so pages beyond the end are asked for too and must be
    // empty. With size 7, the page at 56 has four rows and the one at 63 none. Joined together,
    // the pages must be the whole list, without gaps or repeats.
    for (int offset = 0; offset < 70; offset += size) {
      auto page = ids_of(history::get_history(offset, size, {}));
      EXPECT_LE(int(page.size()), size);
      seen.insert(seen.end(), page.begin(), page.end());
    }
    EXPECT_EQ(seen, expected);
  }
  // A negative offset counts as 0 and a negative size as no limit.
  EXPECT_EQ(ids_of(history::get_history(-5, -1, {})), expected);
  EXPECT_EQ(ids_of(history::get_history(55, -1, {})), std::vector<std::string>(expected.begin() + 55, expected.end()));
  EXPECT_EQ(history::get_history_count({}), 60);
}

TEST_F(History, FiltersOfSearchOriginDatesAndVisibility) {
  // The stamps sit on both sides of 22:00 UTC, which is midnight at +120 minutes: a and b are one
  // millisecond apart, c and d one second.
  const auto a = add_own({"2024-05-01 21:59:59.999 +00:00", "Alpha beta", "Alpha, beta."});
  const auto b = add_own({"2024-05-01 22:00:00.000 +00:00", "gamma", std::nullopt, std::nullopt, "memo.m4a"});
  // Has no visible text and was not scrubbed, so no filter below may list it.
  const auto blank = add_own({"2024-05-02 10:00:00.000 +00:00", "   ", ""});
  const auto scrubbed = add_own({"2024-05-02 11:00:00.000 +00:00", "secret words"});
  const auto c = add_archived({"2024-05-02 21:59:59.000 +00:00", "raw", "cleaned", "EDITED 50% off"}, "1");
  const auto d = add_archived({"2024-05-02 22:00:00.000 +00:00", "delta_x"}, "2");
  // From here on the row is a placeholder. Its text is gone, so it cannot be tested against a
  // search, and it is listed for every one. Origin and dates still apply to it.
  ASSERT_EQ(history::delete_history_impl({scrubbed}), 1);

  struct Case {
    std::string name;
    history::Filters filters;
    std::vector<std::string> ids;  // newest first
  };
  auto f = [](std::string search, std::string origin = "all", std::optional<std::string> from = std::nullopt,
              std::optional<std::string> to = std::nullopt, std::int64_t tz = 0) {
    return history::Filters{std::move(search), std::move(origin), std::move(from), std::move(to), tz};
  };
  // At +120, the local day 2024-05-02 runs from 22:00 UTC on the 1st up to, but not including,
  // 22:00 on the 2nd: b, scrubbed and c. At -300, the 1st runs from 05:00 to 05:00 UTC and holds a
  // and b. "delta x" misses "delta_x", because an underscore is a wildcard only in the search.
  // Joined texts are edited, cleaned and raw with one space between them.
  const std::vector<Case> cases = {
      {"everything visible", f(""), {d, c, scrubbed, b, a}},
      {"blank search", f("   "), {d, c, scrubbed, b, a}},
      {"per-cent alone", f("%"), {d, c, scrubbed, b, a}},
      {"ASCII case folds", f("ALPHA"), {scrubbed, a}},
      {"edited text is searched", f("edited"), {c, scrubbed}},
      {"wildcards inside", f("50%off"), {c, scrubbed}},
      {"underscore is any character", f("delta x"), {scrubbed}},
      {"underscore matches itself too", f("a_x"), {d, scrubbed}},
      {"across the joined texts", f("edited 50% off cleaned raw"), {c, scrubbed}},
      {"live keeps archived rows", f("", "live"), {d, c, scrubbed, a}},
      {"imported is own files only", f("", "imported"), {b}},
      {"any other origin is all", f("", "everything"), {d, c, scrubbed, b, a}},
      {"one local day at +120", f("", "all", "2024-05-02", "2024-05-02", 120), {c, scrubbed, b}},
      {"one local day at -300", f("", "all", "2024-05-01", "2024-05-01", -300), {b, a}},
      {"unreadable dates are absent", f("", "all", "2024-5-02", "tomorrow"), {d, c, scrubbed, b, a}},
      {"only a lower bound", f("", "all", "2024-05-03", std::nullopt, 120), {d}},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    test_support::ComputerZone zone(test.filters.tz_offset_minutes);  // a computer whose clock the screen read
    EXPECT_EQ(ids_of(history::get_history(0, 50, test.filters)), test.ids);
    // The count is made by another call than the page, so the two must apply the same filters.
    EXPECT_EQ(history::get_history_count(test.filters), std::int64_t(test.ids.size()));
  }
  (void)blank;
}

TEST_F(History, EntriesCarryTheirFields) {
  add_own({stamp(1, 0), "  heard it  ", "Heard it.", std::nullopt, std::nullopt, 2, true, "Mail"});
  add_archived({stamp(1, 1), "raw", "  ", "  edited  ", std::nullopt, 3, true}, "9");
  const auto page = history::get_history(0, 10, {});
  ASSERT_EQ(page.size(), 2u);
  // The text shown is the edited one, trimmed, while the three stored versions are passed on
  // untouched, spaces included. The duration is null because add_archived never writes one.
  EXPECT_EQ(page[0], vx::json::parse(R"({"id":"arch:handy-9","timestamp":"2024-05-01 10:00:01.000 +00:00",
    "text":"edited","raw":"raw","cleaned":"  ","edited":"  edited  ","app":null,"numWords":3,"duration":null,
    "hasAudio":true,"source":"arch","importedFrom":null,"deletedAt":null,"sourceApp":"handy"})"));
  // Without an edited text the cleaned one is shown, ahead of the raw one.
  EXPECT_EQ(page[1], vx::json::parse(R"({"id":"qib:1","timestamp":"2024-05-01 10:00:00.000 +00:00",
    "text":"Heard it.","raw":"  heard it  ","cleaned":"Heard it.","edited":null,"app":"Mail","numWords":2,
    "duration":1.5,"hasAudio":true,"source":"qib","importedFrom":null,"deletedAt":null,"sourceApp":null})"));
}

// The index path against a plain LIKE scan written out here, over a random corpus with the characters that
// trip it up: mixed case, non-ASCII letters, "%" and "_" in the texts and in the searches, scrubbed rows.
void search_agrees_with_like(History& test, bool encrypted, std::function<std::string(const Row&)> add_own,
                             std::function<std::string(const Row&, const std::string&)> add_archived) {
  // Different seeds, so the encrypted run does not simply repeat the plain one.
  std::mt19937 random(encrypted ? 11 : 5);
  const std::vector<std::string> pieces = {"Straße", "STRASSE", "ab", "abc", "ABCD", "x%y", "z_z", "été", "ÉTÉ",
                                           "naïve", "cat", "Cat", "concatenate", " ", "  ", "10%", "_", "dog"};
  // One text in six is missing and the others join up to four pieces. Some come out empty or all
  // spaces, which produces rows that must stay hidden.
  auto text = [&]() -> std::optional<std::string> {
    if (random() % 6 == 0) return std::nullopt;
    std::string out;
    for (int n = int(random() % 5); n > 0; --n) out += pieces[random() % pieces.size()] + (random() % 2 ? " " : "");
    return out;
  };
  std::vector<std::string> ids;
  // Every third row goes to the archive. No two rows share a stamp, as minute and second together
  // spell out i.
  for (int i = 0; i < 300; ++i) {
    Row row{fmt::format("2024-05-01 10:{:02}:{:02}.000 +00:00", i / 60, i % 60), text(), text(), text()};
    ids.push_back(i % 3 == 0 ? add_archived(row, std::to_string(i)) : add_own(row));
  }
  std::vector<std::string> scrub;
  // Scrubs every seventeenth row, eighteen in all, from both sources: index 0 is archived and
  // index 17 is an own row.
  for (std::size_t i = 0; i < ids.size(); i += 17) scrub.push_back(ids[i]);
  history::delete_history_impl(scrub);

  auto db = history_db::open_history_db();
  ASSERT_TRUE(history_db::attach_archive(db.get()));
  // Without these two checks the comparison would also pass if an index were missing and the
  // search fell back to reading every row.
  ASSERT_TRUE(history_db::has_search_index(db.get(), "main"));
  ASSERT_TRUE(history_db::has_search_index(db.get(), "arch"));
  // The rules in their plainest form: a row is listed if it has visible text or was scrubbed, a
  // scrubbed row matches every search, and the newest come first. On equal stamps, s puts own rows
  // before archived ones and r keeps the order of insertion.
  const std::string reference =
      "SELECT id FROM (SELECT 'qib:' || id AS id, timestamp, rowid AS r, 0 AS s, NULL AS e, formattedText AS f, "
      "asrText AS a, deletedAt AS d FROM main.History UNION ALL SELECT 'arch:' || transcriptEntityId, timestamp, "
      "rowid, 1, editedText, formattedText, asrText, deletedAt FROM arch.History) "
      "WHERE (TRIM(COALESCE(e,'') || COALESCE(f,'') || COALESCE(a,'')) != '' OR d IS NOT NULL) "
      "AND (d IS NOT NULL OR (COALESCE(e,'') || ' ' || COALESCE(f,'') || ' ' || COALESCE(a,'')) LIKE ?1) "
      "ORDER BY timestamp DESC, s, r";
  // Among these are searches under three characters, which have no trigram to look up, wildcards
  // inside and alone, and words that run across the joint of two pieces. LIKE folds only ASCII
  // letters, so "été" and "ÉTÉ" must find different rows.
  const std::vector<std::string> searches = {"",    "abc",   "ABC",     "bcd", "Straße", "strasse", "STRASSE", "été",
                                             "ÉTÉ", "x%y",   "x_y",     "%",   "_",      "__",      "a_c",     "cat",
                                             "CAT dog",   "ate",   "concatenate cat", "10%", "0%_",   "ïve",
                                             "no such words", "ab abc",  "z_z x%y", "s ab", "abcd abcd abcd abcd"};
  for (const auto& search : searches) {
    SCOPED_TRACE(search);
    sql::Statement statement(db.get(), reference);
    statement.bind(1, history::like_pattern(search));
    std::vector<std::string> expected;
    while (statement.step()) expected.push_back(statement.text(0));
    history::Filters filters{search};
    EXPECT_EQ(History::ids_of(history::history_page_on(db.get(), true, 0, -1, filters)), expected);
    EXPECT_EQ(history::history_count_on(db.get(), true, filters), std::int64_t(expected.size()));
  }
  (void)test;
}

TEST_F(History, IndexedSearchGivesExactlyLikesAnswersPlainAndEncrypted) {
  auto own = [this](const Row& row) { return add_own(row); };
  auto archived = [this](const Row& row, const std::string& id) { return add_archived(row, id); };
  search_agrees_with_like(*this, false, own, archived);
  // The files of the plain run have to go: an existing file keeps its kind, and only files created
  // after the key is set are encrypted.
  std::filesystem::remove_all(dir.path());
  std::filesystem::create_directories(dir.path());
  encrypt_from_now_on();
  search_agrees_with_like(*this, true, own, archived);
  // Confirms that the second run really worked on encrypted files.
  EXPECT_EQ(history_key::file_kind(history_path()), history_key::FileKind::Encrypted);
  EXPECT_EQ(history_key::file_kind(archive_path()), history_key::FileKind::Encrypted);
}

TEST_F(History, TrigramQueriesComeFromLiteralRunsOnly) {
  // A wildcard ends a run, and here the runs are "ab", "cd" and "ef". None reaches three
  // characters, so the index cannot help.
  EXPECT_EQ(history::trigram_query("ab%cd_ef"), std::nullopt);
  EXPECT_EQ(history::trigram_query("  abcd  "), "\"abc\" AND \"bcd\"");
  // Inside an FTS5 string a quote is written twice, so the runs a"b and "bc come out with theirs
  // doubled.
  EXPECT_EQ(history::trigram_query("a\"bc"), "\"a\"\"b\" AND \"\"\"bc\"");
  // Trigrams are counted in characters, not bytes: "été" has three characters in five bytes. The
  // single "x" after the wildcard is too short and is dropped.
  EXPECT_EQ(history::trigram_query("été%x"), "\"été\"");
}

TEST_F(History, ScrubbedWordsLeaveNoByteInTheFiles) {
  for (const char* mode : {"DELETE", "WAL"}) {
    SCOPED_TRACE(mode);
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directories(dir.path());
    // WAL mode is recorded in the database file, so the connections that add_own opens later use
    // it too. In that mode old text could also remain in the log.
    exec(history_db::open_history_db().get(), std::string("PRAGMA journal_mode = ") + mode);
    const std::string word = "Quixotryzm";
    // The filler surrounds the secret row with others, so its words share pages with text that
    // stays.
    for (int i = 0; i < 50; ++i) add_own({stamp(1, i % 60), "filler text number " + std::to_string(i)});
    const auto target = add_own({stamp(2, 0), "say " + word + " once", "Say " + word + " once.", {}, {}, 3, true});
    const auto archived = add_archived({stamp(2, 1), word + " archived", {}, {}, {}, 2, true}, "1");
    {
      auto db = history_db::open_history_db();
      ASSERT_TRUE(history_db::attach_archive(db.get()));  // builds the archive's index too
    }
    // Proves that both words could be found before the scrubbing; the checks below would otherwise
    // pass on words that never arrived.
    EXPECT_EQ(history::get_history_count({word}), 2);
    EXPECT_EQ(history::delete_history_impl({target, archived}), 2);
    // Looks at the raw bytes of both databases and of their log and journal files, since SQL would
    // not show what is left in freed pages.
    for (const auto& path : {history_path(), archive_path()})
      for (const char* suffix : {"", "-wal", "-journal"}) {
        const auto file = history_import::with_suffix(path, suffix);
        if (!std::filesystem::exists(file)) continue;
        const auto bytes = sql_support::read_bytes(file);
        // Built from the length, so zero bytes in the file do not cut the search short.
        const std::string text(bytes.begin(), bytes.end());
        EXPECT_EQ(text.find(word), std::string::npos) << file;
        EXPECT_EQ(text.find("once"), std::string::npos) << file;
      }
    // The index no longer finds the words: only the placeholders are listed, as for every search.
    EXPECT_EQ(history::get_history_count({"filler"}), 52);
    EXPECT_EQ(history::get_history_count({word}), 2);
  }
}

TEST_F(History, ScrubbingKeepsTheRowAsAPlaceholder) {
  const auto own = add_own({stamp(1, 0), "one two", "One two.", {}, {}, 2, true});
  const auto archived = add_archived({stamp(1, 1), "three", {}, {}, {}, 1, true}, "5");
  // Seven ids and two rows scrubbed. A number with a plus sign is accepted. Ids that are
  // malformed, unknown, of another kind or too large for a 64-bit number are passed over without
  // stopping the rest.
  EXPECT_EQ(history::delete_history_impl({"qib:abc", "qib:", "other:1", "qib:+" + own.substr(4), archived,
                                          "arch:handy-404", "qib:99999999999999999999"}),
            2);
  // Entry 1 is the own row, one second older than the archived one.
  const auto deleted_at = history::get_history(0, 10, {})[1]["deletedAt"];
  // Scrubbing again counts nothing and must leave the first deletion time as it was.
  EXPECT_EQ(history::delete_history_impl({own, archived}), 0);
  const auto page = history::get_history(0, 10, {});
  EXPECT_EQ(page[1]["deletedAt"], deleted_at);
  for (const auto& entry : page) {
    EXPECT_EQ(entry["text"], "");
    // The raw text is emptied, not set to NULL, so it arrives as an empty string.
    EXPECT_EQ(entry["raw"], "");
    EXPECT_FALSE(entry["hasAudio"]);
    EXPECT_TRUE(entry["deletedAt"].is_string());
  }
  // The word counts outlive the texts, so a scrubbed row still adds to the totals: 2 + 1.
  EXPECT_EQ(history::get_history_stats(), vx::json::parse(R"({"count":2,"words":3,"archived":1})"));
  EXPECT_EQ(history::get_history_count({"anything"}), 2);
  for (const auto& id : {own, archived}) {
    try {
      history::get_audio(id);
      FAIL() << id;
    } catch (const vx::Failure& failure) {
      EXPECT_STREQ(failure.what(), history::kNoAudioText);
    }
  }
}

TEST_F(History, PlaybackAnswers) {
  const auto own = add_own({stamp(1, 0), "one", {}, {}, {}, 1, true});
  const auto silent = add_own({stamp(1, 1), "two"});
  // Turns both outcomes, bytes or a refusal, into one text, so that a single table can list them.
  auto answer = [](const std::string& id) -> std::string {
    try {
      const auto bytes = history::get_audio(id);
      return std::string(bytes.begin(), bytes.end());
    } catch (const vx::Failure& failure) {
      return failure.what();
    }
  };
  // Has to be asked before add_archived below, which creates the archive.
  EXPECT_EQ(answer("arch:handy-1"), history::kNoArchiveText);
  add_archived({stamp(1, 2), "three", {}, {}, {}, 1, true}, "1");
  // A well-formed id without a row gets the same answer as a row without a recording. Only an id
  // that cannot be read, or one of an unknown kind, is called bad.
  const std::map<std::string, std::string> cases = {
      {own, "RIFF"},
      {"qib:+" + own.substr(4), "RIFF"},
      {silent, history::kNoAudioText},
      {"qib:777", history::kNoAudioText},
      {"arch:handy-1", "\x01\x02\x03"},
      {"arch:handy-2", history::kNoAudioText},
      {"qib:x1", history::kBadIdText},
      {"qib:", history::kBadIdText},
      {"arch", history::kBadIdText},
      {"note:1", history::kBadIdText},
  };
  for (const auto& [id, expected] : cases) EXPECT_EQ(answer(id), expected) << id;

  encrypt_from_now_on();
  // The archive was created plain, so it is removed and built again under the key. The history
  // file is left alone and stays plain.
  std::filesystem::remove(archive_path());
  add_archived({stamp(1, 2), "three", {}, {}, {}, 1, true}, "1");
  data_lock::set_state({data_lock::Phase::Absent, std::nullopt});
  // The plain history still opens; the encrypted archive's key is refused.
  EXPECT_EQ(answer("arch:handy-1"), data_lock::kLockedSentence);
}

TEST_F(History, TotalsAndToday) {
  add_own({"2024-05-01 21:59:59.000 +00:00", "before midnight", {}, {}, {}, 2});
  add_own({"2024-05-01 22:00:00.000 +00:00", "after", {}, {}, {}, 1});
  add_own({"2024-05-01 23:00:00.000 +00:00", "from a file", {}, {}, "memo.wav", 3});
  add_own({"2024-05-01 23:30:00.000 +00:00", "  ", "", {}, {}, 8});
  const auto scrubbed = add_own({"2024-05-01 23:40:00.000 +00:00", "gone", {}, {}, {}, 4});
  add_archived({"2024-05-01 23:50:00.000 +00:00", "elsewhere", {}, {}, {}, 5}, "1");
  history::delete_history_impl({scrubbed});
  // Counts "after" and the scrubbed row, 1 + 4 words. Left out are the row one second too early,
  // the one from a file, the blank one and the archived one.
  EXPECT_EQ(history::history_today("2024-05-01 22:00:00"), vx::json::parse(R"({"count":2,"words":5})"));
  // These totals also take in rows from files and the archive: 2 + 1 + 3 + 4 + 5 words in five
  // rows. The blank row is left out with its 8 words.
  EXPECT_EQ(history::get_history_stats(), vx::json::parse(R"({"count":5,"words":15,"archived":1})"));
}

TEST_F(History, VocabularyUsageCountsLiveDeliveredTexts) {
  EXPECT_EQ(history::vocabulary_usage({" ", ""}), vx::json::array());
  add_own({stamp(1, 0), {}, "The API, the api and the API again"});
  add_own({stamp(1, 1), {}, "rapid growth at émile's"});
  add_own({stamp(1, 2), "API only heard"});
  const auto scrubbed = add_own({stamp(1, 3), {}, "api scrubbed"});
  add_archived({stamp(1, 4), {}, "api imported"}, "1");
  history::delete_history_impl({scrubbed});
  // Terms are trimmed and answered in the order given, repeated ones each time and unused ones
  // with 0. "Émile" and "émile" differ, because letters outside ASCII are not folded.
  EXPECT_EQ(history::vocabulary_usage({" API ", "Émile", "émile", "API", "zebra"}),
            vx::json::parse(R"([["API",2],["Émile",0],["émile",1],["API",2],["zebra",0]])"));
  // With nothing but blank terms the answer is an empty list, even while the key is still loading.
  data_lock::set_state({data_lock::Phase::Loading, std::nullopt});
  EXPECT_EQ(history::vocabulary_usage({"  "}), vx::json::array());
}

}  // namespace
