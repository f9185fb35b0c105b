// Reading attached documents and counting over their rows: a 5 MiB CSV, a 20 MB Word document, a workbook of
// 300,000 cells, a small workbook whose shared strings inflate to 150 MiB (with how far it raises the peak
// memory, against the part's size), and a counting question over 100,000 rows of 10 columns.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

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

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM").
double status_kib(const std::string& key) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(key + ":")) return std::stod(line.substr(key.size() + 1));
  return 0;
}

// The peak memory a read adds, measured in a child process: a fork starts its high-water mark at what it holds,
// so the fixture built here before does not hide the read's own peak.
double peak_growth_mib(const std::string& xlsx) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    const double before = status_kib("VmRSS");
    benchmark::DoNotOptimize(read_excel(xlsx, Guard{}));
    const double growth = (status_kib("VmHWM") - before) / 1024;
    (void)!write(pipe_ends[1], &growth, sizeof growth);
    _exit(0);
  }
  double growth = -1;
  (void)!read(pipe_ends[0], &growth, sizeof growth);
  waitpid(child, nullptr, 0);
  close(pipe_ends[0]);
  close(pipe_ends[1]);
  return growth;
}

void ReadWorkbookWhoseSharedStringsInflateTo150MiB(benchmark::State& state) {
  test_support::TempDir dir;
  std::string xlsx;
  std::size_t part_bytes = 0;
  {
    std::string shared;
    for (std::size_t i = 0; shared.size() < 150u * 1024 * 1024; ++i) shared += "<si><t>w" + std::to_string(i % 1000) + "</t></si>";
    part_bytes = shared.size() + std::string("<sst></sst>").size();
    std::string rows;
    for (int r = 1; r <= 100; ++r) rows += "<row r=\"" + std::to_string(r) + "\"><c t=\"s\"><v>" + std::to_string(r) + "</v></c></row>";
    xlsx = document_fixtures::make_zip(dir / "strings.xlsx", document_fixtures::workbook_parts({{"Data", rows, ""}}, shared));
  }
  malloc_trim(0);  // the fixture's text goes back before the child is made
  double growth = 0;
  for (auto _ : state) growth = peak_growth_mib(xlsx);
  state.counters["part_MiB"] = static_cast<double>(part_bytes) / (1024 * 1024);
  state.counters["peak_growth_MiB"] = growth;
  state.counters["growth_per_part"] = growth / (static_cast<double>(part_bytes) / (1024 * 1024));
  state.counters["zip_KiB"] = static_cast<double>(xlsx.size()) / 1024;
}
BENCHMARK(ReadWorkbookWhoseSharedStringsInflateTo150MiB)->Unit(benchmark::kMillisecond)->Iterations(1);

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
