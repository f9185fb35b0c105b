#pragma once
// The focused element of the application in front and its text: the focus probe that tells, before a dictation,
// whether there is a field to type into, and `Field`, the read and write access to that field that the delivery
// code uses. Offsets and lengths are UTF-16 code units. Both run on worker threads.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/accessibility.hpp"

namespace ax_text {

// Whether this application can type into and read other applications: an X display is reachable and offers
// XTEST. There is no system prompt to show on this desktop, so `prompt` changes nothing.
bool accessibility_trusted(bool prompt);

enum class FocusProbe { Editable, NotEditable, Unknown };
const char* name(FocusProbe probe);

// Unknown: cannot tell, the text is typed anyway. Blocks up to about 150 ms for a lazily built tree.
FocusProbe probe_focused_text_target(bool electron_focus);

// The process of the application in front.
std::optional<std::int32_t> frontmost_pid();

using Range = accessibility::Range;

class Field {
 public:
  // The focused element of the application, or "pid N: no focused element (error)".
  static std::variant<Field, std::string> focused_in(std::int32_t pid);

  std::optional<Range> caret() const;
  // Selects and checks that the field took it (10 reads, 20 ms apart); the failure says what it holds instead.
  std::optional<std::string> select(std::size_t location, std::size_t length) const;
  std::optional<std::int64_t> char_count() const;
  std::optional<std::string> string_value() const;
  std::optional<std::string> string_for_range(std::size_t location, std::size_t length) const;
  // The text of a range, clamped at the field's end where the field answers ranges, else cut from its value.
  std::optional<std::string> text_at(std::size_t location, std::size_t length) const;
  std::vector<std::string> dom_classes() const;
  // Replaces the selection by the text; the error name on failure.
  std::optional<std::string> set_selected_text(const std::string& text) const;

  const std::optional<std::string>& role() const { return role_; }
  const std::optional<std::string>& subrole() const { return subrole_; }
  std::int32_t pid() const { return pid_; }

 private:
  Field(std::shared_ptr<accessibility::Element> element, std::int32_t pid);
  std::shared_ptr<accessibility::Element> element_;
  std::int32_t pid_;
  std::optional<std::string> role_, subrole_;
};

// "Some((3, 0))" or "None", as the log lines write an optional caret; "Some(12)" for an optional number.
std::string debug(const std::optional<Range>& range);
std::string debug(const std::optional<std::int64_t>& number);
std::string debug(const std::optional<std::string>& text);

}  // namespace ax_text
