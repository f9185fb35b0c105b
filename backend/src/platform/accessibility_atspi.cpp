// The accessibility bus through libatspi. The focused element of an application is found by walking its tree
// (showing elements only, bounded) for the focused state. Every call into the library is made under one lock:
// the library keeps per-process state and is called from worker threads. Offsets are converted between the
// bus's characters and UTF-16 code units with the element's whole text.
#include <atomic>
#include <functional>

#include "common/log.hpp"
#include "common/utf8.hpp"
#include "platform/accessibility.hpp"

#include <atspi/atspi.h>

namespace accessibility {
namespace {

// Shared by the desktop and its elements. The element destructor takes it too, so the last
// shared_ptr to an element may be dropped on a worker thread.
std::recursive_mutex bus_mutex;
// Both limits bound one focused_element call: the node count is shared by its two walks, the depth
// applies to each path.
constexpr int kMostNodes = 3000;
constexpr int kDeepest = 48;

// Takes ownership of the error, so the message is copied before the free and the caller must not
// touch the pointer afterwards. A call that failed without setting an error arrives here as null
// and becomes "no value".
std::string error_name(GError* error) {
  if (!error) return "no value";
  std::string message = error->message ? error->message : "";
  g_error_free(error);
  if (message.find("NotSupported") != std::string::npos || message.find("UnknownMethod") != std::string::npos)
    return "attribute unsupported";
  if (message.find("Timeout") != std::string::npos || message.find("NoReply") != std::string::npos)
    return "cannot complete";
  return "failure";
}

// UTF-16 length of each character of the text, to convert offsets both ways.
struct Offsets {
  // For "a😀b" this is {0, 1, 3, 4}. The entries strictly increase, which the binary search in
  // to_characters relies on.
  std::vector<std::size_t> units;  // units[i] = UTF-16 offset of character i; one more entry for the end

  explicit Offsets(const std::string& text) {
    units.push_back(0);
    for (std::size_t at = 0; at < text.size();) {
      // decode moves `at` past the character it read; the loop has no other step forward.
      char32_t c = utf8::decode(text, at);
      units.push_back(units.back() + (c > 0xFFFF ? 2 : 1));
    }
  }
  // An offset past the end gives the length of the text. The constructor's first entry keeps
  // size() - 1 from wrapping for an empty text.
  std::size_t to_units(std::size_t character) const { return units[std::min(character, units.size() - 1)]; }
  // Finds the first character boundary at or after the unit, so an offset inside a surrogate pair
  // rounds up: with {0, 1, 3, 4}, unit 2 gives character 2, the one behind the emoji.
  std::size_t to_characters(std::size_t unit) const {
    auto it = std::lower_bound(units.begin(), units.end(), unit);
    return std::size_t(it - units.begin());
  }
};

// Translates the bus's role into the "AX" names, folding several roles into one. The state set
// stays the caller's and may be null.
std::optional<std::string> role_name(AtspiAccessible* element, AtspiStateSet* states) {
  GError* error = nullptr;
  AtspiRole role = atspi_accessible_get_role(element, &error);
  if (error) {
    g_error_free(error);
    return std::nullopt;
  }
  switch (role) {
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_SPIN_BUTTON: return "AXTextField";
    case ATSPI_ROLE_TEXT:
      // Single-line and multi-line fields share this role, so the state decides; without a state
      // set the field counts as single-line.
      return states && atspi_state_set_contains(states, ATSPI_STATE_MULTI_LINE) ? "AXTextArea" : "AXTextField";
    case ATSPI_ROLE_COMBO_BOX: return "AXComboBox";
    case ATSPI_ROLE_DOCUMENT_WEB:
    case ATSPI_ROLE_DOCUMENT_FRAME: return "AXWebArea";
    case ATSPI_ROLE_TABLE_ROW: return "AXRow";
    case ATSPI_ROLE_LIST: return "AXList";
    case ATSPI_ROLE_TABLE_CELL: return "AXCell";
    case ATSPI_ROLE_PANEL:
    case ATSPI_ROLE_FILLER:
    case ATSPI_ROLE_SECTION: return "AXGroup";
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG: return "AXWindow";
    case ATSPI_ROLE_TREE:
    case ATSPI_ROLE_TREE_TABLE: return "AXOutline";
    case ATSPI_ROLE_SCROLL_PANE: return "AXScrollArea";
    case ATSPI_ROLE_APPLICATION: return "AXApplication";
    default: break;
  }
  // Roles without a translation keep the bus's own name, so a result need not begin with "AX".
  gchar* name = atspi_accessible_get_role_name(element, nullptr);
  std::string out = name ? name : "unknown";
  g_free(name);
  return out;
}

class AtspiElement : public Element {
 public:
  // Takes over the caller's reference without adding one; the destructor gives it back.
  explicit AtspiElement(AtspiAccessible* element) : element_(element) {}
  ~AtspiElement() override {
    std::lock_guard lock(bus_mutex);
    g_object_unref(element_);
  }

  std::optional<std::string> role() override {
    std::lock_guard lock(bus_mutex);
    AtspiStateSet* states = atspi_accessible_get_state_set(element_);
    auto out = role_name(element_, states);
    if (states) g_object_unref(states);
    return out;
  }
  std::optional<std::string> subrole() override { return std::nullopt; }

  // Unreadable states give an error name instead of false, so "cannot be asked" stays distinct
  // from "read-only".
  std::variant<bool, std::string> value_settable() override {
    std::lock_guard lock(bus_mutex);
    AtspiStateSet* states = atspi_accessible_get_state_set(element_);
    if (!states) return std::string("failure");
    bool editable = atspi_state_set_contains(states, ATSPI_STATE_EDITABLE);
    g_object_unref(states);
    return editable;
  }

  // Prefers the first non-empty selection and falls back to the caret as a range of length 0. In
  // "a😀b", a bus selection of characters 1 to 2 becomes location 1, length 2, because the emoji
  // takes two units.
  std::optional<Range> selection() override {
    std::lock_guard lock(bus_mutex);
    AtspiText* text = text_iface();
    if (!text) return std::nullopt;
    auto whole = all_text(text);
    GError* error = nullptr;
    std::optional<Range> out;
    Offsets offsets(whole.value_or(""));
    if (atspi_text_get_n_selections(text, nullptr) > 0) {
      if (AtspiRange* range = atspi_text_get_selection(text, 0, &error)) {
        // Empty and reversed ranges are left to the caret. The test for a negative start must come
        // before the casts, which would turn it into a huge offset.
        if (range->end_offset > range->start_offset && range->start_offset >= 0) {
          std::size_t start = offsets.to_units(std::size_t(range->start_offset));
          out = Range{start, offsets.to_units(std::size_t(range->end_offset)) - start};
        }
        g_free(range);
      }
      if (error) g_error_free(error);
    }
    if (!out) {
      gint caret = atspi_text_get_caret_offset(text, &error);
      if (error) g_error_free(error);
      else if (caret >= 0) out = Range{offsets.to_units(std::size_t(caret)), 0};
    }
    g_object_unref(text);
    return out;
  }

  // Converts both ends to characters, then takes one of three routes: move the caret for an empty
  // range, change selection 0 if there is one, or add a selection. In "a😀b", location 1 with
  // length 2 selects characters 1 to 2.
  Outcome set_selection(Range range) override {
    std::lock_guard lock(bus_mutex);
    AtspiText* text = text_iface();
    if (!text) return std::string("attribute unsupported");
    Offsets offsets(all_text(text).value_or(""));
    gint start = gint(offsets.to_characters(range.location));
    gint end = gint(offsets.to_characters(range.location + range.length));
    GError* error = nullptr;
    gboolean ok;
    // Compares the converted ends, so a range that covers no whole character also becomes a caret
    // move. Any old selection is removed first, and only the caret move decides the outcome.
    if (start == end) {
      if (atspi_text_get_n_selections(text, nullptr) > 0) atspi_text_remove_selection(text, 0, nullptr);
      ok = atspi_text_set_caret_offset(text, start, &error);
    } else if (atspi_text_get_n_selections(text, nullptr) > 0) {
      // The bus can change only a selection that exists, so the first one has to be added instead.
      ok = atspi_text_set_selection(text, 0, start, end, &error);
    } else {
      ok = atspi_text_add_selection(text, start, end, &error);
    }
    g_object_unref(text);
    if (!ok || error) return error_name(error);
    return std::nullopt;
  }

  // Works as a deletion followed by an insertion at the same start, then moves the caret. With a
  // bare caret nothing is deleted, and with an empty replacement nothing is inserted.
  Outcome replace_selection(const std::string& replacement) override {
    auto current = selection();
    std::lock_guard lock(bus_mutex);
    if (!current) return std::string("no value");
    AtspiEditableText* editable = atspi_accessible_get_editable_text_iface(element_);
    AtspiText* text = text_iface();
    // Both interfaces are needed: one changes the text, the other supplies the offsets and the
    // caret. Either may have been obtained alone and must then still be released.
    if (!editable || !text) {
      if (editable) g_object_unref(editable);
      if (text) g_object_unref(text);
      return std::string("attribute unsupported");
    }
    // Has to be built before the deletion, since the selection's offsets refer to the text as it
    // stands now.
    Offsets offsets(all_text(text).value_or(""));
    gint start = gint(offsets.to_characters(current->location));
    gint end = gint(offsets.to_characters(current->location + current->length));
    GError* error = nullptr;
    bool ok = true;
    if (end > start) ok = atspi_editable_text_delete_text(editable, start, end, &error);
    if (ok && !error && !replacement.empty())
      ok = atspi_editable_text_insert_text(editable, start, replacement.c_str(), gint(replacement.size()), &error);
    // Puts the caret behind the inserted text. A failure here is ignored, because the replacement
    // itself has already succeeded.
    if (ok && !error) atspi_text_set_caret_offset(text, start + gint(utf8::length(replacement)), nullptr);
    g_object_unref(editable);
    g_object_unref(text);
    if (!ok || error) return error_name(error);
    return std::nullopt;
  }

  // Counts UTF-16 units, not the bus's characters: "a😀b" gives 4.
  std::optional<std::int64_t> char_count() override {
    auto whole = value();
    if (!whole) return std::nullopt;
    return std::int64_t(Offsets(*whole).units.back());
  }

  // Goes from units to characters to bytes. In "a😀b", location 1 with length 2 becomes characters
  // 1 to 2, then bytes 1 to 5, which is the emoji.
  std::optional<std::string> text_for_range(Range range) override {
    auto whole = value();
    if (!whole) return std::nullopt;
    Offsets offsets(*whole);
    // A range that reaches past the end gets no answer instead of a shortened text.
    if (range.location + range.length > offsets.units.back()) return std::nullopt;
    std::size_t from = offsets.to_characters(range.location), to = offsets.to_characters(range.location + range.length);
    // Character offsets to bytes.
    std::size_t at = 0, index = 0, from_byte = whole->size(), to_byte = whole->size();
    // The end of the text is a valid boundary, hence <=: a range ending there must still match
    // before the break below prevents a decode past the last byte. `from` is tested before `to`,
    // so an empty range sets both.
    while (at <= whole->size()) {
      if (index == from) from_byte = at;
      if (index == to) {
        to_byte = at;
        break;
      }
      if (at == whole->size()) break;
      utf8::decode(*whole, at);
      ++index;
    }
    return whole->substr(from_byte, to_byte - std::min(from_byte, to_byte));
  }

  // Asks the bus anew each time; nothing is cached, so two calls can see different texts. An
  // element without the text interface gives nothing, while an empty field gives an empty string.
  std::optional<std::string> value() override {
    std::lock_guard lock(bus_mutex);
    AtspiText* text = text_iface();
    if (!text) return std::nullopt;
    auto whole = all_text(text);
    g_object_unref(text);
    return whole;
  }

  std::optional<std::vector<std::string>> dom_classes() override {
    std::lock_guard lock(bus_mutex);
    GHashTable* attributes = atspi_accessible_get_attributes(element_, nullptr);
    if (!attributes) return std::nullopt;
    std::optional<std::vector<std::string>> out;
    // The string belongs to the table, so the words are copied out before the table is released.
    // An attribute holding only spaces gives an empty list, not nothing.
    if (auto* value = static_cast<const char*>(g_hash_table_lookup(attributes, "class"))) {
      out.emplace();
      std::string word;
      // The terminator is handled as one more separator so that the last word is stored too. Runs
      // of separators add no empty words.
      for (const char* p = value;; ++p) {
        if (*p == 0 || *p == ' ' || *p == '\t' || *p == '\n') {
          if (!word.empty()) out->push_back(word);
          word.clear();
          if (*p == 0) break;
        } else {
          word += *p;
        }
      }
    }
    g_hash_table_unref(attributes);
    return out;
  }

 private:
  // Gives a new reference that the caller must release, or null when the element has no text
  // interface.
  AtspiText* text_iface() { return atspi_accessible_get_text_iface(element_); }
  // Needs the caller to hold bus_mutex. A bus error gives nothing; a null text without an error
  // counts as empty.
  static std::optional<std::string> all_text(AtspiText* text) {
    GError* error = nullptr;
    gint count = atspi_text_get_character_count(text, &error);
    if (error) {
      g_error_free(error);
      return std::nullopt;
    }
    gchar* content = atspi_text_get_text(text, 0, count, &error);
    if (error) {
      g_error_free(error);
      g_free(content);
      return std::nullopt;
    }
    std::string out = content ? content : "";
    g_free(content);
    return out;
  }

  AtspiAccessible* element_;
};

class AtspiDesktop : public Desktop {
 public:
  bool available() override {
    std::lock_guard lock(bus_mutex);
    return connect();
  }

  // The pointer is only compared with null after its release, never followed.
  bool has_application(std::int32_t pid) override {
    std::lock_guard lock(bus_mutex);
    AtspiAccessible* app = application(pid);
    if (app) g_object_unref(app);
    return app != nullptr;
  }

  // The error tells how far the search came: "api disabled" without a bus, "invalid element"
  // without the application, "no value" when no focused element was found within the limits.
  std::variant<std::shared_ptr<Element>, std::string> focused_element(std::int32_t pid) override {
    std::lock_guard lock(bus_mutex);
    if (!connect()) return std::string("api disabled");
    AtspiAccessible* app = application(pid);
    if (!app) return std::string("invalid element");
    // Passed by reference through both walks: if the active window uses 2900 nodes, the walk over
    // the whole application has 100 left.
    int budget = kMostNodes;
    AtspiAccessible* found = nullptr;
    // The active window first: the focus is there, and a browser's other windows can be large.
    if (AtspiAccessible* active = active_window(app)) {
      // Starting at depth 1 makes the window pass the showing test; only the application at depth
      // 0 is exempt from it.
      found = find_focused(active, 1, budget);
      g_object_unref(active);
    }
    if (!found) found = find_focused(app, 0, budget);
    g_object_unref(app);
    if (!found) return std::string("no value");
    // The reference from find_focused passes to the element, so it is not released here.
    return std::shared_ptr<Element>(new AtspiElement(found));
  }

  void request_tree(std::int32_t pid) override {
    // Chromium builds its tree for assistive technology once the bus has a screen reader; there is nothing to
    // set on one application from here.
  }

 private:
  // Initialises once and remembers either result, so a bus that appears after a failed first try
  // is not noticed by this object. state_ has no lock of its own: callers hold bus_mutex.
  bool connect() {
    if (state_ == State::Unknown) {
      int status = atspi_init();
      // atspi_init answers 1 when the library was already initialised, which is just as good as 0.
      state_ = (status == 0 || status == 1) ? State::Up : State::Down;
      if (state_ == State::Up) {
        // Milliseconds. Calls are made under bus_mutex, so an application that does not answer
        // would otherwise hold up every other reader for longer.
        atspi_set_timeout(800, 2000);
        // A successful initialisation does not prove that the bus answers; counting the desktop's
        // children is a real request that does.
        AtspiAccessible* desktop = atspi_get_desktop(0);
        GError* error = nullptr;
        if (!desktop || atspi_accessible_get_child_count(desktop, &error) < 0 || error) state_ = State::Down;
        if (error) g_error_free(error);
        if (desktop) g_object_unref(desktop);
      }
      if (state_ == State::Down) vx::log("focus-check", "no accessibility bus: text fields cannot be read here");
    }
    return state_ == State::Up;
  }

  // Gives a new reference or null. Applications that do not match are released as the loop passes
  // them; the match keeps its reference for the caller.
  AtspiAccessible* application(std::int32_t pid) {
    if (!connect()) return nullptr;
    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return nullptr;
    AtspiAccessible* found = nullptr;
    gint count = atspi_accessible_get_child_count(desktop, nullptr);
    for (gint k = 0; k < count && !found; ++k) {
      AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, k, nullptr);
      if (!app) continue;
      GError* error = nullptr;
      guint app_pid = atspi_accessible_get_process_id(app, &error);
      // The error is tested first, so the number returned by a failed read cannot pass for a
      // match.
      if (!error && std::int32_t(app_pid) == pid) found = app;
      else g_object_unref(app);
      if (error) g_error_free(error);
    }
    g_object_unref(desktop);
    return found;
  }

  // Gives a new reference to the first child with the active state, or null, in which case the
  // caller searches the whole application.
  AtspiAccessible* active_window(AtspiAccessible* app) {
    gint count = atspi_accessible_get_child_count(app, nullptr);
    for (gint k = 0; k < count; ++k) {
      AtspiAccessible* window = atspi_accessible_get_child_at_index(app, k, nullptr);
      if (!window) continue;
      AtspiStateSet* states = atspi_accessible_get_state_set(window);
      bool active = states && atspi_state_set_contains(states, ATSPI_STATE_ACTIVE);
      if (states) g_object_unref(states);
      if (active) return window;
      g_object_unref(window);
    }
    return nullptr;
  }

  // The first focused element under `node` (a new reference), walking showing elements only.
  AtspiAccessible* find_focused(AtspiAccessible* node, int depth, int& budget) {
    // Every visited node costs one, hidden ones included. Once the budget is spent, all remaining
    // calls return at once.
    if (--budget < 0 || depth > kDeepest) return nullptr;
    AtspiStateSet* states = atspi_accessible_get_state_set(node);
    bool focused = states && atspi_state_set_contains(states, ATSPI_STATE_FOCUSED);
    // A node whose states cannot be read is still searched, since its children may answer.
    bool showing = !states || depth == 0 || atspi_state_set_contains(states, ATSPI_STATE_SHOWING);
    if (states) g_object_unref(states);
    // Tested before `showing`, so a focused node counts even when it is not marked as showing. The
    // extra reference outlives the caller's release of the child.
    if (focused) return static_cast<AtspiAccessible*>(g_object_ref(node));
    if (!showing) return nullptr;
    gint count = atspi_accessible_get_child_count(node, nullptr);
    for (gint k = 0; k < count; ++k) {
      AtspiAccessible* child = atspi_accessible_get_child_at_index(node, k, nullptr);
      if (!child) continue;
      AtspiAccessible* found = find_focused(child, depth + 1, budget);
      g_object_unref(child);
      if (found) return found;
    }
    return nullptr;
  }

  enum class State { Unknown, Up, Down } state_ = State::Unknown;
};

}  // namespace

std::shared_ptr<Desktop> make_atspi_desktop() { return std::make_shared<AtspiDesktop>(); }

}  // namespace accessibility
