// Counting over sheet rows in code, the question words it reads, and the plan of what the model reads.
#include <gtest/gtest.h>

#include "assistant/documents/assistant_filecount.hpp"

namespace assistant_filecount {
namespace {

using assistant_files::Doc;
using assistant_files::Kind;
using assistant_files::Sheet;

// The first row is the header, so three rows here give two rows of data. The name stays empty
// unless a test is about names, and an unnamed sheet keeps the words `in "..."` out of the
// expected sentences.
Sheet sheet_of(std::vector<std::vector<std::string>> rows, std::string name = "") {
  return Sheet{std::move(name), std::move(rows), false};
}

std::vector<std::string> lines_of(const std::vector<Sheet>& sheets, const std::string& question) {
  const auto counted = count(sheets, question);
  if (!counted) return {"<none>"};
  return counted->lines;
}

TEST(QuestionWords, NormTokensAndPhrases) {
  // A comma or point survives on the strength of its neighbours. Between digits the thousands
  // comma goes and the decimal point stays, so "1,234.50 €" gives "1234.50". In "3 . 5" the point
  // has spaces around it and splits like any other sign. Lower case reaches past ASCII, as "ÉTÉ"
  // shows.
  const std::pair<std::string, std::string> norms[] = {{"Total Sales (2023)?", "total sales 2023"},
                                                       {"1,234.50 €", "1234.50"},
                                                       {"e.g. 3 . 5", "e g 3 5"},
                                                       {"1,234,567.8", "1234567.8"},
                                                       {"A, B", "a b"},
                                                       {"ÉTÉ", "été"}};
  for (const auto& [in, out] : norms) EXPECT_EQ(norm(in), out) << in;
  EXPECT_TRUE(has_any("how many rows", {"how many"}));
  // The letters "how many" do occur inside "somehow many", so this fails if phrases are matched by
  // letters and not by whole words.
  EXPECT_FALSE(has_any("somehow many", {"how many"}));
}

TEST(QuestionWords, MentionsTakeLongerHeadersFirstAndPlurals) {
  // A mention holds the first token, the token past the last, and the header's index. "total
  // amount" takes tokens 0 and 1 for header 1, so the shorter header "Amount" finds its token
  // already used and is not reported. "region" is token 3 and header 2.
  EXPECT_EQ(mentions(tokens_of("total amount by region"), {"Amount", "Total Amount", "Region"}),
            (std::vector<Mention>{{0, 2, 1}, {3, 4, 2}}));
  // Question word, header, and whether they meet. The plural may stand on either side: "sales"
  // finds "sale" and "sale" finds "sales". An "es" comes off after "ss" and "ch" but not after
  // "x", so "boxes" misses "box".
  const std::tuple<std::string, std::string, bool> plurals[] = {
      {"boxes", "box", false}, {"classes", "class", true}, {"matches", "match", true}, {"sales", "sale", true},
      {"sale", "sales", true}, {"bus", "buses", false}};
  for (const auto& [q, h, hit] : plurals) EXPECT_EQ(mentions({q}, {h}).size(), hit ? 1u : 0u) << q << "/" << h;
  // A single letter or a bare sign is too weak to name a column, even when a header is spelled
  // just so.
  EXPECT_TRUE(mentions({"x", "#"}, {"x", "#"}).empty());
}

TEST(QuestionWords, NumbersCellsShow) {
  // Brackets mean a negative, and a percent sign is dropped without dividing by 100. A lone comma
  // is read by the digits after it: one or two make it a decimal comma ("12,5" is 12.5), three
  // make it a thousands mark ("1,234" is 1234). Two signs at once, an unclosed bracket, a unit or
  // a stray sign give no number at all, not zero.
  const std::pair<std::string, std::optional<double>> cases[] = {
      {"$1,234.50", 1234.5}, {"(12)", -12}, {"\u22123 %", -3}, {"USD 40", 40}, {"Rs. 1,200", 1200}, {"+7", 7},
      {"12,5", 12.5},        {"12,50", 12.5}, {"1,234", 1234}, {"1,234.5", 1234.5}, {"-(5)", std::nullopt},
      {"1.2.3", std::nullopt}, {"5 kg", std::nullopt}, {"$-5", std::nullopt}, {"abc", std::nullopt},
      {"-", std::nullopt},   {"%", std::nullopt}, {"(5", std::nullopt}, {"5)", std::nullopt}, {"1,2,3", std::nullopt}};
  for (const auto& [cell, want] : cases) EXPECT_EQ(number_of(cell), want) << cell;
}

TEST(QuestionWords, FilterWordsShowTheSheetsOwnSpelling) {
  const Sheet sheet = sheet_of({{"Status", "Amount"}, {"open", "1"}, {"Done", "2"}});
  // The filter holds the normalised "done". The sentence looks the value up in the column and
  // shows the cell's own "Done".
  EXPECT_EQ(filter_words(sheet, {"done", 0, Comparison::Equals}), "Status Done");
  EXPECT_EQ(filter_words(sheet, {"done", 0, Comparison::NotEqual}), "Status not Done");
  EXPECT_EQ(filter_words(sheet, {"100", 1, Comparison::MoreThan}), "Amount more than 100");
  // Column 5 is past the two headers. The name comes out empty, which leaves the leading space,
  // and no cell beyond the row is read.
  EXPECT_EQ(filter_words(sheet, {"x", 5, Comparison::Equals}), " x");
}

TEST(Counting, RowsFiltersAndTheirSentences) {
  std::vector<std::vector<std::string>> rows = {{"Order", "Status", "Amount", "Region", "A", "B", "C"}};
  // The numbers below follow from this loop. Three of each ten rows are Done, so 375 are Done and
  // 875 Open. Amount runs from 0 to 1249, so 249 rows lie above 1000. Region is the same
  // throughout, which brings out the "All" and "No rows" sentences. The blank columns A, B and C
  // still count towards the 7.
  for (int i = 0; i < 1250; ++i) rows.push_back({std::to_string(i), i % 10 < 3 ? "Done" : "Open", std::to_string(i), "North", "", "", ""});
  const std::vector<Sheet> orders = {sheet_of(rows)};
  EXPECT_EQ(lines_of(orders, "how many orders"), std::vector<std::string>{"There are 1,250 rows of data and 7 columns."});
  EXPECT_EQ(lines_of(orders, "how many rows where status is done"), std::vector<std::string>{"375 of 1,250 rows have Status Done."});
  EXPECT_EQ(lines_of(orders, "how many with amount over 1000"), std::vector<std::string>{"249 of 1,250 rows have Amount more than 1000."});
  // "lots" is no number, so the comparison is dropped and the plain count is given, not a count of
  // zero matches.
  EXPECT_EQ(lines_of(orders, "how many with amount over lots"), std::vector<std::string>{"There are 1,250 rows of data and 7 columns."});
  // "all" after a column name means no filter. Read as a value, it would look for a status called
  // "all" and find no row.
  EXPECT_EQ(lines_of(orders, "how many rows where status is all"), std::vector<std::string>{"There are 1,250 rows of data and 7 columns."});
  // No header is named here. The value "open" is found among the cells, and that decides the
  // column.
  EXPECT_EQ(lines_of(orders, "how many are open"), std::vector<std::string>{"875 of 1,250 rows have Status Open."});
  EXPECT_EQ(lines_of(orders, "how many rows where region isn't north"), std::vector<std::string>{"No rows have Region not North. There are 1,250 rows in all."});
  EXPECT_EQ(lines_of(orders, "how many rows where region is north"), std::vector<std::string>{"All 1,250 rows have Region North."});
  EXPECT_EQ(lines_of(orders, "why are sales down"), std::vector<std::string>{"<none>"});
  // The rows can be counted in code but the reason can't. The count is still returned, and
  // `complete` is false to say that the lines don't answer the whole question.
  const auto why = count(orders, "how many rows, and why");
  ASSERT_TRUE(why);
  EXPECT_FALSE(why->complete);
  EXPECT_EQ(why->rows, 1250u);
  EXPECT_TRUE(count(orders, "how many rows")->complete);
}

TEST(Counting, TotalsAveragesExtremesAndDistinct) {
  // Rows b and c tie for the highest price, and row e has no number. The sum is 9 + 12 + 12 + 3 =
  // 36, and "n/a" is reported and left out, not added as zero.
  const std::vector<Sheet> prices = {sheet_of({{"Item", "Price", "Shop"},
                                               {"a", "9", "x"},
                                               {"b", "12", "y"},
                                               {"c", "12", "x"},
                                               {"d", "3", "y"},
                                               {"e", "n/a", "x"}})};
  EXPECT_EQ(lines_of(prices, "total of price"), std::vector<std::string>{"The total of Price is 36 (1 rows had no number there)."});
  // Shop x has the rows a, c and e. The average divides by the rows that hold a number, (9 + 12) /
  // 2 = 10.5. Dividing by all three would give 7.
  EXPECT_EQ(lines_of(prices, "average price for shop x"),
            std::vector<std::string>{"The average of Price is 10.5 for rows with Shop x (1 rows had no number there)."});
  // On a tie the earlier row is shown, so this is b and not c.
  EXPECT_EQ(lines_of(prices, "highest price"), std::vector<std::string>{"The highest Price is 12. That row: b | 12 | y."});
  EXPECT_EQ(lines_of(prices, "lowest price"), std::vector<std::string>{"The lowest Price is 3. That row: d | 3 | y."});
  EXPECT_EQ(lines_of(prices, "how many different shops"), std::vector<std::string>{"There are 2 different values in Shop."});
  // A column that is asked for by name and not found is reported with the list of columns. Falling
  // back to Price would answer another question.
  EXPECT_EQ(lines_of(prices, "what is the total of weight"),
            std::vector<std::string>{"I could not find a column called weight. The columns are: Item, Price, Shop."});
  // No column is named and Price is the one column with numbers, so it is taken: 36 / 4 = 9. With
  // two such columns, as below, the answer is a question back.
  EXPECT_EQ(lines_of(prices, "what is the average"), std::vector<std::string>{"The average of Price is 9 (1 rows had no number there)."});
  const std::vector<Sheet> two_numeric = {sheet_of({{"A", "B"}, {"1", "2"}})};
  EXPECT_EQ(lines_of(two_numeric, "what is the average"), std::vector<std::string>{"Which column do you mean? The columns are: A, B."});
  // "all rows" must not be taken for a missing column, as "weight" was above.
  EXPECT_EQ(lines_of(two_numeric, "total for all rows"), std::vector<std::string>{"Which column do you mean? The columns are: A, B."});
}

TEST(Counting, SheetsByNameAndTheSheetPiece) {
  const std::vector<Sheet> book = {sheet_of({{"Name"}, {"a"}, {"b"}}, "Staff"), sheet_of({{"Item", "Cost"}, {"x", "oops"}}, "Costs")};
  EXPECT_EQ(lines_of(book, "how many rows in staff"), std::vector<std::string>{"There are 2 rows of data in \"Staff\" and 1 columns."});
  // With no sheet named, the sheets get a line each, in workbook order.
  EXPECT_EQ(lines_of(book, "how many rows"), (std::vector<std::string>{"There are 2 rows of data in \"Staff\" and 1 columns.",
                                                                       "There are 1 rows of data in \"Costs\" and 2 columns."}));
  // Staff has no such column and adds no line. Costs has it but holds no number there, which is
  // said in words and not given as a total of 0.
  EXPECT_EQ(lines_of(book, "total cost"), std::vector<std::string>{"There are no numbers in Cost in \"Costs\"."});
}

TEST(Counting, GroupWritesNumbers) {
  // At most two decimals are written, and trailing zeros go. A value that rounds to zero loses its
  // minus sign. The two halves differ because of their doubles: 1.005 is stored slightly below the
  // half and becomes 1, while 0.005 is stored slightly above it and becomes 0.01.
  const std::pair<double, std::string> cases[] = {{12, "12"}, {1234.5, "1,234.5"}, {0.126, "0.13"}, {2.999, "3"},
                                                  {-0.001, "0"}, {-1500, "-1,500"}, {1.005, "1"}, {0.005, "0.01"},
                                                  {1000000, "1,000,000"}};
  for (const auto& [value, text] : cases) EXPECT_EQ(group(value), text) << value;
}

// `total` is given apart from the pages, so a test can have a document with fewer pages read than
// it holds.
Doc pages_doc(std::vector<std::string> pages, std::uint64_t total, Kind kind = Kind::Pdf) {
  Doc d;
  d.parts = std::move(pages);
  d.total = total;
  d.kind = kind;
  return d;
}

TEST(Plan, WantedUnitsFromTheQuestion) {
  using U = std::vector<std::uint64_t>;
  // Units count from 1, so page 0 names nothing. A long range stops 40 past its start: 3 to 100
  // ends at 43. The order asked for is kept here, 5 before 2, and it is left to the plan to sort.
  const std::tuple<std::string, std::uint64_t, std::optional<U>> cases[] = {
      {"pages 3 to 100", 120, [] { U u; for (std::uint64_t i = 3; i <= 43; ++i) u.push_back(i); return u; }()},
      {"pages 2, 3 and 5", 10, U{2}},
      {"pages 5 and 2", 10, U{5, 2}},
      {"the last 2 pages", 10, U{9, 10}},
      {"first page", 10, U{1}},
      {"first 3 pages", 10, U{1, 2, 3}},
      {"page 0", 10, std::nullopt},
      {"what does it say", 10, std::nullopt}};
  for (const auto& [q, n, want] : cases) EXPECT_EQ(wanted_units(q, n), want) << q;
}

TEST(Plan, PagesNamedRankedOrAllAndTheirWords) {
  const auto five_of_ten = pages_doc({"one", "two", "three", "four", "five"}, 10);
  // The last 2 of 10 are pages 9 and 10, but five pages were read. With none of the wanted pages
  // at hand, the plan gives what it has and says which pages those are.
  auto p = plan({{"r.pdf", five_of_ten}}, "what do the last 2 pages say");
  EXPECT_EQ(p.picked[0].parts, "pages 1 to 5 of 10");
  EXPECT_FALSE(p.picked[0].all);
  p = plan({{"r.pdf", pages_doc({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"}, 10)}}, "pages 5 and 2");
  // Asked for as 5 and 2, the pages are set out in document order.
  EXPECT_EQ(p.picked[0].parts, "pages 2 and 5 of 10");
  EXPECT_EQ(p.picked[0].text, "[page 2]\nb\n\n[page 5]\ne");
  p = plan({{"r.pdf", pages_doc({"only page"}, 1)}}, "summarise");
  EXPECT_EQ(p.picked[0].parts, "the one page");
  EXPECT_TRUE(p.picked[0].all);
  // The blank section is left out of the text, but the others keep their numbers, so section 3
  // doesn't become section 2. Leaving out a blank one still counts as the whole file.
  p = plan({{"n.txt", pages_doc({"x", "   ", "z"}, 3, Kind::Text)}}, "read it");
  EXPECT_EQ(p.picked[0].parts, "the whole file");
  EXPECT_EQ(p.picked[0].text, "[section 1]\nx\n\n[section 3]\nz");

  // Too big: the pages holding the question's stems, best first; the last one cut to fit.
  std::string filler;
  // 400 times 12 characters makes 4,800 a page. That is already more than the allowance, since
  // even the first page picked has to be cut.
  for (int i = 0; i < 400; ++i) filler += "lorem ipsum ";
  auto big = pages_doc({filler, filler + "budget", filler, filler + "budget budget"}, 4);
  p = plan({{"b.pdf", big}}, "what is the budget");
  // Both budget pages hold the one stem once, so the lower page goes first and is cut to the allowance.
  EXPECT_EQ(p.picked[0].parts, "page 2 of 4 (page 2 cut short)");
  EXPECT_TRUE(p.picked[0].text.starts_with("[page 2]\nlorem ipsum"));
  EXPECT_TRUE(p.picked[0].text.ends_with(" ..."));
  EXPECT_FALSE(p.picked[0].all);
}

TEST(Plan, SheetsTablesAllowancesAndTheDirectAnswer) {
  Doc csv;
  csv.kind = Kind::Csv;
  csv.total = 1;
  // This tries both sides of the cell limit: 41 characters are cut to 40 plus "...", and 40 stay
  // as they are.
  csv.sheets = {sheet_of({{"Name", std::string(41, 'n')}, {"a", std::string(40, 'v')}, {"b", "2"}})};
  auto p = plan({{"t.csv", csv}}, "how many rows");
  ASSERT_TRUE(p.answer);
  EXPECT_EQ(*p.answer, "There are 2 rows of data and 2 columns.");
  EXPECT_EQ(p.counted, 2u);
  EXPECT_EQ(p.picked[0].parts, "all 2 rows");
  EXPECT_EQ(p.picked[0].text, "Table: 2 rows of data, 2 columns\nColumns: Name | " + std::string(40, 'n') +
                                  "...\n1: a | " + std::string(40, 'v') + "\n2: b | 2");
  // The dump is compared as text, so the order of the keys counts as well as their values.
  EXPECT_EQ(chip(p).dump(),
            R"({"files":[{"name":"t.csv","kind":"csv","parts":"all 2 rows","all":true}],"line":"I read: t.csv, all 2 rows",)"
            R"("counted":"I counted 2 rows in code","notes":[]})");

  Doc empty;
  empty.kind = Kind::Csv;
  empty.sheets = {sheet_of({})};
  // With no header at all, the line ends at the colon, with no space left behind it.
  EXPECT_EQ(plan({{"e.csv", empty}}, "hello").picked[0].text, "Table: 0 rows of data, 0 columns\nColumns:");

  // A header that fills the allowance leaves no room for a row: the words say so, never "rows 1 to 0".
  Doc wide;
  wide.kind = Kind::Csv;
  std::vector<std::string> header, row;
  // The names alone come to 20,890 characters, before the separators between them.
  for (int c = 0; c < 2000; ++c) header.push_back("Column " + std::to_string(c)), row.push_back("v");
  wide.sheets = {sheet_of({header, row, row})};
  EXPECT_EQ(plan({{"w.csv", wide}}, "hello").picked[0].parts, "the header only, not its 2 rows");
  wide.sheets = {sheet_of({header, row})};
  EXPECT_EQ(plan({{"w.csv", wide}}, "hello").picked[0].parts, "the header only, not its 1 row");

  Doc book;
  book.kind = Kind::Excel;
  for (int i = 0; i < 6; ++i) book.sheets.push_back(sheet_of({{"H"}, {"v"}}, "S" + std::to_string(i)));
  p = plan({{"b.xlsx", book}, {"r.pdf", pages_doc({"words"}, 1)}}, "how many rows");
  EXPECT_FALSE(p.answer);  // the PDF has no rows to count
  EXPECT_EQ(p.picked[0].parts, "the first rows of 6 sheets");
  EXPECT_EQ(p.picked[0].notes.back(), "This workbook has 6 sheets. I looked at the first 4.");
  // With two files, a counted line starts with the name of its file. The single file above had its
  // sentence without one.
  EXPECT_TRUE(p.lines.front().starts_with("b.xlsx: "));
  const std::string m = material(p);
  EXPECT_TRUE(m.starts_with("The person attached the material below."));
  EXPECT_NE(m.find("=== File 2 of 2: r.pdf (the one page) ===\n[page 1]\nwords\n=== End of file 2 ==="), std::string::npos);
  EXPECT_NE(m.find("\n- b.xlsx: There are 1 rows of data in \"S0\" and 1 columns.\n"), std::string::npos);

  const auto none = plan({}, "anything");
  EXPECT_FALSE(none.answer);
  // Nothing was counted, so `counted` is null and not a sentence about 0 rows.
  EXPECT_EQ(chip(none).dump(), R"({"files":[],"line":"I read: ","counted":null,"notes":[]})");
}

TEST(Plan, ASparseSheetIsTabledInTheColumnsThatHoldSomething) {
  // Columns 2 and 4 are empty in every row; column 3 is empty in the header only.
  Doc doc;
  doc.kind = Kind::Csv;
  // The rows may be shorter than the header, and a cell holding a space counts as empty. Columns 2
  // and 4 go. Column 3 stays because of the "x", though its header is blank.
  doc.sheets = {sheet_of({{"Name", "", "", "", "Far away"}, {"Ana"}, {"", " ", "x"}})};
  // The local variable has the function's name and hides it, so the call needs the namespace in
  // front.
  const Plan plan = assistant_filecount::plan({{"a.csv", doc}}, "what is in it");
  ASSERT_EQ(plan.picked.size(), 1u);
  EXPECT_EQ(plan.picked[0].text,
            "Table: 2 rows of data, 5 columns, 2 of them empty and left out\nColumns: Name |  | Far away\n1: Ana\n2:  | x");
  EXPECT_EQ(plan.picked[0].parts, "all 2 rows");
  // A sheet without empty columns keeps its plain head.
  doc.sheets = {sheet_of({{"Name", "City"}, {"Ana", ""}})};
  // City is blank in the row but has a header, which is enough to keep it. The row has a cell
  // there, so its bar stays and just the space after it is trimmed. "1: Ana" above has no bar
  // because that row ended at its first cell.
  EXPECT_EQ(assistant_filecount::plan({{"b.csv", doc}}, "what").picked[0].text,
            "Table: 1 rows of data, 2 columns\nColumns: Name | City\n1: Ana |");
}

TEST(Plan, StemsAndRanking) {
  // A stem is the first five letters of a word, so "budget" and "budgets" meet. Question words,
  // small words, "2024" and "infinity" leave no stem.
  EXPECT_EQ(stems("What is the budget for 2024 and the infinity of marketing?"),
            (std::vector<std::string>{"budge", "marke"}));
  // The result holds positions from 0, best first. Unit 2 has both stems, unit 1 has one, and unit
  // 0 has none and is left out. Case makes no difference.
  EXPECT_EQ(pick_units({"nothing", "Budget here", "budget and MARKETING"}, {"budge", "marke"}),
            (std::vector<std::size_t>{2, 1}));
}

}  // namespace
}  // namespace assistant_filecount
