// Reading attached documents and counting over their rows: a 5 MiB CSV, a 20 MB Word document, a workbook of
// 300,000 cells, and a counting question over 100,000 rows of 10 columns.
#include <benchmark/benchmark.h>

#include "assistant/documents/assistant_filecount.hpp"
#include "assistant/documents/document_fixtures.hpp"
#include "support/temp_dir.hpp"

namespace {

using namespace assistant_files;

std::string csv_of(std::size_t bytes) {
  std::string csv = "id,name,status,amount\n";
  for (std::size_t i = 0; csv.size() < bytes; ++i) csv += std::to_string(i) + ",Person " + std::to_string(i % 977) + ",open,\"1,234.50\"\n";
  return csv;
}

void ReadCsvOf5MiB(benchmark::State& state) {
  const std::string csv = csv_of(5 * 1024 * 1024);
  for (auto _ : state) benchmark::DoNotOptimize(read_csv(csv, Guard{}));
}
BENCHMARK(ReadCsvOf5MiB)->Unit(benchmark::kMillisecond);

void ReadWordOf20MB(benchmark::State& state) {
  test_support::TempDir dir;
  std::string body;
  for (std::size_t i = 0; body.size() < 20'000'000; ++i)
    body += document_fixtures::paragraph("Paragraph " + std::to_string(i) + " holds a sentence of ordinary words &amp; more.");
  const std::string docx = document_fixtures::make_zip(dir / "big.docx", {{"word/document.xml", document_fixtures::word_document(body)}});
  for (auto _ : state) benchmark::DoNotOptimize(read_word(docx, Guard{}));
}
BENCHMARK(ReadWordOf20MB)->Unit(benchmark::kMillisecond);

void ReadWorkbookOf300000Cells(benchmark::State& state) {
  test_support::TempDir dir;
  std::string rows;
  for (int r = 1; r <= 30'000; ++r) {
    rows += "<row r=\"" + std::to_string(r) + "\">";
    for (int c = 0; c < 10; ++c) rows += "<c s=\"1\"><v>" + std::to_string(45000 + r % 300) + ".5</v></c>";
    rows += "</row>";
  }
  const auto parts = document_fixtures::workbook_parts({{"Data", rows, ""}}, "",
                                                       R"(<cellXfs><xf numFmtId="0"/><xf numFmtId="14"/></cellXfs>)");
  const std::string xlsx = document_fixtures::make_zip(dir / "big.xlsx", parts);
  for (auto _ : state) benchmark::DoNotOptimize(read_excel(xlsx, Guard{}));
}
BENCHMARK(ReadWorkbookOf300000Cells)->Unit(benchmark::kMillisecond);

void CountOver100000RowsOf10Columns(benchmark::State& state) {
  Sheet sheet;
  sheet.rows.push_back({"Id", "Name", "Status", "Region", "Amount", "A", "B", "C", "D", "E"});
  for (int i = 0; i < 100'000; ++i)
    sheet.rows.push_back({std::to_string(i), "n" + std::to_string(i % 50), i % 3 ? "open" : "done", i % 2 ? "north" : "south",
                          std::to_string(i % 1000) + ".25", "x", "y", "z", "w", "v"});
  const std::vector<Sheet> sheets = {sheet};
  for (auto _ : state) benchmark::DoNotOptimize(assistant_filecount::count(sheets, "total amount where status is done"));
}
BENCHMARK(CountOver100000RowsOf10Columns)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
