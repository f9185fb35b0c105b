// Office packages (the ZIP container, the XML pull reader, references) and the Word reader.
#include "assistant/documents/assistant_files_office.hpp"

#include <zip.h>

#include <charconv>

#include "common/utf8.hpp"

namespace assistant_files {
namespace {

constexpr std::string_view kLockedPackage =
    "This file is locked with a password. Open it, save a copy without the password, then add that.";
constexpr std::string_view kCompoundFileSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
// Counted in XML events, not bytes or paragraphs: WordLines::read asks the guard again once per
// this many events.
constexpr std::size_t kWordGuardEvery = 4000;
// Largest distance from '&' to ';' that unescape accepts. "&#x10FFFF;", the longest reference to a
// code point without leading zeros, has a distance of 9 and so fits.
constexpr std::size_t kReferenceReach = 10;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The header stores the archive as void* so that it needs no <zip.h>; calls into libzip go through
// this cast.
zip_t* as_zip(void* archive) { return static_cast<zip_t*>(archive); }

}  // namespace

// --- The package ----------------------------------------------------------------------------------------------

Package::~Package() {
  // Discard closes without writing anything back. The pointer is null after a move, so an archive
  // is released once, by its last owner.
  if (archive_) zip_discard(as_zip(archive_));
}

// The source must be left null here, or both destructors would discard the same archive.
Package::Package(Package&& other) noexcept : archive_(std::exchange(other.archive_, nullptr)), damaged_(std::move(other.damaged_)) {}

// The archive reads straight from `bytes` without a copy, so the caller must keep that memory
// alive and unchanged as long as the returned Package exists. `damaged` is copied and becomes the
// refusal sentence for later part reads too.
Result<Package> open_zip(std::string_view bytes, std::string_view damaged) {
  // Office wraps a password-protected document in a compound file instead of a ZIP. Testing for it
  // before "PK" gives the user the password advice rather than the damaged sentence.
  if (bytes.size() >= 8 && bytes.starts_with(kCompoundFileSignature)) return Refusal{std::string(kLockedPackage)};
  if (bytes.size() < 2 || !bytes.starts_with("PK")) return Refusal{std::string(damaged)};
  zip_error_t error;
  zip_error_init(&error);
  // The 0 tells libzip not to free the buffer, which still belongs to the caller.
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
  if (!source) {
    zip_error_fini(&error);
    return Refusal{std::string(damaged)};
  }
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (!archive) {
    // A successful open takes over the source; after a failed one it is still ours to free.
    zip_source_free(source);
    return Refusal{std::string(damaged)};
  }
  // From here the Package owns the archive, so the refusal for too many entries below releases it
  // through the destructor.
  Package package(archive, std::string(damaged));
  if (zip_get_num_entries(archive, 0) > kMostArchiveEntries) return Refusal{std::string(damaged)};
  return package;
}

Result<std::optional<std::string>> Package::read_part(std::string_view name) const {
  zip_t* archive = as_zip(archive_);
  const std::string wanted(name);
  // Raw matching compares the stored name bytes exactly, including case, with no guess at their
  // encoding.
  const zip_int64_t index = zip_name_locate(archive, wanted.c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) return std::optional<std::string>();
  zip_stat_t info;
  zip_stat_init(&info);
  if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &info) != 0) return std::optional<std::string>();
  if ((info.valid & ZIP_STAT_ENCRYPTION_METHOD) && info.encryption_method != ZIP_EM_NONE) return std::optional<std::string>();
  // Checked before the reserve below, so a huge declared size is refused without allocating for
  // it. The limit of 167,772,160 bytes is 160 MiB.
  if ((info.valid & ZIP_STAT_SIZE) && info.size > kMostPartBytes) return Refusal{damaged_};
  zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
  if (!file) return std::optional<std::string>();
  std::string out;
  // Room for the declared size at once: growing by doubling would hold the old and the new buffer together.
  if (info.valid & ZIP_STAT_SIZE) out.reserve(static_cast<std::size_t>(info.size));
  char chunk[64 * 1024];
  while (true) {
    const zip_int64_t n = zip_fread(file, chunk, sizeof chunk);
    if (n < 0) {
      zip_fclose(file);
      return Refusal{damaged_};
    }
    if (n == 0) break;
    out.append(chunk, static_cast<std::size_t>(n));
    // The test follows the append, so `out` can pass the limit by at most one 64 KiB chunk before
    // the part is refused.
    if (out.size() > kMostPartBytes) {  // reads stop at the limit + 1, whatever the entry declared
      zip_fclose(file);
      return Refusal{damaged_};
    }
  }
  zip_fclose(file);
  return std::optional<std::string>(std::move(out));
}

// "+42" gives 42. "-1", "4 2", "++1" and an empty text give nothing, and so does 4294967296, which
// is one past the 32-bit range.
std::optional<std::uint32_t> read_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops quietly at the first character that is not a digit, so the end pointer must
  // also have reached the end of the text.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// --- XML ------------------------------------------------------------------------------------------------------

namespace xml {

// Events hold views into the reader's input, which must outlive them. At the end each further call
// returns Eof again, while an empty optional means malformed markup. "AT&amp;T" arrives as three
// events: Text "AT", Reference "amp", Text "T".
std::optional<Event> Reader::next() {
  if (at_ >= data_.size()) return Event{};
  if (data_[at_] == '<') return markup();
  if (data_[at_] == '&') {
    const auto end = data_.find(';', at_);
    const auto lt = data_.find('<', at_);
    // A bare '&' with no ';' before the next tag counts as malformed, so a reference can't swallow
    // markup.
    if (end == std::string_view::npos || (lt != std::string_view::npos && lt < end)) return std::nullopt;
    Event event{Type::Reference, data_.substr(at_ + 1, end - at_ - 1), {}, {}};
    at_ = end + 1;
    return event;
  }
  const auto stop = data_.find_first_of("<&", at_);
  const auto end = stop == std::string_view::npos ? data_.size() : stop;
  Event event{Type::Text, {}, {}, data_.substr(at_, end - at_)};
  at_ = end;
  return event;
}

// Called with at_ on a '<'. Comments, processing instructions and document types yield no event of
// their own; the reader goes on to whatever follows them. The longer "<!" forms must be tested
// before the plain "<!" branch, which would otherwise take them.
std::optional<Event> Reader::markup() {
  const std::string_view rest = data_.substr(at_);
  auto skip_past = [&](std::string_view closing) -> bool {
    const auto end = data_.find(closing, at_);
    if (end == std::string_view::npos) return false;
    at_ = end + closing.size();
    return true;
  };
  if (rest.starts_with("<!--")) return skip_past("-->") ? next() : std::nullopt;
  if (rest.starts_with("<![CDATA[")) {
    // 9 is the length of "<![CDATA[".
    const auto start = at_ + 9;
    const auto end = data_.find("]]>", start);
    if (end == std::string_view::npos) return std::nullopt;
    at_ = end + 3;
    return Event{Type::CData, {}, {}, data_.substr(start, end - start)};
  }
  if (rest.starts_with("<?")) return skip_past("?>") ? next() : std::nullopt;
  if (rest.starts_with("<!")) {  // a document type, perhaps with an internal subset in brackets
    int depth = 0;
    // In `<!DOCTYPE a [<!ENTITY b "c">]>` the first '>' is met at depth 1 and passed over; the
    // last, back at depth 0, ends the declaration. Entities declared there are not recorded.
    for (std::size_t i = at_ + 2; i < data_.size(); ++i) {
      if (data_[i] == '[') ++depth;
      else if (data_[i] == ']') --depth;
      else if (data_[i] == '>' && depth <= 0) {
        at_ = i + 1;
        return next();
      }
    }
    return std::nullopt;
  }
  // A start, empty or end tag: find its '>' outside quoted attribute values.
  char quote = 0;
  std::size_t close = std::string_view::npos;
  // Quotes matter because an attribute value may contain '>': in `<a b="x>y">` the tag ends at the
  // second one.
  for (std::size_t i = at_ + 1; i < data_.size(); ++i) {
    const char c = data_[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      close = i;
      break;
    } else if (c == '<') {
      return std::nullopt;
    }
  }
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view inside = data_.substr(at_ + 1, close - at_ - 1);
  at_ = close + 1;
  Event event;
  if (inside.starts_with('/')) {
    inside.remove_prefix(1);
    while (!inside.empty() && is_space(inside.back())) inside.remove_suffix(1);
    if (inside.empty()) return std::nullopt;
    event.type = Type::End;
    event.name = inside;
    return event;
  }
  event.type = Type::Start;
  if (inside.ends_with('/')) {
    event.type = Type::Empty;
    inside.remove_suffix(1);
  }
  std::size_t name_end = 0;
  while (name_end < inside.size() && !is_space(inside[name_end])) ++name_end;
  if (name_end == 0) return std::nullopt;
  event.name = inside.substr(0, name_end);
  event.attrs = inside.substr(name_end);
  return event;
}

// Dropping the prefix lets callers match "p" for "w:p" whatever prefix the document binds.
// Elements of different namespaces with the same local name look alike.
std::string local(const Event& event) {
  const auto colon = event.name.find(':');
  return utf8::lossy(colon == std::string_view::npos ? event.name : event.name.substr(colon + 1));
}

// Scans the raw attribute text afresh on each call. With attrs ` w:val="Heading1"` and wanted
// "val" it returns "Heading1".
std::optional<std::string> attr(const Event& event, std::string_view wanted) {
  const std::string_view s = event.attrs;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_space(s[i])) ++i;
    if (i >= s.size()) break;
    const std::size_t name_start = i;
    while (i < s.size() && !is_space(s[i]) && s[i] != '=') ++i;
    std::string_view name = s.substr(name_start, i - name_start);
    std::size_t j = i;
    while (j < s.size() && is_space(s[j])) ++j;
    std::optional<std::string_view> value;
    if (j < s.size() && s[j] == '=') {
      ++j;
      while (j < s.size() && is_space(s[j])) ++j;
      if (j < s.size() && (s[j] == '"' || s[j] == '\'')) {
        const char quote = s[j];
        const auto end = s.find(quote, j + 1);
        if (end == std::string_view::npos) break;  // malformed to the end
        value = s.substr(j + 1, end - j - 1);
        i = end + 1;
      } else {  // malformed: no quoted value; skip it
        while (j < s.size() && !is_space(s[j])) ++j;
        i = j;
        continue;
      }
    } else {
      // The name is present, so a match returns an empty string rather than nothing.
      value = std::string_view();  // a value-less attribute
    }
    // A stray '=' leaves an empty name; i has already moved past its value, so the loop still
    // advances.
    if (name.empty()) continue;
    const auto colon = name.find(':');
    if (colon != std::string_view::npos) name = name.substr(colon + 1);
    if (name == wanted) return unescape(utf8::lossy(*value));
  }
  return std::nullopt;
}

void push_xml_words(const Event& event, std::string& buffer) {
  switch (event.type) {
    case Type::Text:
      // Text with an invalid byte is left out whole, while CDATA keeps its words with the bad
      // bytes replaced.
      if (!utf8::first_invalid(event.text)) buffer.append(event.text);
      break;
    case Type::CData: buffer += utf8::lossy(event.text); break;
    case Type::Reference:
      // A reference that entity() does not know adds nothing here, unlike in unescape, which keeps
      // it as written.
      if (auto c = entity(event.name)) buffer += *c;
      break;
    default: break;
  }
}

}  // namespace xml

// One pass, and the output is never scanned again: "&amp;lt;" becomes "&lt;", not "<".
std::string unescape(std::string_view text) {
  if (text.find('&') == std::string_view::npos) return std::string(text);
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '&') {
      out.push_back(text[i++]);
      continue;
    }
    const auto semi = text.find(';', i + 1);
    // No ';' close enough means an ordinary ampersand, as in "a & b": it is copied and scanning
    // resumes right after it.
    if (semi == std::string_view::npos || semi - i > kReferenceReach) {
      out.push_back('&');
      ++i;
      continue;
    }
    const auto name = text.substr(i + 1, semi - i - 1);
    if (auto c = entity(name)) out += *c;
    else out.append(text.substr(i, semi - i + 1));
    i = semi + 1;
  }
  return out;
}

// --- Word -----------------------------------------------------------------------------------------------------

namespace {

// Tracked deletions and the old place of moved text are no longer part of the document, and
// Fallback repeats content already given in another form. Text boxes are left out as well, but
// take() notes them for the user.
bool is_skipped_region(const std::string& name) {
  return name == "del" || name == "moveFrom" || name == "Fallback" || name == "txbxContent";
}

// The lines of a document part: paragraphs, "# " headings, "- " list items and " | "-joined table rows.
class WordLines {
 public:
  // Good for one call per object, since the lines are moved out at the end. Malformed XML anywhere
  // refuses the whole part, discarding the lines gathered so far.
  Result<std::vector<std::string>> read(std::string_view part, const Guard& guard, std::vector<std::string>& notes) {
    xml::Reader reader(part);
    for (std::size_t n = 1;; ++n) {
      if (n % kWordGuardEvery == 0) {
        if (auto sentence = guard.check()) return Refusal{*sentence};
      }
      auto event = reader.next();
      if (!event) return Refusal{std::string(kWordDamaged)};
      if (event->type == xml::Type::Eof) break;
      take(*event);
    }
    if (pictures_) notes.emplace_back("Pictures are not read, only the words.");
    if (text_boxes_) notes.emplace_back("Text boxes are not read.");
    return std::move(lines_);
  }

 private:
  void take(const xml::Event& event) {
    using xml::Type;
    // Empty elements are kept out of the region count: a self-closing `<w:del/>` has no end tag,
    // so counting it would skip the rest of the document.
    if (event.type == Type::Start || event.type == Type::End) {
      const std::string name = xml::local(event);
      if (is_skipped_region(name)) {
        if (event.type == Type::Start) {
          if (name == "txbxContent" && skip_ == 0) text_boxes_ = true;
          ++skip_;
        } else if (skip_ > 0) {
          --skip_;
        }
        return;
      }
    }
    if (skip_ > 0) return;
    switch (event.type) {
      case Type::Start:
      case Type::Empty: opening(event, xml::local(event), event.type == Type::Start); break;
      case Type::End: closing(xml::local(event)); break;
      case Type::Text:
      case Type::CData:
      case Type::Reference:
        // Only words inside a "t" element count; this leaves out the white space between tags and
        // the text of other elements, such as field instructions.
        if (in_run_) xml::push_xml_words(event, paragraph_);
        break;
      case Type::Eof: break;
    }
  }

  void opening(const xml::Event& event, const std::string& name, bool start) {
    // The style and list properties come inside the paragraph, so both flags are cleared here,
    // before they can be set, and don't leak from the paragraph before.
    if (start && name == "p") {
      paragraph_.clear();
      heading_ = list_ = false;
    } else if (start && name == "t") {
      in_run_ = true;
    } else if (name == "br" || name == "cr" || name == "tab") {
      paragraph_.push_back(' ');
    } else if (name == "noBreakHyphen") {
      paragraph_.push_back('-');
    } else if (start && name == "tbl") {
      // Rows and cells are tracked at depth 1 only. A nested table's paragraphs therefore flow
      // into the outer cell that is still open, instead of producing rows of their own.
      ++table_depth_;
    } else if (start && name == "tr" && table_depth_ == 1) {
      cells_.clear();
    } else if (start && name == "tc" && table_depth_ == 1) {
      cell_.clear();
      in_cell_ = true;
    } else if (name == "pict" || name == "drawing") {
      pictures_ = true;
    } else if (name == "numPr") {
      list_ = true;
    } else if (name == "pStyle") {
      if (auto value = xml::attr(event, "val")) {
        const std::string style = utf8::lower(*value);
        // The comparison is on the lowercased style id, so "Heading1" and "Title" both mark a
        // heading.
        heading_ = style.starts_with("heading") || style == "title";
      }
    }
  }

  void closing(const std::string& name) {
    if (name == "t") {
      in_run_ = false;
    } else if (name == "tbl") {
      if (table_depth_ > 0) --table_depth_;
    } else if (name == "tc" && table_depth_ == 1) {
      cells_.emplace_back(utf8::trim_white_space(cell_));
      cell_.clear();
      in_cell_ = false;
    } else if (name == "tr" && table_depth_ == 1) {
      // Rows without any words are dropped, but an empty cell in a kept row holds its place: "A",
      // "" and "C" give "A |  | C".
      if (std::any_of(cells_.begin(), cells_.end(), [](const std::string& c) { return !c.empty(); })) {
        std::string row;
        for (std::size_t i = 0; i < cells_.size(); ++i) row += (i ? " | " : "") + cells_[i];
        lines_.push_back(std::move(row));
      }
      cells_.clear();
    } else if (name == "p") {
      const std::string text = utf8::collapse_white_space(paragraph_);
      paragraph_.clear();
      if (text.empty()) return;
      // The cell test comes first, so paragraphs in a table get no "# " or "- " mark and several
      // in one cell are joined by a space. Outside tables, a numbered heading counts as a heading,
      // not a list item.
      if (in_cell_) {
        if (!cell_.empty()) cell_.push_back(' ');
        cell_ += text;
      } else if (heading_) {
        lines_.push_back("# " + text);
      } else if (list_) {
        lines_.push_back("- " + text);
      } else {
        lines_.push_back(text);
      }
    }
  }

  std::string paragraph_;
  bool in_run_ = false, heading_ = false, list_ = false;
  int table_depth_ = 0;
  std::vector<std::string> cells_;
  std::string cell_;
  bool in_cell_ = false;
  // Number of skipped regions currently open; they can nest, so a flag would end the skipping too
  // early.
  int skip_ = 0;
  bool pictures_ = false, text_boxes_ = false;
  std::vector<std::string> lines_;
};

}  // namespace

// Each step hands its refusal straight back. Warnings gather in doc.warnings, first from the line
// reader and then from parts_of.
Result<Doc> read_word(std::string_view bytes, const Guard& guard) {
  if (auto sentence = guard.check()) return Refusal{*sentence};
  auto package = open_zip(bytes, kWordDamaged);
  if (auto* refused = std::get_if<Refusal>(&package)) return *refused;
  auto part = std::get<Package>(package).read_part("word/document.xml");
  if (auto* refused = std::get_if<Refusal>(&part)) return *refused;
  const auto& document = std::get<std::optional<std::string>>(part);
  // Without a main part to read, whether absent or encrypted, the file is reported as damaged.
  if (!document) return Refusal{std::string(kWordDamaged)};
  Doc doc;
  auto lines = WordLines().read(*document, guard, doc.warnings);
  if (auto* refused = std::get_if<Refusal>(&lines)) return *refused;
  doc.parts = parts_of(std::get<std::vector<std::string>>(lines), doc.warnings);
  if (doc.parts.empty()) return Refusal{std::string(kNoWords)};
  doc.total = doc.parts.size();
  return doc;
}

}  // namespace assistant_files
