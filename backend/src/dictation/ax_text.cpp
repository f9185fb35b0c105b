/*
 * Works out which application has the keyboard and whether its focused element takes text, then
 * reads, selects and replaces text there through the accessibility tree. The probe picks a process
 * with program_in_front, asks the desktop for its focused element and turns the role, settable
 * value and selection of that element into a verdict. Field::focused_in makes the same lookup for
 * a given pid and holds the element for later calls. Positions count UTF-16 units while strings
 * are UTF-8, so the cutting fallback in text_at converts both ways. The pids whose tree was
 * requested are remembered between calls.
 */
#include "dictation/ax_text.hpp"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <thread>

#include "common/log.hpp"
#include "common/utf8.hpp"
#include "dictation/paste_only_apps.hpp"
#include "platform/key_events.hpp"
#include "platform/window_stack.hpp"

namespace ax_text {
namespace {

using std::chrono::milliseconds;

const char* const kTextRoles[] = {"AXTextField", "AXTextArea", "AXComboBox", "AXSearchField"};
// A selection reported by one of these roles does not count as a sign of a text field; a settable
// value still does.
const char* const kContainerRoles[] = {"AXRow",     "AXList",    "AXCell",       "AXGroup",      "AXWindow",
                                       "AXOutline", "AXWebArea", "AXScrollArea", "AXApplication"};

template <std::size_t N>
bool one_of(const std::optional<std::string>& role, const char* const (&names)[N]) {
  // An element without a role matches no list.
  return role && std::any_of(std::begin(names), std::end(names), [&](const char* n) { return *role == n; });
}

// The applications whose lazily built tree this run has asked for.
std::mutex activated_mutex;
// Callers hold activated_mutex for as long as they use the returned reference.
std::set<std::int32_t>& activated_pids() {
  static std::set<std::int32_t> pids;
  return pids;
}

// The program in front: the one whose window has the keyboard focus, whatever kind of window that is (a popup
// or a run box holding the focus is its program's: the keys go there, whatever stands above it); else the owner of
// the front-most normal window. Our own windows count only where one of them is a normal window on screen. Without
// a focused program or a normal window there is none.
std::optional<std::int32_t> program_in_front() {
  const auto focused = frontmost_pid();
  if (focused && *focused != getpid()) return focused;
  auto windows = window_stack::window_stack()->windows();
  if (!windows) return std::nullopt;
  std::optional<std::int32_t> front;
  for (const auto& w : *windows) {
    if (!w.normal || !w.pid) continue;
    // At this point focused is either absent or our own pid, since another program's pid has
    // already been returned.
    if (w.pid == focused) return focused;
    // The first normal window is kept as the answer, but the search goes on because a normal
    // window of our own that has the focus may come later in the list.
    if (!front) front = w.pid;
  }
  return front;
}

// UTF-16 units of a text, and the slice [from, to) of them decoded back (a broken surrogate pair becomes U+FFFD).
std::u16string to_utf16(const std::string& text) {
  std::u16string out;
  for (std::size_t at = 0; at < text.size();) {
    char32_t c = utf8::decode(text, at);
    if (c > 0xFFFF) {
      // Above U+FFFF a character takes two units. U+1F600 leaves 0xF600 here, whose upper bits
      // give 0xD83D and whose lower ten bits give 0xDE00.
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

std::string from_utf16(std::u16string_view units) {
  std::string out;
  for (std::size_t k = 0; k < units.size(); ++k) {
    char32_t c = units[k];
    // Only a high surrogate directly followed by a low one is joined: 0xD83D and 0xDE00 give
    // 0x10000 + 0xF400 + 0x200 = U+1F600. The extra step of k skips the unit already used.
    if (c >= 0xD800 && c <= 0xDBFF && k + 1 < units.size() && units[k + 1] >= 0xDC00 && units[k + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[k + 1] - 0xDC00);
      ++k;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = utf8::kReplacement;
    }
    utf8::append(out, c);
  }
  return out;
}

}  // namespace

bool accessibility_trusted(bool) { return key_events::keyboard()->available(); }

const char* name(FocusProbe probe) {
  switch (probe) {
    case FocusProbe::Editable: return "Editable";
    case FocusProbe::NotEditable: return "NotEditable";
    case FocusProbe::Unknown: return "Unknown";
  }
  return "Unknown";
}

// Without keyboard access or an accessibility entry for the application the answer is Unknown,
// while no program in front gives NotEditable. If the focused element is missing, electron_focus
// decides whether the tree is requested and read a second time.
FocusProbe probe_focused_text_target(bool electron_focus) {
  if (!accessibility_trusted(false)) {
    vx::log("focus-check", "accessibility not trusted -> Unknown (will type)");
    return FocusProbe::Unknown;
  }
  auto pid = program_in_front();
  if (!pid) {
    vx::log("focus-check", "no frontmost app window -> NotEditable (popup)");
    return FocusProbe::NotEditable;
  }
  auto desktop = accessibility::desktop();
  if (!desktop->available() || !desktop->has_application(*pid)) {
    vx::log("focus-check", "pid={} AXUIElementCreateApplication NULL -> Unknown (will type)", *pid);
    return FocusProbe::Unknown;
  }
  auto focused = desktop->focused_element(*pid);
  if (auto* error = std::get_if<std::string>(&focused)) {
    if (!electron_focus) {
      vx::log("focus-check",
              "pid={} no focused element (err={}) — app is frontmost, likely Electron lazy-a11y -> Unknown (will type)",
              *pid, *error);
      return FocusProbe::Unknown;
    }
    bool first_time;
    {
      // The lock covers the insert alone, so the pause below does not hold up another probe. The
      // insert reports true just the first time a pid is seen, which later excuses a tree that is
      // not ready yet.
      std::lock_guard lock(activated_mutex);
      first_time = activated_pids().insert(*pid).second;
    }
    desktop->request_tree(*pid);
    std::this_thread::sleep_for(milliseconds(150));
    // If the retry fails too, the variant holds a string again and error points at it, so the
    // lines below log the second failure, not the first.
    focused = desktop->focused_element(*pid);
    bool retry_ok = std::holds_alternative<std::shared_ptr<accessibility::Element>>(focused);
    vx::log("focus-check", "electron a11y activation tried for pid={} — retry_ok={}", *pid, retry_ok);
    if (!retry_ok) {
      if (first_time) {
        vx::log("focus-check", "pid={} tree just requested, not ready (err={}) -> Unknown (will type)", *pid, *error);
        return FocusProbe::Unknown;
      }
      // The tree had been requested by an earlier probe as well, so a focused element that is
      // still missing is taken as no field at all.
      vx::log("focus-check", "pid={} still no focused element (err={}) -> NotEditable (popup)", *pid, *error);
      return FocusProbe::NotEditable;
    }
  }
  auto element = std::get<std::shared_ptr<accessibility::Element>>(focused);
  auto role = element->role();
  auto subrole = element->subrole();
  bool text_role = one_of(role, kTextRoles);
  bool settable = false;
  // Written to the log as the error when the settable query did answer, whether with true or
  // false.
  std::string settable_error = "0";
  auto answer = element->value_settable();
  if (auto* flag = std::get_if<bool>(&answer)) settable = *flag;
  else settable_error = std::get<std::string>(answer);
  bool selection_range = !one_of(role, kContainerRoles) && element->selection().has_value();
  FocusProbe verdict = FocusProbe::NotEditable;
  // One of the three signs is enough. A paste-only application without any of them gets Unknown
  // instead of NotEditable, so the text is still delivered.
  if (text_role || settable || selection_range) verdict = FocusProbe::Editable;
  else if (paste_only_apps::pid_is_paste_only(*pid)) verdict = FocusProbe::Unknown;
  vx::log("focus-check", "role={} subrole={} settable={}(err={}) selRange={} -> {}", debug(role), debug(subrole),
          settable, settable_error, selection_range, name(verdict));
  return verdict;
}

std::optional<std::int32_t> frontmost_pid() {
  auto pid = window_stack::window_stack()->active_pid();
  // Zero and negative ids are treated as no active program, so callers get a positive pid or
  // nothing.
  if (!pid || *pid <= 0) return std::nullopt;
  return pid;
}

// The role and subrole are read once here and do not follow later changes. They are read through
// element_, which therefore has to stay declared before them in the class.
Field::Field(std::shared_ptr<accessibility::Element> element, std::int32_t pid)
    : element_(std::move(element)), pid_(pid), role_(element_->role()), subrole_(element_->subrole()) {}

std::variant<Field, std::string> Field::focused_in(std::int32_t pid) {
  auto desktop = accessibility::desktop();
  if (!desktop->available() || !desktop->has_application(pid)) return fmt::format("pid {}: no accessibility element", pid);
  auto focused = desktop->focused_element(pid);
  if (auto* error = std::get_if<std::string>(&focused)) return fmt::format("pid {}: no focused element ({})", pid, *error);
  return Field(std::get<std::shared_ptr<accessibility::Element>>(focused), pid);
}

std::optional<Range> Field::caret() const { return element_->selection(); }

// Returns nothing on success. The selection is read back because a field may accept the request
// without applying it, or apply it late; a failure can take about 200 ms.
std::optional<std::string> Field::select(std::size_t location, std::size_t length) const {
  if (auto error = element_->set_selection({location, length})) return "selecting failed: " + *error;
  std::optional<Range> last;
  for (int read = 0; read < 10; ++read) {
    last = caret();
    if (last && *last == Range{location, length}) return std::nullopt;
    std::this_thread::sleep_for(milliseconds(20));
  }
  if (last) {
    return fmt::format("the field reported success but selected ({}, {}), not ({}, {})", last->location, last->length,
                       location, length);
  }
  return std::string("the field reported success but its selection cannot be read back");
}

std::optional<std::int64_t> Field::char_count() const { return element_->char_count(); }

std::optional<std::string> Field::string_value() const { return element_->value(); }

std::optional<std::string> Field::string_for_range(std::size_t location, std::size_t length) const {
  return element_->text_for_range({location, length});
}

// Tries the exact range first, then the range clamped to the field's length, and last a cut from
// the whole value. Nothing is returned only when the value cannot be read either.
std::optional<std::string> Field::text_at(std::size_t location, std::size_t length) const {
  if (auto text = string_for_range(location, length)) return text;
  auto count = char_count();
  // The empty range tests whether the field answers ranges at all; if it does not, the whole value
  // is used instead.
  if (count && *count >= 0 && std::size_t(*count) < location + length && string_for_range(0, 0)) {
    std::size_t units = std::size_t(*count);
    // With 5 units, a request for 10 units from 3 is cut to 2, and one starting at 8 is cut to 0
    // instead of wrapping below zero.
    std::size_t clamped = units < location ? 0 : units - location;
    if (auto text = string_for_range(location, clamped)) return text;
    return std::string();
  }
  auto value = string_value();
  if (!value) return std::nullopt;
  std::u16string units = to_utf16(*value);
  // Both ends are limited to the text, so a range past the end gives an empty string and substr
  // cannot throw.
  std::size_t from = std::min(location, units.size()), to = std::min(location + length, units.size());
  return from_utf16(std::u16string_view(units).substr(from, to - from));
}

// A list that cannot be read looks the same as an empty one.
std::vector<std::string> Field::dom_classes() const { return element_->dom_classes().value_or(std::vector<std::string>{}); }

std::optional<std::string> Field::set_selected_text(const std::string& text) const {
  return element_->replace_selection(text);
}

std::string debug(const std::optional<Range>& range) {
  if (!range) return "None";
  return fmt::format("Some(({}, {}))", range->location, range->length);
}
std::string debug(const std::optional<std::int64_t>& number) {
  if (!number) return "None";
  return fmt::format("Some({})", *number);
}
std::string debug(const std::optional<std::string>& text) {
  if (!text) return "None";
  return fmt::format("Some(\"{}\")", *text);
}

}  // namespace ax_text
