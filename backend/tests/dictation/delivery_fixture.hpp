#pragma once
// The desktop in memory for the delivery tests: a memory shell with its main thread, the memory keyboard,
// modifier and press counters, window stack, clipboard and accessibility desktop, and a scriptable fake editor
// that is both the focused accessibility element and the sink of the key events, so that what delivery types
// lands in the same text that it reads back. The editor's texts are BMP only: offsets are character indices.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "common/utf8.hpp"
#include "platform/accessibility.hpp"
#include "platform/clipboard.hpp"
#include "platform/input_state.hpp"
#include "platform/key_events.hpp"
#include "platform/memory_shell.hpp"
#include "platform/window_stack.hpp"

namespace delivery_test {

inline std::u32string chars_of(const std::string& text) {
  std::u32string out;
  for (std::size_t at = 0; at < text.size();) out += utf8::decode(text, at);
  return out;
}
inline std::string text_of(const std::u32string& chars) {
  std::string out;
  for (char32_t c : chars) utf8::append(out, c);
  return out;
}

// A text field. Keys act on the editor's own caret; an editor that follows the accessibility caret moves it to
// every selection set from outside, one that keeps its own ignores those (it only reports them until the next key).
enum class EditorWrite { Works, Unchanged, Refused };


struct EditorOptions {
  bool follows_caret = true;
  EditorWrite write = EditorWrite::Works;
  std::optional<std::vector<std::string>> classes;
  std::string role = "AXTextArea";
  bool answers_ranges = true;
  bool readable_value = true;
  // After the typed text has been read back this many times, the editor rewrites it (an autocorrect).
  int rewrite_after_reads = 0;
  std::string rewrite_to;
};

class FakeEditor : public accessibility::Element {
 public:
  using Write = EditorWrite;
  using Options = EditorOptions;

  explicit FakeEditor(std::string text, Options options = {}) : options_(std::move(options)), text_(chars_of(text)) {
    anchor_ = focus_ = reported_anchor_ = reported_focus_ = text_.size();
  }

  // The key sink.
  void key(const key_events::Event& event) {
    std::lock_guard lock(mutex_);
    using Kind = key_events::Event::Kind;
    switch (event.kind) {
      case Kind::Text:
      case Kind::Character: insert(chars_of(event.text)); break;
      case Kind::Press:
        if (event.key == key_events::Key::Shift) shift_ = true;
        else if (event.key == key_events::Key::Return) insert(U"\n");
        else if (event.key == key_events::Key::Tab) insert(U"\t");
        else if (event.key == key_events::Key::Backspace) backspace();
        else if (event.key == key_events::Key::Left) move(-1);
        else if (event.key == key_events::Key::Right) move(+1);
        break;
      case Kind::Release:
        if (event.key == key_events::Key::Shift) shift_ = false;
        break;
      default: break;
    }
    reported_anchor_ = anchor_;
    reported_focus_ = focus_;
  }

  std::optional<std::string> role() override { return options_.role; }
  std::optional<std::string> subrole() override { return std::nullopt; }
  std::variant<bool, std::string> value_settable() override { return true; }
  std::optional<accessibility::Range> selection() override {
    std::lock_guard lock(mutex_);
    std::size_t a = std::min(reported_anchor_, reported_focus_), b = std::max(reported_anchor_, reported_focus_);
    return accessibility::Range{a, b - a};
  }
  accessibility::Outcome set_selection(accessibility::Range range) override {
    std::lock_guard lock(mutex_);
    if (range.location + range.length > text_.size()) return std::string("illegal argument");
    reported_anchor_ = range.location;
    reported_focus_ = range.location + range.length;
    if (options_.follows_caret) {
      anchor_ = reported_anchor_;
      focus_ = reported_focus_;
    }
    return std::nullopt;
  }
  accessibility::Outcome replace_selection(const std::string& text) override {
    std::lock_guard lock(mutex_);
    ++writes_;
    if (options_.write == Write::Refused) return std::string("attribute unsupported");
    if (options_.write == Write::Unchanged) return std::nullopt;
    std::size_t a = std::min(reported_anchor_, reported_focus_), b = std::max(reported_anchor_, reported_focus_);
    auto chars = chars_of(text);
    text_.replace(a, b - a, chars);
    anchor_ = focus_ = reported_anchor_ = reported_focus_ = a + chars.size();
    return std::nullopt;
  }
  std::optional<std::int64_t> char_count() override {
    std::lock_guard lock(mutex_);
    return std::int64_t(text_.size());
  }
  std::optional<std::string> text_for_range(accessibility::Range range) override {
    std::lock_guard lock(mutex_);
    if (!options_.answers_ranges || range.location + range.length > text_.size()) return std::nullopt;
    std::string out = text_of(text_.substr(range.location, range.length));
    if (options_.rewrite_after_reads > 0 && !last_typed_.empty() && out == text_of(last_typed_) &&
        ++reads_of_typed_ == options_.rewrite_after_reads) {
      auto at = text_.find(last_typed_);
      if (at != std::u32string::npos) text_.replace(at, last_typed_.size(), chars_of(options_.rewrite_to));
    }
    return out;
  }
  std::optional<std::string> value() override {
    std::lock_guard lock(mutex_);
    if (!options_.readable_value) return std::nullopt;
    return text_of(text_);
  }
  std::optional<std::vector<std::string>> dom_classes() override { return options_.classes; }

  std::string text() const {
    std::lock_guard lock(mutex_);
    return text_of(text_);
  }
  int writes() const {
    std::lock_guard lock(mutex_);
    return writes_;
  }
  // Puts the caret (both of them) somewhere, as a click would.
  void place_caret(std::size_t at, std::size_t length = 0) {
    std::lock_guard lock(mutex_);
    anchor_ = reported_anchor_ = at;
    focus_ = reported_focus_ = at + length;
  }

 private:
  void insert(const std::u32string& chars) {
    std::size_t a = std::min(anchor_, focus_), b = std::max(anchor_, focus_);
    text_.replace(a, b - a, chars);
    anchor_ = focus_ = a + chars.size();
    last_typed_ = chars;
    reads_of_typed_ = 0;
  }
  void backspace() {
    std::size_t a = std::min(anchor_, focus_), b = std::max(anchor_, focus_);
    if (a == b && a > 0) --a;
    text_.erase(a, b - a);
    anchor_ = focus_ = a;
  }
  void move(int step) {
    if (shift_) {
      if (step < 0 && focus_ > 0) --focus_;
      if (step > 0 && focus_ < text_.size()) ++focus_;
      return;
    }
    std::size_t a = std::min(anchor_, focus_), b = std::max(anchor_, focus_);
    std::size_t at = a != b ? (step < 0 ? a : b) : (step < 0 ? (a > 0 ? a - 1 : 0) : std::min(a + 1, text_.size()));
    anchor_ = focus_ = at;
  }

  Options options_;
  mutable std::mutex mutex_;
  std::u32string text_;
  std::size_t anchor_, focus_, reported_anchor_, reported_focus_;
  bool shift_ = false;
  int writes_ = 0;
  std::u32string last_typed_;
  int reads_of_typed_ = 0;
};

inline constexpr std::int32_t kEditorPid = 4242;

// The memory seams of the desktop, installed for one test; the application in front is the editor's.
struct MemorySeams {
  void install() {
    key_events::set_keyboard(keyboard);
    input_state::set_input_state(input);
    window_stack::set_window_stack(stack);
    clipboard::set_clipboard(board);
    clipboard::set_primary(primary);
    accessibility::set_desktop(desktop);
    stack->set_windows(std::vector<window_stack::Window>{{1, kEditorPid, true, window_stack::Rect{0, 0, 800, 600}}});
    stack->set_active(kEditorPid);
  }
  void uninstall() {
    key_events::set_keyboard(nullptr);
    input_state::set_input_state(nullptr);
    window_stack::set_window_stack(nullptr);
    clipboard::set_clipboard(nullptr);
    clipboard::set_primary(nullptr);
    accessibility::set_desktop(nullptr);
  }
  // Focuses a fake editor in the application in front; its keys come from the memory keyboard.
  std::shared_ptr<FakeEditor> focus_editor(std::string text, FakeEditor::Options options = {}) {
    auto editor = std::make_shared<FakeEditor>(std::move(text), std::move(options));
    desktop->focus(kEditorPid, editor);
    keyboard->set_sink([editor](const key_events::Event& event) { editor->key(event); });
    return editor;
  }

  std::shared_ptr<key_events::MemoryKeyboard> keyboard = std::make_shared<key_events::MemoryKeyboard>();
  std::shared_ptr<input_state::MemoryInputState> input = std::make_shared<input_state::MemoryInputState>();
  std::shared_ptr<window_stack::MemoryWindowStack> stack = std::make_shared<window_stack::MemoryWindowStack>();
  std::shared_ptr<clipboard::MemoryClipboard> board = std::make_shared<clipboard::MemoryClipboard>();
  std::shared_ptr<clipboard::MemoryClipboard> primary = std::make_shared<clipboard::MemoryClipboard>();
  std::shared_ptr<accessibility::MemoryDesktop> desktop = std::make_shared<accessibility::MemoryDesktop>();
};

class DeliveryDesk : public ::testing::Test, protected MemorySeams {
 protected:
  void SetUp() override {
    install();
    shell.start();
  }
  void TearDown() override {
    shell.stop();
    uninstall();
  }

  // Waits until the main thread has run everything posted so far.
  void drain() { shell.on_main([] {}); }

  std::vector<std::string> event_names() {
    std::vector<std::string> names;
    for (const auto& event : shell.events()) names.push_back(event.name);
    return names;
  }

  memory_shell::MemoryShell shell;
};

}  // namespace delivery_test
