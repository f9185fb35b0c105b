// The Excel reader: a workbook's sheets as rows of cell texts, with shared strings, booleans, numbers and dates
// written out as text, within one cell budget for the whole workbook.
#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <map>

#include "assistant/documents/assistant_files_office.hpp"
#include "common/civil_days.hpp"
#include "common/utf8.hpp"

namespace assistant_files {
namespace {

constexpr std::size_t kMostSheets = 20;
// Shared by all sheets and spent by row width, gaps included: rows ten cells wide run out after
// 30,000 of them.
constexpr std::size_t kCellBudget = 300'000;
// XFD, the last column a workbook can have: a cell further right than some smaller limit would be lost without a
// word, and a sheet whose only cells lie there would read as empty. The cell budget counts a row's width, so wide
// rows still end the reading early, with a warning.
constexpr std::size_t kMostColumns = 16384;
// Counted in markup events, so a part with fewer events than this is read without a look at the
// guard.
constexpr std::size_t kExcelGuardEvery = 20000;
// The serial of 9999-12-31 when days are counted from 1900; serial_text writes anything beyond it
// as a plain number.
constexpr double kLastSerial = 2958465;

using Relationships = std::map<std::string, std::string>;

// `id` is the key into Relationships, which gives the path of the sheet's part.
struct SheetRef {
  std::string name;
  std::string id;
};

// `sheets` keeps the workbook's own order; read_excel relies on it when it has to work out a
// part's name from the sheet's position.
struct Workbook {
  bool date1904 = false;
  std::vector<SheetRef> sheets;
};

Refusal damaged() { return Refusal{std::string(kExcelDamaged)}; }

// Runs `take` over every event of a part; false on malformed markup or the guard's sentence in `stopped`.
template <typename Take>
std::optional<Refusal> each_event(std::string_view part, const Guard* guard, Take take) {
  xml::Reader reader(part);
  for (std::size_t n = 1;; ++n) {
    if (guard && n % kExcelGuardEvery == 0) {
      if (auto sentence = guard->check()) return Refusal{*sentence};
    }
    auto event = reader.next();
    if (!event) return damaged();
    if (event->type == xml::Type::Eof) return std::nullopt;
    // A `take` that returns false ends the reading without a refusal, the same result as reaching
    // the end. A caller that must tell the two apart keeps its own flag, as sheet_rows does with
    // `cut`.
    if (!take(*event)) return std::nullopt;
  }
}

// A self-closing element comes as one Empty event. Code that wants just attributes accepts both
// forms; code that sets an "inside" flag asks for Start, because that flag is cleared by an End
// event.
bool opens(const xml::Event& e) { return e.type == xml::Type::Start || e.type == xml::Type::Empty; }
bool is_text_like(const xml::Event& e) {
  return e.type == xml::Type::Text || e.type == xml::Type::CData || e.type == xml::Type::Reference;
}

Result<Workbook> workbook(std::string_view part) {
  Workbook book;
  auto failed = each_event(part, nullptr, [&](const xml::Event& e) {
    if (!opens(e)) return true;
    const std::string name = xml::local(e);
    if (name == "workbookPr") {
      const auto v = xml::attr(e, "date1904");
      book.date1904 = v && (*v == "1" || *v == "true");
    } else if (name == "sheet" && xml::attr(e, "state") != "veryHidden") {
      // A sheet with no state, or one that is merely "hidden", is kept as well. A missing name or
      // id becomes empty text and does not refuse the workbook.
      book.sheets.push_back({xml::attr(e, "name").value_or(""), xml::attr(e, "id").value_or("")});
    }
    return true;
  });
  if (failed) return *failed;
  // A workbook whose sheets are all veryHidden ends here too, as none of them was added.
  if (book.sheets.empty()) return damaged();
  return book;
}

// Maps relationship ids to targets. Entries lacking either attribute are skipped, and a repeated
// id keeps its last target.
Result<Relationships> relationships(std::string_view part) {
  Relationships map;
  auto failed = each_event(part, nullptr, [&](const xml::Event& e) {
    if (opens(e) && xml::local(e) == "Relationship") {
      auto id = xml::attr(e, "Id");
      auto target = xml::attr(e, "Target");
      if (id && target) map[*id] = *target;
    }
    return true;
  });
  if (failed) return *failed;
  return map;
}

// The workbook's shared strings, end to end in one text with where each one ends: a list of many short strings
// costs little more than their letters (a part holds at most kMostPartBytes, so the ends fit 32 bits).
class SharedStrings {
 public:
  // The empty list stands in for a workbook without a shared strings part: its size is 0, so
  // sheet_rows finds no index in range.
  SharedStrings() = default;
  // The strings' letters never take more room than the part that holds them: reserved at once (only what is
  // written takes memory), the text never doubles while the part is still held.
  explicit SharedStrings(std::size_t part_bytes) { text_.reserve(part_bytes); }
  // Adding "ab", "" and "cde" leaves the text "abcde" and the ends 2, 2, 5.
  void add(std::string_view item) {
    text_ += item;
    ends_.push_back(static_cast<std::uint32_t>(text_.size()));
  }
  std::size_t size() const { return ends_.size(); }
  // `i` must be below size(); nothing is checked here. With ends 2, 2, 5, item 1 is empty and item
  // 2 is the three letters from offset 2. The view points into `text_`, so it holds just while the
  // list is alive and unchanged.
  std::string_view operator[](std::size_t i) const {
    const std::uint32_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(text_).substr(begin, ends_[i] - begin);
  }
  void shrink() { ends_.shrink_to_fit(); }

 private:
  std::string text_;
  std::vector<std::uint32_t> ends_;
};
// Keeps the narrowing cast in `add` lossless: raising kMostPartBytes past 32 bits stops the build
// here.
static_assert(kMostPartBytes < std::numeric_limits<std::uint32_t>::max());

// Cells refer to shared strings by position, so each closed or self-closing `si` must add exactly
// one item, even an empty one. Dropping an empty item would shift the text of all later cells.
Result<SharedStrings> shared_strings(std::string_view part, const Guard& guard) {
  SharedStrings list(part.size());
  std::string item;
  bool in_item = false, in_run = false;
  // Depth inside `rPh`, the pronunciation hints of East Asian text. Their `t` elements are left
  // out, or the hint would be joined to the word itself.
  int phonetic = 0;
  auto failed = each_event(part, &guard, [&](const xml::Event& e) {
    const bool text_like = is_text_like(e);
    const std::string name = text_like ? std::string() : xml::local(e);
    if (e.type == xml::Type::Start && name == "si") {
      item.clear();
      in_item = true;
    } else if (e.type == xml::Type::Empty && name == "si") {
      list.add("");
    } else if (e.type == xml::Type::Start && name == "rPh") {
      ++phonetic;
    } else if (e.type == xml::Type::End && name == "rPh") {
      if (phonetic > 0) --phonetic;
    } else if (e.type == xml::Type::Start && name == "t" && in_item && phonetic == 0) {
      in_run = true;
    } else if (e.type == xml::Type::End && name == "t") {
      in_run = false;
    } else if (text_like && in_run) {
      // Appends and does not assign: formatted text is split over several runs, so "Hel" and "lo"
      // in one `si` become "Hello".
      xml::push_xml_words(e, item);
    } else if (e.type == xml::Type::End && name == "si") {
      list.add(item);
      in_item = false;
    }
    return true;
  });
  if (failed) return *failed;
  list.shrink();
  return list;
}

// Built-in number formats that show a date or time. A file can use these ids without spelling out
// a format code, so the id alone has to decide.
bool in_ranges(std::uint32_t id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

// One flag for each `xf` in `cellXfs`, in order, so that a cell's `s` attribute can be used as the
// index. Formats 0, 14 and a custom one with the code "yyyy-mm-dd" give false, true, true.
Result<std::vector<bool>> date_styles(std::string_view part) {
  std::map<std::uint32_t, std::string> codes;
  std::vector<std::uint32_t> formats;
  bool in_cell_formats = false;
  auto failed = each_event(part, nullptr, [&](const xml::Event& e) {
    if (e.type == xml::Type::End && xml::local(e) == "cellXfs") {
      in_cell_formats = false;
      return true;
    }
    if (!opens(e)) return true;
    const std::string name = xml::local(e);
    if (name == "numFmt") {
      const auto id = read_u32(xml::attr(e, "numFmtId").value_or(""));
      auto code = xml::attr(e, "formatCode");
      if (id && code) codes[*id] = *code;
    } else if (name == "cellXfs") {
      // `xf` elements also appear in other lists of the styles part; counting those would shift
      // the positions that cells refer to.
      in_cell_formats = true;
    } else if (name == "xf" && in_cell_formats) {
      // A missing or unreadable id is still pushed, as 0, to keep the later positions right.
      formats.push_back(read_u32(xml::attr(e, "numFmtId").value_or("")).value_or(0));
    }
    return true;
  });
  if (failed) return *failed;
  std::vector<bool> flags;
  // Decided after the whole part is read, so it does not matter whether the custom codes stand
  // before or after the cell formats.
  for (auto id : formats) {
    const auto code = codes.find(id);
    flags.push_back(is_date_format(id, code == codes.end() ? std::nullopt : std::optional<std::string>(code->second)));
  }
  return flags;
}

// The whole text must be a number: "12a" gives nothing, and so does a value too large for a
// double. from_chars does not take a leading plus, hence its removal. It does accept "inf" and
// "nan", so callers test for finite values.
std::optional<double> read_double(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The column of a cell reference ("B7" is 1); letters past the last column saturate instead of wrapping.
std::size_t column_of(std::string_view reference) {
  std::size_t column = 0;
  for (char c : reference) {
    const char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    if (upper < 'A' || upper > 'Z') break;
    // Base 26 with A as 1: "AA1" goes 1, then 27, and is returned as 26. "XFD" reaches 16384 and
    // is returned as 16383, the last column kept. Longer references stop at a value that
    // sheet_rows rejects.
    column = std::min<std::size_t>(column * 26 + static_cast<std::size_t>(upper - 'A' + 1), kMostColumns + 1);
  }
  return column == 0 ? 0 : column - 1;
}

// `cut` is set when the next row no longer fitted the cell budget; the rows before it are
// complete.
struct SheetRows {
  std::vector<std::vector<std::string>> rows;
  bool cut = false;
};

// One pass over the sheet: the flags say where the reader stands, a cell is settled at its closing
// tag and a row at its own. `budget` is the caller's, so what this sheet spends is gone for the
// next one.
Result<SheetRows> sheet_rows(std::string_view part, const SharedStrings& strings,
                             const std::vector<bool>& date_flags, bool date1904, std::size_t& budget,
                             const Guard& guard) {
  SheetRows out;
  std::vector<std::string> row;
  std::size_t column = 0;
  std::string type;
  std::uint32_t style = 0;
  std::string value, inline_text;
  bool in_cell = false, in_v = false, in_f = false, in_run = false;

  // Called at the end of a cell, once its type, style and text have all been gathered.
  auto cell_value = [&]() -> std::string {
    const auto trimmed = std::string(utf8::trim_white_space(value));
    if (type == "s") {
      const auto index = read_u32(trimmed);
      // An index that is unreadable or beyond the list gives an empty cell and does not fail the
      // sheet.
      return index && *index < strings.size() ? std::string(strings[*index]) : std::string();
    }
    if (type == "b") return trimmed == "1" ? "TRUE" : "FALSE";
    // These types already hold their text, such as an error's "#DIV/0!" or a formula's string
    // result, so no number formatting is applied.
    if (type == "d" || type == "e" || type == "str") return value;
    if (type == "inlineStr") return inline_text;
    if (trimmed.empty()) return {};
    // A style beyond the list counts as not a date. Text in a date cell that is not a number falls
    // through to number_text, which returns it as written.
    if (style < date_flags.size() && date_flags[style]) {
      if (auto serial = read_double(trimmed)) return serial_text(*serial, date1904);
    }
    return number_text(value);
  };

  auto failed = each_event(part, &guard, [&](const xml::Event& e) {
    if (is_text_like(e)) {
      // A formula's own text sits outside `v`, so it is passed over and the cell shows its stored
      // result.
      if (in_v && !in_f) xml::push_xml_words(e, value);
      else if (in_run) xml::push_xml_words(e, inline_text);
      return true;
    }
    const std::string name = xml::local(e);
    if (opens(e)) {
      if (name == "row" && e.type == xml::Type::Start) {
        row.clear();
      } else if (name == "c") {
        const auto reference = xml::attr(e, "r");
        // Without a reference the cell goes right after the last one filled in this row.
        column = reference ? column_of(*reference) : row.size();
        type = xml::attr(e, "t").value_or("");
        style = read_u32(xml::attr(e, "s").value_or("")).value_or(0);
        // Both buffers are filled by appending, so without this the text of the previous cell
        // would run into this one.
        value.clear();
        inline_text.clear();
        in_cell = e.type == xml::Type::Start;
      } else if (name == "v" && e.type == xml::Type::Start) {
        in_v = true;
      } else if (name == "f" && e.type == xml::Type::Start) {
        in_f = true;
      } else if (name == "t" && e.type == xml::Type::Start && in_cell) {
        in_run = true;
      }
      return true;
    }
    if (name == "v") in_v = false;
    else if (name == "f") in_f = false;
    else if (name == "t") in_run = false;
    else if (name == "c") {
      const std::string text(utf8::trim_white_space(cell_value()));
      // Cells holding just white space are treated as empty, so they neither widen the row nor
      // cost budget by themselves.
      if (!text.empty() && column < kMostColumns) {
        // Cells left out of the file become empty strings here: a row with A and D filled is four
        // wide, which keeps D in its own column.
        if (row.size() <= column) row.resize(column + 1);
        row[column] = text;
      }
      in_cell = false;
    } else if (name == "row") {
      while (!row.empty() && row.back().empty()) row.pop_back();
      // Blank rows are dropped and cost nothing, so a row's place in the result can differ from
      // its number in the sheet.
      if (row.empty()) return true;
      // A row is taken whole or not at all. With 3 cells left, a row of 5 ends the sheet, and the
      // 3 stay available to later sheets.
      if (budget < row.size()) {
        out.cut = true;
        return false;
      }
      budget -= row.size();
      out.rows.push_back(std::move(row));
      row.clear();
    }
    return true;
  });
  if (failed) return *failed;
  return out;
}

// The fewest digits that read back as the same double; 64 characters hold any of them.
std::string shortest(double value) {
  char buffer[64];
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, end);
}

}  // namespace

// A built-in date id settles it. Otherwise a d, m, h, s or y decides, unless it is quoted, in
// brackets or skipped: "yyyy-mm" is a date, while "[Red]0.00" and 0" days" are not, though both
// contain such letters.
bool is_date_format(std::uint32_t id, const std::optional<std::string>& code) {
  if (in_ranges(id)) return true;
  if (!code || code->empty()) return false;
  bool quoted = false, bracketed = false;
  // The character after a backslash, an underscore or an asterisk is literal, padding or fill, so
  // the loop steps over it.
  for (std::size_t i = 0; i < code->size(); ++i) {
    const char c = (*code)[i];
    if (c == '"') quoted = !quoted;
    else if (c == '*' || c == '\\' || c == '_') ++i;
    else if (c == '[' && !quoted) bracketed = true;
    else if (c == ']' && !quoted) bracketed = false;
    else if (!quoted && !bracketed && std::string_view("dhmsyDHMSY").find(c) != std::string_view::npos) return true;
  }
  return false;
}

// Writes a number as a person would: "1200.0" gives "1200" and "0.30000000000000004" gives "0.3".
// Text that is not a finite number comes back trimmed and otherwise unchanged.
std::string number_text(std::string_view text) {
  const std::string trimmed(utf8::trim_white_space(text));
  const auto number = read_double(trimmed);
  if (!number || !std::isfinite(*number)) return trimmed;
  // The bound keeps the cast well within long long; a double outside that range would make it
  // undefined.
  if (std::trunc(*number) == *number && std::fabs(*number) < 1e15) {
    return fmt::format("{}", static_cast<long long>(*number));
  }
  // Ten decimals, then trailing zeros go. The point stops the stripping, so the zeros of a large
  // whole number stay: 1e15 keeps all fifteen.
  std::string out = fmt::format("{:.10f}", *number);
  while (out.ends_with('0')) out.pop_back();
  if (out.ends_with('.')) out.pop_back();
  return out;
}

// Whole days are the date and the fraction is the time: 45292.5 gives "2024-01-01 12:00". With
// `date1904` the same day is serial 43830.
std::string serial_text(double serial, bool date1904) {
  if (!std::isfinite(serial) || serial < 0 || serial > kLastSerial) return number_text(shortest(serial));
  auto day = static_cast<std::int64_t>(std::floor(serial));
  auto seconds = static_cast<std::int64_t>(std::round((serial - static_cast<double>(day)) * 86400.0));
  if (seconds >= 86400) {  // a time that rounds up to a whole day is midnight of the next one
    seconds -= 86400;
    ++day;
  }
  const std::string time = fmt::format("{:02}:{:02}", (seconds / 3600) % 24, (seconds % 3600) / 60);
  // Below one day there is no date to show, so 0.75 gives "18:00".
  if (day < 1) return time;
  // The offsets are the serials of 1970-01-01 in the two date systems, as civil_from_days takes
  // days from then: 45292 - 25569 = 19723.
  const auto civil = vx::civil_from_days(day - (date1904 ? 24107 : 25569));
  const std::string date = fmt::format("{:04}-{:02}-{:02}", civil.year, civil.month, civil.day);
  return seconds == 0 ? date : date + " " + time;
}

// The small parts come first because the sheets depend on them: relationships give the paths,
// shared strings the words and styles the dates. A refusal from any part ends the whole reading.
Result<Doc> read_excel(std::string_view bytes, const Guard& guard) {
  if (auto sentence = guard.check()) return Refusal{*sentence};
  auto opened = open_zip(bytes, kExcelDamaged);
  if (auto* refused = std::get_if<Refusal>(&opened)) return *refused;
  const Package& package = std::get<Package>(opened);

  // A part that must be there, one that may be missing, and one whose absence means damage.
  auto part = [&](std::string_view name) -> Result<std::optional<std::string>> { return package.read_part(name); };
  auto book_part = part("xl/workbook.xml");
  if (auto* refused = std::get_if<Refusal>(&book_part)) return *refused;
  // The one part that has to exist; without it there is no list of sheets.
  if (!std::get<std::optional<std::string>>(book_part)) return damaged();
  auto book = workbook(*std::get<std::optional<std::string>>(book_part));
  if (auto* refused = std::get_if<Refusal>(&book)) return *refused;
  // Refers into `book`, which therefore has to stay alive and unmoved through the loop below.
  const Workbook& wb = std::get<Workbook>(book);

  // These stay empty when their part is missing: paths are then worked out from position, shared
  // string cells come out empty, and dates are written as numbers.
  Relationships rels;
  SharedStrings strings;
  std::vector<bool> date_flags;
  {
    auto p = part("xl/_rels/workbook.xml.rels");
    if (auto* refused = std::get_if<Refusal>(&p)) return *refused;
    if (const auto& text = std::get<std::optional<std::string>>(p)) {
      auto read = relationships(*text);
      if (auto* refused = std::get_if<Refusal>(&read)) return *refused;
      rels = std::get<Relationships>(std::move(read));
    }
  }
  {
    // The block ends the life of this part's text before the next one is read, so the unpacked
    // parts are not all held at once.
    auto p = part("xl/sharedStrings.xml");
    if (auto* refused = std::get_if<Refusal>(&p)) return *refused;
    if (const auto& text = std::get<std::optional<std::string>>(p)) {
      auto read = shared_strings(*text, guard);
      if (auto* refused = std::get_if<Refusal>(&read)) return *refused;
      strings = std::get<SharedStrings>(std::move(read));
    }
  }
  {
    auto p = part("xl/styles.xml");
    if (auto* refused = std::get_if<Refusal>(&p)) return *refused;
    if (const auto& text = std::get<std::optional<std::string>>(p)) {
      auto read = date_styles(*text);
      if (auto* refused = std::get_if<Refusal>(&read)) return *refused;
      date_flags = std::get<std::vector<bool>>(std::move(read));
    }
  }

  Doc doc;
  std::size_t budget = kCellBudget;
  for (std::size_t number = 1; number <= wb.sheets.size(); ++number) {
    const SheetRef& ref = wb.sheets[number - 1];
    // Tested on the sheet after the last allowed one, so a workbook of exactly 20 sheets gets no
    // warning.
    if (number == kMostSheets + 1) {
      doc.warnings.push_back(fmt::format("This workbook has {} sheets. I read the first {}.", wb.sheets.size(), kMostSheets));
      break;
    }
    if (auto sentence = guard.check()) return Refusal{*sentence};
    // Reached when earlier sheets used the budget up exactly. A sheet that was cut short leaves
    // some over, and the next one is still tried.
    if (budget == 0) {
      doc.warnings.emplace_back("This workbook is larger than I can count. Some sheets were left out.");
      break;
    }
    const auto rel = rels.find(ref.id);
    // With no matching relationship the usual name is assumed: the third listed sheet is looked
    // for at worksheets/sheet3.xml.
    const std::string target = rel != rels.end() ? rel->second : fmt::format("worksheets/sheet{}.xml", number);
    // A leading slash means the path starts at the package's root; other targets are relative to
    // the xl folder.
    const std::string path = target.starts_with('/') ? target.substr(1) : "xl/" + target;
    auto p = part(path);
    if (auto* refused = std::get_if<Refusal>(&p)) return *refused;
    const auto& text = std::get<std::optional<std::string>>(p);
    // A listed sheet whose part is absent is passed over, and the others are still read.
    if (!text) continue;
    auto read = sheet_rows(*text, strings, date_flags, wb.date1904, budget, guard);
    if (auto* refused = std::get_if<Refusal>(&read)) return *refused;
    auto& rows = std::get<SheetRows>(read);
    if (rows.cut) {
      // The number told is one less than the rows kept, so 501 rows are reported as 500. The empty
      // case is split off because the size is unsigned and 0 - 1 would wrap.
      doc.warnings.push_back(fmt::format("The sheet \"{}\" is longer than I can count. I counted its first {} rows.",
                                         ref.name, rows.rows.empty() ? 0 : rows.rows.size() - 1));
    }
    // Sheets without any filled cell are left out, which is how a blank workbook comes to the
    // refusal below.
    if (!rows.rows.empty()) doc.sheets.push_back(Sheet{ref.name, std::move(rows.rows), rows.cut});
  }
  if (doc.sheets.empty()) return Refusal{std::string(kNothingInSheet)};
  // Counts the sheets that gave rows, not the sheets the workbook lists.
  doc.total = doc.sheets.size();
  return doc;
}

}  // namespace assistant_files
