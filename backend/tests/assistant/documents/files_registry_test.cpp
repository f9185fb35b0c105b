// The attachment registry and the document record's helpers.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

#include "assistant/chat/assistant_context.hpp"
#include "assistant/documents/assistant_files.hpp"
#include "common/failure.hpp"
#include "support/temp_dir.hpp"

namespace assistant_files {
namespace {

// Gives an empty string when the name was accepted, so a name that should be refused but got a
// kind shows up as "" against the expected sentence.
std::string refusal_of(const Result<Kind>& r) { return std::holds_alternative<Refusal>(r) ? std::get<Refusal>(r).sentence : ""; }

// Fills the file with exactly this many bytes; a size of 0 still creates the file, which the
// empty-file case needs.
void write_file(const std::filesystem::path& path, std::size_t size) {
  std::ofstream out(path, std::ios::binary);
  out << std::string(size, 'a');
}

// Pins how a name alone decides the kind: letter case does not matter, spaces in the ending are
// dropped ("notes. md " is text), and a name with nothing after its last dot gets the general
// sentence without naming an ending. The ending quoted back is cleaned and cut: "a_b" is shown as
// "ab" and "spreadsheet" as its first eight letters, "spreadsh".
TEST(AttachedFileKinds, NamesGiveKindsOrTheirSentences) {
  const std::string can_read = "I can read PDF, Word (.docx), Excel (.xlsx), CSV and text files.";
  struct Case {
    std::string name;
    std::optional<Kind> kind;
    std::string sentence;
  };
  const Case cases[] = {
      {"Report.PDF", Kind::Pdf, ""},
      {"notes. md ", Kind::Text, ""},
      {"a.docm", Kind::Word, ""},
      {"b.XLSX", Kind::Excel, ""},
      {"c.tsv", Kind::Csv, ""},
      {".pdf", Kind::Pdf, ""},
      {"README", std::nullopt, can_read},
      {"ends.", std::nullopt, can_read},
      {"photo.jpeg", std::nullopt, can_read + " This is a .jpeg file."},
      {"x.spreadsheet", std::nullopt, can_read + " This is a .spreadsh file."},
      {"x.a_b", std::nullopt, can_read + " This is a .ab file."},
      {"old.doc", std::nullopt, "This is an old Word format. Open it, save it as .docx, then add it again."},
      {"old.xls", std::nullopt, "This is an old Excel format. Open it, save it as .xlsx, then add it again."},
      {"s.ods", std::nullopt, "I cannot read this kind of file. Open it, save it as .xlsx or .csv, then add it again."},
      {"deck.key", std::nullopt, "I cannot read PowerPoint files. Save the slides as a PDF, then add that."},
  };
  for (const auto& c : cases) {
    const auto got = kind_of(c.name);
    if (c.kind) {
      // Asserted before the next line, because std::get on a refusal would throw instead of
      // reporting the name and its sentence.
      ASSERT_TRUE(std::holds_alternative<Kind>(got)) << c.name << ": " << refusal_of(got);
      EXPECT_EQ(std::get<Kind>(got), *c.kind) << c.name;
    } else {
      EXPECT_EQ(refusal_of(got), c.sentence) << c.name;
    }
  }
}

TEST(AttachedFileKinds, SizeLimitsAndTheirWords) {
  EXPECT_EQ(check_size(Kind::Pdf, 0)->sentence, "There are no words in this file.");
  // 25 x 1,048,576 is 26,214,400, so the limit itself is still accepted and the next byte is
  // refused. The sentence rounds, so that first refused size also reads as 25 MB.
  EXPECT_FALSE(check_size(Kind::Pdf, 26'214'400));
  EXPECT_EQ(check_size(Kind::Pdf, 26'214'401)->sentence, "This file is 25 MB. I can read files up to 25 MB.");
  EXPECT_EQ(check_size(Kind::Pdf, 30'000'000)->sentence, "This file is 29 MB. I can read files up to 25 MB.");
  // CSV has a lower limit of 5 x 1,048,576 bytes. The size just past it passes as a Word file
  // below, so the limit depends on the kind.
  EXPECT_FALSE(check_size(Kind::Csv, 5'242'880));
  EXPECT_EQ(check_size(Kind::Csv, 5'242'881)->sentence,
            "This file is 5.0 MB. I can read CSV and text files up to 5 MB.");
  EXPECT_FALSE(check_size(Kind::Word, 5'242'881));

  // Units change at 1,024 and 1,048,576 bytes, and megabytes lose their decimal from 10 MB on.
  // Exact halves go to the even digit: 1,310,720 bytes are 1.25 MB and read "1.2 MB", while 1,536
  // bytes are 1.5 KB and read "2 KB". Just under a megabyte, 1,048,064 bytes are 1,023.5 KB and
  // read "1024 KB", not "1.0 MB".
  const std::pair<std::uint64_t, std::string> words[] = {
      {1, "1 bytes"},        {1023, "1023 bytes"},     {1024, "1 KB"},         {1536, "2 KB"},
      {1'048'064, "1024 KB"}, {1'048'576, "1.0 MB"},   {2'621'440, "2.5 MB"},  {1'310'720, "1.2 MB"},
      {32'505'856, "31 MB"},  {10'485'760, "10 MB"}};
  for (const auto& [bytes, text] : words) EXPECT_EQ(size_words(bytes), text) << bytes;
}

TEST(AttachmentRegistry, AttachRefusesWhatItCannotReadAndKeepsTheNewestTwelve) {
  test_support::TempDir dir;
  const std::string could_not = std::string(kCouldNotOpen);
  // A folder whose name looks like a CSV file, so it passes the check on names and must be refused
  // for what it is on disk.
  std::filesystem::create_directories(dir / "table.csv");
  write_file(dir / "empty.txt", 0);
  auto refusal = [](const Result<Attached>& r) { return std::get<Refusal>(r).sentence; };
  EXPECT_EQ(refusal(attach((dir / "table.csv").string())), could_not);
  // This file was never created, so getting the old-format sentence shows that the name is judged
  // before the disk is looked at.
  EXPECT_EQ(refusal(attach((dir / "old.doc").string())),
            "This is an old Word format. Open it, save it as .docx, then add it again.");
  EXPECT_EQ(refusal(attach((dir / "gone.pdf").string())), could_not);
  EXPECT_EQ(refusal(attach((dir / "empty.txt").string())), "There are no words in this file.");
  EXPECT_EQ(refusal(attach("/")), could_not);

  write_file(dir / "a.md", 1536);
  std::vector<std::string> ids;
  // One more than the registry keeps, all from the same path. Each attach makes a new entry with
  // its own id, so the thirteenth pushes out ids[0].
  for (int i = 0; i < 13; ++i) {
    auto attached = attach((dir / "a.md").string());
    ASSERT_TRUE(std::holds_alternative<Attached>(attached));
    ids.push_back(std::get<Attached>(attached).id);
  }
  EXPECT_NE(ids[0], ids[1]);
  // The same lost id is reported in two ways: try_entries returns a refusal as a value, while
  // entries throws it as a failure.
  EXPECT_EQ(std::get<Refusal>(try_entries({ids[0]})).sentence, "I no longer have this file. Add it again.");
  EXPECT_THROW(entries({ids[0]}), vx::Failure);
  // Repeats count towards the limit: these are four ids but only three different files.
  EXPECT_EQ(std::get<Refusal>(try_entries({ids[10], ids[11], ids[12], ids[12]})).sentence,
            "I can read up to 3 files at a time.");
  // A repeated id is neither merged nor refused; it gives one entry for each time it is asked for.
  auto found = std::get<std::vector<Entry>>(try_entries({ids[12], ids[12]}));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0].name, "a.md");
  EXPECT_EQ(found[0].size, 1536u);
  // Forgetting an id twice, or one that never existed, must pass quietly.
  forget(ids[12]);
  forget(ids[12]);
  forget("never-there");
  EXPECT_TRUE(std::holds_alternative<Refusal>(try_entries({ids[12]})));
  // An empty list of ids is a success with no entries, not a refusal.
  EXPECT_TRUE(std::get<std::vector<Entry>>(try_entries({})).empty());
}

TEST(AttachmentRegistry, TheAttachedAnswerKeepsItsKeyOrder) {
  test_support::TempDir dir;
  write_file(dir / "r.csv", 2'621'440);
  const auto attached = std::get<Attached>(attach((dir / "r.csv").string()));
  // Compared as text because comparing parsed JSON objects would not notice a changed order. Here
  // "name" comes before "kind", so the order is not alphabetical.
  EXPECT_EQ(attached.to_json().dump(),
            R"({"id":")" + attached.id + R"(","name":"r.csv","kind":"csv","size":2621440,"sizeText":"2.5 MB"})");
  EXPECT_TRUE(attached.id.starts_with("file-"));
}

TEST(AttachmentRegistry, ParallelAttachesGetDistinctIds) {
  test_support::TempDir dir;
  write_file(dir / "p.txt", 10);
  // Sized before the threads start, so the vectors never move while a thread holds a reference to
  // one. Each thread writes only to its own vector, which leaves attach as the only thing they
  // share.
  std::vector<std::vector<std::string>> per_thread(8);
  std::vector<std::thread> threads;
  for (auto& ids : per_thread) {
    threads.emplace_back([&] {
      for (int i = 0; i < 100; ++i) ids.push_back(std::get<Attached>(attach((dir / "p.txt").string())).id);
    });
  }
  for (auto& t : threads) t.join();
  std::set<std::string> all;
  for (const auto& ids : per_thread) all.insert(ids.begin(), ids.end());
  // The set folds equal ids together, so any id given out twice would bring the total below 8 x
  // 100. Entries pushed out by newer ones do not matter, as only the returned ids are compared.
  EXPECT_EQ(all.size(), 800u);
}

TEST(DocumentHelpers, FitCutsAtAWordWithinTheBudget) {
  const std::string text = "The quick brown fox jumps over the lazy dog and keeps running far away";
  EXPECT_EQ(fit(text, 1000), std::make_pair(text, false));
  const auto [cut, was_cut] = fit(text, 10);
  EXPECT_TRUE(was_cut);
  ASSERT_TRUE(cut.ends_with(" ..."));
  // The four characters of the " ..." mark are taken off first; the words that remain must stay
  // within 8 of the 10 tokens asked for.
  EXPECT_LE(assistant_context::estimate_tokens(cut.substr(0, cut.size() - 4)), 8u);
  EXPECT_EQ(cut.find("  "), std::string::npos);
}

TEST(DocumentHelpers, EntityNamesAndCharacterReferences) {
  // Named entities are matched by exact case, while a hexadecimal reference may start with x or X.
  // Surrogates such as D800 and values above 10FFFF give nothing. 4294967296 is 2 to the power 32,
  // which would wrap round to 0 in a 32-bit number, so it must be refused as too large.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"lt", "<"},   {"amp", "&"},   {"apos", "'"},    {"#65", "A"},       {"#x41", "A"},  {"#+65", "A"},
      {"#X41", "A"}, {"nbsp", {}},   {"#xD800", {}},   {"#x110000", {}},   {"#", {}},      {"#x", {}},
      {"AMP", {}},   {"#4294967296", {}}, {"#x1F600", "\xF0\x9F\x98\x80"}};
  for (const auto& [name, want] : cases) EXPECT_EQ(entity(name), want) << name;
}

TEST(DocumentHelpers, PartsPackWholeLinesAndFoldBlankRuns) {
  std::vector<std::string> warnings;
  const std::string long_line(2000, 'x');
  // Lines are trimmed and the two blank ones become a single empty line. The 2,000-character line
  // is longer than a part normally holds but is kept whole in a part of its own, and "tail" cannot
  // join it.
  auto parts = parts_of({"  first  ", "", "", "second", long_line, "tail"}, warnings);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0], "first\n\nsecond");
  EXPECT_EQ(parts[1], long_line);
  EXPECT_EQ(parts[2], "tail");

  // 1,499 + 1 joins (1,500); one more character starts a new part.
  parts = parts_of({std::string(1000, 'a'), std::string(499, 'b')}, warnings);
  EXPECT_EQ(parts.size(), 1u);
  parts = parts_of({std::string(1000, 'a'), std::string(500, 'b')}, warnings);
  EXPECT_EQ(parts.size(), 2u);
  // Neither the oversized line nor the splitting above counts as something to warn about.
  EXPECT_TRUE(warnings.empty());

  std::vector<std::string> many(2000, std::string(1000, 'c'));
  parts = parts_of(many, warnings);
  EXPECT_EQ(warnings, std::vector<std::string>{"This file is very long. I read the first part of it."});
  // Two of these lines never share a part (1,000 + 1 + 1,000 is over 1,500), so parts equal lines
  // kept. With a line break counted for each, 1,998 lines come to 1,999,998 characters, and one
  // more would pass two million.
  EXPECT_EQ(parts.size(), 1998u);
}

TEST(DocumentHelpers, GuardStopsOnTheStopAndPastItsLimit) {
  using namespace std::chrono;
  const auto start = steady_clock::time_point{} + hours(1);
  // Exactly at the limit, which still passes; a single nanosecond more is what stops the work.
  steady_clock::time_point now = start + seconds(60);
  bool stopped = false;
  Guard guard{[&] { return stopped; }, start, seconds(60), [&] { return now; }};
  EXPECT_FALSE(guard.check());
  now += nanoseconds(1);
  EXPECT_EQ(guard.check(), "This file took too long to read, so I stopped. Try a smaller one.");
  // Time goes back to the start so that only the stop flag can be the cause of the next answer.
  now = start;
  stopped = true;
  EXPECT_EQ(guard.check(), "Stopped.");
}

}  // namespace
}  // namespace assistant_files
