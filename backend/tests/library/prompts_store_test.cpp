// The prompt store: opening old and new files, the row mapping, and the record operations with their refusals.
#include <gtest/gtest.h>

#include <thread>

#include "common/failure.hpp"
#include "library/prompts_test_support.hpp"

namespace {

using namespace prompts_test;
using test_support::TempDir;

// The table written here by hand lacks the image, audience, examples and sort columns, and its
// index lacks overview. The first open has to add them and index the stored row again; the second
// open must not repeat the indexing.
TEST(PromptStore, AnOldStoreGetsItsColumnsAndAFreshIndexOnce) {
  TempDir dir;
  {
    // The block closes this connection before the store opens the same file.
    auto db = data_lock::open(dir / prompts::kFileName);
    exec(db.get(), R"(
      CREATE TABLE prompts (id INTEGER PRIMARY KEY AUTOINCREMENT, origin TEXT NOT NULL, title TEXT NOT NULL,
        summary TEXT NOT NULL DEFAULT '', body TEXT NOT NULL, variables TEXT NOT NULL DEFAULT '[]',
        overview TEXT NOT NULL DEFAULT '', media_type TEXT NOT NULL DEFAULT 'Text', category TEXT NOT NULL DEFAULT '',
        workflow_stage TEXT NOT NULL DEFAULT '', industry TEXT NOT NULL DEFAULT '', techniques TEXT NOT NULL DEFAULT '[]',
        works_with TEXT NOT NULL DEFAULT '[]', tags TEXT NOT NULL DEFAULT '[]', skill_level TEXT NOT NULL DEFAULT '',
        estimated_time TEXT NOT NULL DEFAULT '', access_level TEXT NOT NULL DEFAULT '', source TEXT NOT NULL DEFAULT '',
        source_id INTEGER, slug TEXT NOT NULL DEFAULT '', source_url TEXT NOT NULL DEFAULT '',
        source_modified_at TEXT NOT NULL DEFAULT '', favourite INTEGER NOT NULL DEFAULT 0,
        use_count INTEGER NOT NULL DEFAULT 0, last_used_at TEXT, created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
      CREATE VIRTUAL TABLE prompts_fts USING fts5(title, summary, body, tags, category,
        content='prompts', content_rowid='id', tokenize='unicode61');
      INSERT INTO prompts (origin, title, body, overview, created_at, updated_at)
        VALUES ('user', 'Old one', 'old body', 'mentions zeppelins', 'c', 'u');)");
  }
  auto db = prompts::open_prompts_db(dir.path());
  auto old = prompts::get(db.get(), 1);
  ASSERT_TRUE(old);
  EXPECT_EQ(old->image, "");
  EXPECT_EQ(old->audience, "");
  EXPECT_TRUE(old->examples.empty());
  EXPECT_EQ(old->sort, 0);
  prompts::Query q;
  q.text = "zeppel";
  // "zeppelins" stands only in the overview, which the old index did not hold. A hit therefore
  // proves that the index was made again with that column and filled from the existing row.
  EXPECT_EQ(titles(prompts::search_page(db.get(), q)), std::vector<std::string>{"Old one"});  // rebuilt index
  expect_index_intact(db.get());

  // A later open leaves the index alone: a row written behind its back stays unindexed.
  exec(db.get(), "DROP TRIGGER prompts_ai");
  // With the insert trigger gone this row reaches the table but not the index. If the next open
  // filled the index again, "Hidden" would be found and the total would be 1.
  exec(db.get(), "INSERT INTO prompts (origin, title, body, created_at, updated_at) VALUES ('user','Hidden','b','c','u')");
  db.reset();
  db = prompts::open_prompts_db(dir.path());
  q.text = "Hidden";
  EXPECT_EQ(prompts::search_page(db.get(), q).total, 0);
}

TEST(PromptStore, TheLegacyFileIsMovedOnlyWhenTheCurrentOneIsMissing) {
  TempDir dir;
  {
    // The schema and one row are written under the old name and the connection is closed, so that
    // the open below finds a complete file to move.
    auto legacy = data_lock::open(dir / prompts::kLegacyFileName);
    prompts::init_schema(legacy.get());
    add(legacy.get(), "user", input("From the old name"));
  }
  auto db = prompts::open_prompts_db(dir.path());
  EXPECT_FALSE(std::filesystem::exists(dir / prompts::kLegacyFileName));
  EXPECT_EQ(prompts::get(db.get(), 1)->title, "From the old name");
  db.reset();
  {
    // This second legacy file has the schema but no rows. Were it moved over the current one,
    // prompt 1 would be gone in the last check.
    auto legacy = data_lock::open(dir / prompts::kLegacyFileName);
    prompts::init_schema(legacy.get());
  }
  db = prompts::open_prompts_db(dir.path());
  EXPECT_TRUE(std::filesystem::exists(dir / prompts::kLegacyFileName));
  EXPECT_EQ(prompts::get(db.get(), 1)->title, "From the old name");
}

TEST(PromptStore, RowsMapLooselyWhereTheColumnsAreOdd) {
  TempDir dir;
  auto db = bare_store(dir.path());
  // Plain SQL is used to put odd values into the columns. Row 1 is a library row whose body is
  // only blanks and a line break; row 2 has an empty body too but is "saved".
  exec(db.get(), R"(INSERT INTO prompts (id, origin, title, body, variables, examples, favourite, created_at, updated_at)
    VALUES (1, 'library', 'a', '  ' || char(10), 'not json', '[{"image":null}]', 2, 'c', 'u'),
           (2, 'saved', 'b', '', '[{"token":"[x]"}]', '[{}]', 0, 'c', 'u'),
           (3, 'user', 'c', 'x', '[]', '[]', 0, 'c', 'u'))");
  auto a = prompts::get(db.get(), 1), b = prompts::get(db.get(), 2);
  EXPECT_TRUE(a->locked);
  // The column holds 2: any non-zero value shown here reads as a favourite, not just 1.
  EXPECT_TRUE(a->favourite);
  EXPECT_TRUE(a->variables.empty());
  // An example whose image is null is not readable as text, and the list comes out empty instead
  // of the read failing.
  EXPECT_TRUE(a->examples.empty());
  EXPECT_FALSE(a->source_id);
  EXPECT_FALSE(a->last_used_at);
  // An empty body alone does not lock a row. Row 2 has one, but it belongs to the user's own list.
  EXPECT_FALSE(b->locked);
  // Keys that are absent are tolerated: a variable with only a token and an example with no key at
  // all still count as one element each.
  EXPECT_EQ(b->variables.size(), 1u);
  EXPECT_EQ(b->examples.size(), 1u);
  EXPECT_FALSE(prompts::get(db.get(), 99));
}

TEST(PromptStore, SavingChecksItsInputAndKeepsWhatTheEditorDoesNotShow) {
  TempDir dir;
  auto db = bare_store(dir.path());
  struct Refusal {
    prompts::PromptInput in;
    const char* sentence;
  };
  // The input is taken by value, so each refusal gets its own copy with the id set.
  auto with_id = [](std::int64_t id, prompts::PromptInput in) {
    in.id = id;
    return in;
  };
  std::int64_t catalogue = add(db.get(), "library", input("Catalogue"));
  const Refusal refusals[] = {
      {input("   ", "  "), "A prompt needs a title."},
      {input("Title", " \n\t"), "A prompt needs some text to insert."},
      {with_id(999, input("Title")), "That prompt no longer exists."},
      {with_id(catalogue, input("Title")),
       "Library prompts are read-only. Save it to your personal list first, then edit the copy."},
  };
  // The first case has a blank title and a blank body and expects the sentence about the title, so
  // the title has to be checked first.
  for (const auto& r : refusals) EXPECT_EQ(failure_of([&] { prompts::save(db.get(), r.in); }), r.sentence);
  // The refused edit carried the title "Title"; the row still has its old one, so nothing was
  // written before the refusal.
  EXPECT_EQ(prompts::get(db.get(), catalogue)->title, "Catalogue");

  prompts::PromptInput in = input("  Notes  ", "  Dear [client name], about [ topic ] and [topic] and [Topic].  ");
  in.media_type = "   ";
  // Two entries share a token and one names a token the body does not hold. The first entry for
  // "[topic]" wins, the second is ignored, and "[gone]" is dropped.
  in.variables = std::vector<prompts::Variable>{{"[topic]", "Subject", "what it is about", "taxes"},
                                                {"[topic]", "Second", "", ""},
                                                {"[gone]", "Gone", "", ""}};
  std::int64_t id = prompts::save(db.get(), in);
  auto saved = prompts::get(db.get(), id);
  EXPECT_EQ(saved->origin, "user");
  EXPECT_EQ(saved->title, "Notes");
  // The title is trimmed but the body is stored with its outer blanks, because they are part of
  // the text to insert.
  EXPECT_EQ(saved->body, in.body);
  EXPECT_EQ(saved->media_type, "Text");
  // The body decides the list and its order: "[client name]" without given help gets a label made
  // from the token, "[ topic ]" and "[topic]" are one, and "[Topic]" is another, which makes
  // three. The ASSERT keeps the indexing below within the list.
  ASSERT_EQ(saved->variables.size(), 3u);
  EXPECT_EQ(saved->variables[0], (prompts::Variable{"[client name]", "Client Name", "", ""}));
  EXPECT_EQ(saved->variables[1], (prompts::Variable{"[topic]", "Subject", "what it is about", "taxes"}));
  EXPECT_EQ(saved->variables[2].token, "[Topic]");

  // An edit without variables keeps the stored help of the tokens still there; the editor's hidden fields stay
  // as sent; the columns the editor never sends are written empty.
  exec(db.get(), "UPDATE prompts SET workflow_stage = 'Draft', access_level = 'Free', sort = 5, source_id = 4, "
                 "favourite = 1 WHERE id = " + std::to_string(id));
  // The variables are left unset here, which is not the same as giving an empty list: unset means
  // that the stored help is looked up by token.
  prompts::PromptInput edit = input("Notes", "About [topic] and [new one]");
  edit.id = id;
  edit.audience = "Everyone";
  edit.works_with = {"chat"};
  EXPECT_EQ(prompts::save(db.get(), edit), id);
  auto edited = prompts::get(db.get(), id);
  // "[topic]" keeps its label, help and example, "[new one]" gets a made label, and the entries
  // for "[client name]" and "[Topic]" go because the new body lacks them.
  EXPECT_EQ(edited->variables,
            (std::vector<prompts::Variable>{{"[topic]", "Subject", "what it is about", "taxes"},
                                            {"[new one]", "New One", "", ""}}));
  // The stage was "Draft" a moment ago and is overwritten, while access level, sort, source id and
  // favourite, set by the same statement, survive the edit. A column added to the store has to be
  // put in one of these two groups.
  EXPECT_EQ(edited->workflow_stage, "");
  EXPECT_EQ(edited->access_level, "Free");
  EXPECT_EQ(edited->sort, 5);
  EXPECT_EQ(edited->source_id, 4);
  EXPECT_TRUE(edited->favourite);
  EXPECT_EQ(edited->audience, "Everyone");
  EXPECT_EQ(edited->works_with, std::vector<std::string>{"chat"});

  edit.body = "No blanks at all";
  // Help is given for a token that the new body lacks. The body still decides, so neither this
  // entry nor the stored ones remain.
  edit.variables = std::vector<prompts::Variable>{{"[topic]", "T", "", ""}};
  prompts::save(db.get(), edit);
  EXPECT_TRUE(prompts::get(db.get(), id)->variables.empty());
}

TEST(PromptStore, DeleteAndDuplicateRefuseWhatTheyMayNotTouch) {
  TempDir dir;
  auto db = bare_store(dir.path());
  // A library row with a blank body is the locked case; the full row below has text and may be
  // duplicated, but not deleted.
  std::int64_t locked = add(db.get(), "library", input("Locked", " "));
  prompts::PromptInput full = input("Full", "Has [text]");
  full.source = "catalogue";
  full.source_id = 77;
  full.image = "p-0123456789abcdef.png";
  std::int64_t catalogue = add(db.get(), "library", full);
  EXPECT_EQ(failure_of([&] { prompts::delete_prompt(db.get(), catalogue); }),
            "Library prompts cannot be deleted; they are replaced when the library refreshes.");
  EXPECT_EQ(failure_of([&] { prompts::delete_prompt(db.get(), 999); }), "That prompt no longer exists.");
  EXPECT_EQ(failure_of([&] { prompts::duplicate(db.get(), 999); }), "That prompt no longer exists.");
  // The locked case answers with a fixed word instead of a sentence, and other tests here expect
  // the same word from using and saving such a row.
  EXPECT_EQ(failure_of([&] { prompts::duplicate(db.get(), locked); }), "library-locked");

  // The four columns get values other than their defaults, so that the defaults seen in the copy
  // show a reset and not just a source that was empty.
  exec(db.get(), "UPDATE prompts SET favourite = 1, use_count = 9, last_used_at = 'x', sort = 3 WHERE id = " +
                     std::to_string(catalogue));
  // What belongs to the person's use starts afresh (favourite, count, last use, sort), while the
  // content and its provenance come along (source id, image, variables). The copy becomes a "user"
  // row.
  std::int64_t copy = prompts::duplicate(db.get(), catalogue);
  auto c = prompts::get(db.get(), copy);
  EXPECT_EQ(c->title, "Full (copy)");
  EXPECT_EQ(c->origin, "user");
  EXPECT_FALSE(c->favourite);
  EXPECT_EQ(c->use_count, 0);
  EXPECT_FALSE(c->last_used_at);
  EXPECT_EQ(c->sort, 0);
  EXPECT_EQ(c->source_id, 77);
  EXPECT_EQ(c->image, full.image);
  EXPECT_EQ(c->variables, prompts::get(db.get(), catalogue)->variables);
  // A copy can be copied again and the suffix is simply added once more. This second copy is not
  // touched by the delete that follows.
  EXPECT_EQ(prompts::get(db.get(), prompts::duplicate(db.get(), copy))->title, "Full (copy) (copy)");

  prompts::delete_prompt(db.get(), copy);
  EXPECT_FALSE(prompts::get(db.get(), copy));
  // Deleting twice is reported, not passed over, so a caller must expect the failure when the row
  // went meanwhile.
  EXPECT_EQ(failure_of([&] { prompts::delete_prompt(db.get(), copy); }), "That prompt no longer exists.");
  expect_index_intact(db.get());
}

TEST(PromptStore, AnEditOfARowDeletedMeanwhileIsReportedNotSaved) {
  TempDir dir;
  auto db = bare_store(dir.path());
  // A second connection to the same file is needed, as the lock held below has to stand between
  // two connections.
  auto other = data_lock::open(dir / prompts::kFileName);
  std::int64_t id = add(db.get(), "user", input("Soon gone"));
  // The other connection holds the write lock while the edit starts; it deletes the row and commits. Read and
  // write of the edit share one transaction, so the edit sees the row gone instead of updating nothing.
  exec(other.get(), "BEGIN IMMEDIATE");
  // A starting text that no refusal uses shows whether the thread ever stored its result.
  std::string edit_failure = "not run";
  std::thread editor([&] {
    prompts::PromptInput edit = input("Edited");
    edit.id = id;
    edit_failure = failure_of([&] { prompts::save(db.get(), edit); });
  });
  // The pause gives the edit time to reach the lock, so it has to wait there and not give up
  // within this time. Should the thread start late, it finds the row already deleted and the
  // expected sentence is the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  exec(other.get(), "DELETE FROM prompts WHERE id = " + std::to_string(id));
  exec(other.get(), "COMMIT");
  // The join comes before the string is read, since the thread writes it without any other
  // synchronisation.
  editor.join();
  EXPECT_EQ(edit_failure, "That prompt no longer exists.");
}

TEST(PromptStore, UseMarksAndFavourites) {
  TempDir dir;
  auto db = bare_store(dir.path());
  std::int64_t id = add(db.get(), "saved", input("Used", "  the body  "));
  std::int64_t locked = add(db.get(), "library", input("Locked", ""));
  // Fetching the text and counting the use are separate calls. If fetching counted as well, two
  // rounds would give 4 instead of 2. The outer blanks of the body are returned unchanged.
  for (int use = 0; use < 2; ++use) {
    EXPECT_EQ(prompts::body_for_use(db.get(), id), "  the body  ");
    prompts::count_use(db.get(), id);
  }
  auto used = prompts::get(db.get(), id);
  EXPECT_EQ(used->use_count, 2);
  ASSERT_TRUE(used->last_used_at);
  // A stamp such as "2026-01-01T00:00:00Z" has 20 characters with the "T" at index 10; the value
  // itself depends on the clock and cannot be compared.
  EXPECT_EQ(used->last_used_at->size(), 20u);
  EXPECT_EQ((*used->last_used_at)[10], 'T');
  EXPECT_EQ(failure_of([&] { prompts::body_for_use(db.get(), locked); }), "library-locked");
  // The refused fetch left no trace in the count.
  EXPECT_EQ(prompts::get(db.get(), locked)->use_count, 0);
  EXPECT_EQ(failure_of([&] { prompts::body_for_use(db.get(), 999); }), "That prompt no longer exists.");
  // Marking a missing prompt as used does nothing and raises nothing, unlike fetching its text;
  // setting a favourite on a missing id below behaves the same way.
  EXPECT_NO_THROW(prompts::mark_used(db.get(), 999));
  // The read-only rule for library rows does not cover the favourite mark, which even a locked row
  // takes.
  prompts::set_favourite(db.get(), locked, true);
  EXPECT_TRUE(prompts::get(db.get(), locked)->favourite);
  EXPECT_NO_THROW(prompts::set_favourite(db.get(), 999, true));
}

// A use or a favourite is no change of what is searched: the index keeps every row, also in a store whose index
// was made when every update rewrote it, and an edited title is still found.
TEST(PromptStore, AUseOrAFavouriteChangesNoRowOfTheSearchIndex) {
  TempDir dir;
  std::int64_t id = 0;
  {
    auto db = prompts::open_prompts_db(dir.path());
    id = add(db.get(), "user", input("Weekly letter"));
    // This trigger takes the row out of the index and puts it back on any update, even one that
    // only raises the use count.
    exec(db.get(), R"(DROP TRIGGER prompts_au;
      CREATE TRIGGER prompts_au AFTER UPDATE ON prompts BEGIN
        INSERT INTO prompts_fts(prompts_fts, rowid, title, summary, body, tags, category, overview)
        VALUES ('delete', old.id, old.title, old.summary, old.body, old.tags, old.category, old.overview);
        INSERT INTO prompts_fts(rowid, title, summary, body, tags, category, overview)
        VALUES (new.id, new.title, new.summary, new.body, new.tags, new.category, new.overview);
      END;)");
  }
  // Opening has to exchange the trigger for the current one. If the old one stayed, the two calls
  // below would write new index blocks and the comparison would fail.
  auto db = prompts::open_prompts_db(dir.path());
  const auto index_rows = [&] {
    // FTS5 keeps its index as blocks in this shadow table, so the ids and bytes together show any
    // rewriting, even one that leaves the search results the same.
    prompts::sql::Statement rows(db.get(), "SELECT group_concat(id || ':' || hex(block), ' ') FROM prompts_fts_data");
    rows.step();
    return rows.text(0);
  };
  const std::string before = index_rows();
  prompts::count_use(db.get(), id);
  prompts::set_favourite(db.get(), id, true);
  EXPECT_EQ(index_rows(), before);
  // The count did reach the table, so the unchanged index is not due to updates that never
  // happened.
  EXPECT_EQ(prompts::get(db.get(), id)->use_count, 1);

  // The opposite case: a changed title must still reach the index, which fails if the trigger were
  // merely removed.
  prompts::PromptInput edit = input("Zephyrine letter");
  edit.id = id;
  prompts::save(db.get(), edit);
  prompts::Query q;
  q.text = "Zephyrine";
  EXPECT_EQ(titles(prompts::search_page(db.get(), q)), std::vector<std::string>{"Zephyrine letter"});
  expect_index_intact(db.get());
}

TEST(PromptStore, CataloguePromptsAreCopiedOncePerEntry) {
  TempDir dir;
  auto db = bare_store(dir.path());
  prompts::PromptInput entry = input("Entry", "Text [x]");
  // The blanks around the source are deliberate; they must not keep the entry from being matched
  // with its copy later on.
  entry.source = " ravelport ";
  entry.source_id = 5;
  std::int64_t row = add(db.get(), "library", entry);
  prompts::PromptInput bare = input("No text", " ");
  bare.source = "catalogue";
  bare.source_id = 6;
  std::int64_t bare_row = add(db.get(), "library", bare);
  std::int64_t unnumbered = add(db.get(), "library", input("Unnumbered"));
  std::int64_t mine = add(db.get(), "user", input("Mine"));

  std::int64_t copy = prompts::save_from_library(db.get(), row);
  EXPECT_NE(copy, row);
  // The second call returns the id of the first copy, so saving can be repeated without filling
  // the list with duplicates.
  EXPECT_EQ(prompts::save_from_library(db.get(), row), copy);
  EXPECT_EQ(prompts::get(db.get(), copy)->origin, "saved");
  exec(db.get(), "UPDATE prompts SET source = 'catalogue' WHERE id = " + std::to_string(copy));
  EXPECT_EQ(prompts::save_from_library(db.get(), row), copy);  // "ravelport" and "catalogue" are one source
  EXPECT_EQ(prompts::saved_copy_of(db.get(), row), copy);
  // Asked about a copy, the lookup answers with that copy itself, so it can be called with either
  // id.
  EXPECT_EQ(prompts::saved_copy_of(db.get(), copy), copy);
  EXPECT_EQ(failure_of([&] { prompts::save_from_library(db.get(), bare_row); }), "library-locked");
  // Without a source id nothing ties a copy to its entry, so each call makes a new one and the two
  // ids differ.
  EXPECT_NE(prompts::save_from_library(db.get(), unnumbered), prompts::save_from_library(db.get(), unnumbered));
  // A prompt that is already personal is not copied; its own id comes back.
  EXPECT_EQ(prompts::save_from_library(db.get(), mine), mine);
  EXPECT_EQ(failure_of([&] { prompts::save_from_library(db.get(), 999); }), "That prompt no longer exists.");
  EXPECT_FALSE(prompts::saved_copy_of(db.get(), 999));
  // A "user" row is no saved copy, even of itself, in contrast to the "saved" row above.
  EXPECT_FALSE(prompts::saved_copy_of(db.get(), mine));

  // A copy made while the entry had no text is still found once the row has none.
  exec(db.get(), "INSERT INTO prompts (origin, title, body, source, source_id, created_at, updated_at) "
                 "VALUES ('saved', 'Copy of 6', 'x', 'catalogue', 6, 'c', 'u')");
  // The same call was refused as locked earlier in this test. It succeeds now because the existing
  // copy is looked for before the missing text is; with the two steps swapped, the person's copy
  // could not be reached from the entry.
  EXPECT_EQ(prompts::get(db.get(), prompts::save_from_library(db.get(), bare_row))->title, "Copy of 6");
}

TEST(PromptStore, TwoQuickSavesOfOneEntryMakeOneCopy) {
  TempDir dir;
  auto db = bare_store(dir.path());
  prompts::PromptInput entry = input("Entry");
  entry.source = "catalogue";
  entry.source_id = 8;
  std::int64_t row = add(db.get(), "library", entry);
  // The first connection is closed, and each saver opens its own, so that they meet only in the
  // file.
  db.reset();
  // The vector has its full size before the threads start: each one writes its own element through
  // a reference, which a later growth would leave dangling.
  std::vector<std::int64_t> ids(8);
  std::vector<std::thread> savers;
  for (auto& id : ids)
    savers.emplace_back([&] {
      // Looking for a copy and inserting one must act as a single step across connections, or two
      // savers could both find none and both insert. A saver must also wait for the lock, since an
      // exception leaving a thread ends the whole test program.
      auto own = data_lock::open(dir / prompts::kFileName);
      id = prompts::save_from_library(own.get(), row);
    });
  for (auto& t : savers) t.join();
  db = data_lock::open(dir / prompts::kFileName);
  EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM prompts WHERE origin = 'saved'"), 1);
  // The savers that did not insert must return the id of the one copy, not just refrain from
  // making another.
  for (auto id : ids) EXPECT_EQ(id, ids[0]);
}

TEST(PromptStore, ReplacingTheLibraryIsAllOrNothing) {
  TempDir dir;
  auto db = bare_store(dir.path());
  add(db.get(), "library", input("Old entry"));
  std::int64_t mine = add(db.get(), "saved", input("Mine"));
  // Both cursors belong to the library as stored now, so they have to survive a failed replacement
  // and go with a successful one.
  prompts::write_meta(db.get(), "library_list_cursor", "L");
  prompts::write_meta(db.get(), "library_text_cursor", "T");

  // A failing third item (a trigger refuses it) leaves everything as it was.
  exec(db.get(), "CREATE TEMP TRIGGER refuse BEFORE INSERT ON prompts WHEN new.title = 'Third' "
                 "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  std::vector<prompts::PromptInput> items{input("First"), input("   "), input("Second", " \n"), input("Third")};
  EXPECT_EQ(failure_of([&] { prompts::replace_library(db.get(), items); }),
            "That could not be saved because it clashes with what is already stored.");
  // The old entry is still there, so its removal and the inserts before the refusal were undone
  // together.
  EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM prompts WHERE origin = 'library' AND title = 'Old entry'"), 1);
  EXPECT_EQ(prompts::read_meta(db.get(), "library_list_cursor"), "L");
  EXPECT_FALSE(prompts::read_meta(db.get(), "library_imported_at"));

  exec(db.get(), "DROP TRIGGER refuse");
  // Without "Third" the list holds "First", a blank title and "Second". The blank title is skipped
  // without an error, hence the result 2 from three items.
  items.pop_back();
  items[0].body = "With [blank]";
  EXPECT_EQ(prompts::replace_library(db.get(), items), 2);
  EXPECT_EQ(count(db.get(), "SELECT COUNT(*) FROM prompts WHERE origin = 'library'"), 2);
  EXPECT_FALSE(prompts::read_meta(db.get(), "library_list_cursor"));
  EXPECT_FALSE(prompts::read_meta(db.get(), "library_text_cursor"));
  EXPECT_EQ(prompts::read_meta(db.get(), "library_imported_at")->size(), 20u);
  auto pages = prompts::search_page(db.get(), {.scope = "library"});
  // The two entries have no source or sort of their own here, and they come back in the order of
  // the list.
  EXPECT_EQ(titles(pages), (std::vector<std::string>{"First", "Second"}));
  EXPECT_EQ(pages.rows[0].variables.size(), 1u);
  // A library entry with a blank body is kept, unlike in a save, where that is refused. Its body
  // is stored empty and the row reads as locked.
  EXPECT_EQ(pages.rows[1].body, "");
  EXPECT_TRUE(pages.rows[1].locked);
  // An empty list is a valid replacement: it clears the library and returns 0, while the saved
  // prompt is left alone.
  EXPECT_EQ(prompts::replace_library(db.get(), {}), 0);
  EXPECT_TRUE(prompts::get(db.get(), mine));
  expect_index_intact(db.get());
}

TEST(PromptStore, ReferencedPicturesComeFromEveryOriginAndEveryExample) {
  TempDir dir;
  auto db = bare_store(dir.path());
  prompts::PromptInput a = input("A");
  a.image = "p-aaaaaaaaaaaaaaaa.png";
  // The second example has only blanks as its picture name, which must not turn into an empty
  // entry in the result.
  a.examples = {{"p-bbbbbbbbbbbbbbbb.jpg", "", "output"}, {"  ", "", ""}};
  add(db.get(), "library", a);
  add(db.get(), "user", input("B"));
  // The picture here is a number instead of a text. Such a row adds nothing, but it must not stop
  // the names in the other rows from being collected.
  exec(db.get(), "INSERT INTO prompts (origin, title, body, examples, created_at, updated_at) "
                 "VALUES ('user', 'broken', 'b', '[{\"image\":3}]', 'c', 'u')");
  EXPECT_EQ(prompts::referenced_images(db.get()),
            (std::set<std::string>{"p-aaaaaaaaaaaaaaaa.png", "p-bbbbbbbbbbbbbbbb.jpg"}));
}

// A picture's name saved with spaces around it is stored and read trimmed, the main picture's and every
// example's alike, so that the prune knows it as the file the prompt shows; a row stored so earlier reads the same.
TEST(PromptStore, APictureNamedWithSpacesIsStoredAndReadTrimmed) {
  TempDir dir;
  auto db = bare_store(dir.path());
  prompts::PromptInput in = input("Spaced");
  // Saved through the normal way in, the name should lose its blanks on writing; the row inserted
  // below tests the reading side.
  in.image = " p-aaaaaaaaaaaaaaaa.png ";
  in.examples = {{" p-59d3cae1b3b52688.png ", "", "output"}};
  const std::int64_t id = prompts::save(db.get(), in);
  const auto saved = prompts::get(db.get(), id);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->image, "p-aaaaaaaaaaaaaaaa.png");
  ASSERT_EQ(saved->examples.size(), 1u);
  EXPECT_EQ(saved->examples[0].image, "p-59d3cae1b3b52688.png");
  // Plain SQL goes past the trimming on save. The JSON escape stands for a tab, so reading has to
  // remove tabs as well as spaces.
  exec(db.get(), "INSERT INTO prompts (origin, title, body, examples, created_at, updated_at) VALUES ('user', "
                 "'earlier', 'b', '[{\"image\":\"\\tp-cccccccccccccccc.png \",\"caption\":\"\",\"kind\":\"\"}]', 'c', 'u')");
  // Each name appears in its trimmed form only. A name left with its blanks would not equal the
  // file's name, and that picture would look unreferenced.
  EXPECT_EQ(prompts::referenced_images(db.get()),
            (std::set<std::string>{"p-aaaaaaaaaaaaaaaa.png", "p-59d3cae1b3b52688.png", "p-cccccccccccccccc.png"}));
}

}  // namespace
