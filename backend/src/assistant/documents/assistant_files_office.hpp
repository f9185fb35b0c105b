#pragma once
// What the Word and Excel readers share: the package (a ZIP archive read from memory, bounded per part) and a
// small XML pull reader. The reader is hand-written on purpose: it reports a self-closing element as one event,
// never compares end tags with their start tags, hands references in text out as their own events, and keeps
// CDATA apart — what these readers need and a strict parser would not give.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "assistant/documents/assistant_files.hpp"

namespace assistant_files {

inline constexpr std::uint64_t kMostPartBytes = 167'772'160;
inline constexpr std::int64_t kMostArchiveEntries = 20000;

class Package {
 public:
  ~Package();
  Package(Package&&) noexcept;
  Package& operator=(Package&&) = delete;

  // The part's bytes; nothing when the archive does not list it or cannot hand it out (an encrypted entry);
  // the damaged sentence when it is too large or cannot be read.
  Result<std::optional<std::string>> read_part(std::string_view name) const;

 private:
  friend Result<Package> open_zip(std::string_view bytes, std::string_view damaged);
  Package(void* archive, std::string damaged) : archive_(archive), damaged_(std::move(damaged)) {}
  void* archive_;
  std::string damaged_;
};

Result<Package> open_zip(std::string_view bytes, std::string_view damaged);

namespace xml {

enum class Type { Start, Empty, End, Text, CData, Reference, Eof };

struct Event {
  Type type = Type::Eof;
  std::string_view name;   // element name (Start, Empty, End) or reference name (Reference)
  std::string_view attrs;  // raw attribute text of Start and Empty
  std::string_view text;   // Text and CData
};

class Reader {
 public:
  explicit Reader(std::string_view data) : data_(data) {}
  // The next event; nothing on malformed markup.
  std::optional<Event> next();

 private:
  std::optional<Event> markup();
  std::string_view data_;
  std::size_t at_ = 0;
};

// The element name after its first colon (the whole name when it has none), as UTF-8 with bad bytes replaced.
std::string local(const Event& event);
// The unescaped value of the first attribute whose name after its first colon is `name`; nothing when absent.
std::optional<std::string> attr(const Event& event, std::string_view name);
// Appends the text of a Text, CData or Reference event.
void push_xml_words(const Event& event, std::string& buffer);

}  // namespace xml

// Reads an unsigned 32-bit decimal number, one leading "+" allowed.
std::optional<std::uint32_t> read_u32(std::string_view text);

// Whether a cell format (a built-in id, or a custom code) shows a date or a time.
bool is_date_format(std::uint32_t id, const std::optional<std::string>& code);
// A cell's number as text: whole numbers without a point, others with at most 10 decimals; non-numbers as they are.
std::string number_text(std::string_view text);
// A date serial of the 1900 or 1904 system as "YYYY-MM-DD", "YYYY-MM-DD HH:MM" or "HH:MM".
std::string serial_text(double serial, bool date1904);

}  // namespace assistant_files
