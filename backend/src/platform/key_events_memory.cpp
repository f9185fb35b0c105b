/*
 * Holds the one keyboard service in use and implements the keyboard that types into memory. Each
 * sending call on a connection becomes one event that goes through the keyboard's record step,
 * which looks for an arranged fault, appends to the journal and then runs the sink. A connection
 * keeps nothing but a reference to its keyboard, so connections opened on the same one share its
 * journal, faults and sink under one mutex. Settings are read at each call, so a change also
 * reaches connections already open.
 */
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "common/utf8.hpp"
#include "platform/key_events.hpp"
#include "platform/installed.hpp"

namespace key_events {
namespace {
// A function-local static is built on the first call, thread-safely, so it does not depend on the
// order in which globals are initialized.
platform_installed::Installed<Keyboard>& installed() {
  static platform_installed::Installed<Keyboard> service(make_x11_keyboard);
  return service;
}
}  // namespace

std::shared_ptr<Keyboard> keyboard() { return installed().get(); }
// Passing null empties the slot, and the next keyboard() makes the X11 one again. Callers that
// already hold the earlier keyboard keep it alive.
void set_keyboard(std::shared_ptr<Keyboard> replacement) { installed().set(std::move(replacement)); }

const char* key_name(Key key) {
  switch (key) {
    case Key::Shift: return "Shift";
    case Key::Command: return "Command";
    case Key::Return: return "Return";
    case Key::Tab: return "Tab";
    case Key::Backspace: return "Backspace";
    case Key::Left: return "Left";
    case Key::Right: return "Right";
    case Key::Insert: return "Insert";
  }
  return "?";
}

// The release goes out even when the press failed, and the press's failure is the one reported.
// With a fault on Return the memory journal shows only "Return up".
Outcome Connection::click(Key key) {
  Outcome down = press(key);
  Outcome up = release(key);
  return down ? down : up;
}

std::string Event::describe() const {
  switch (kind) {
    case Kind::Press: return fmt::format("{} down", key_name(key));
    case Kind::Release: return fmt::format("{} up", key_name(key));
    case Kind::Text: return fmt::format("text '{}'", text);
    case Kind::Character: return fmt::format("char '{}'", text);
    case Kind::CloseText: return "keyup 0";
    case Kind::Code: return fmt::format("code {}", code);
  }
  return "?";
}

class MemoryConnection : public Connection {
 public:
  explicit MemoryConnection(MemoryKeyboard& owner) : owner_(owner) {}
  Outcome press(Key key) override { return owner_.record({Event::Kind::Press, key, {}, 0}); }
  Outcome release(Key key) override { return owner_.record({Event::Kind::Release, key, {}, 0}); }
  TextEntry text(std::string_view utf8) override {
    {
      // This lock must end before record(), which takes the same non-recursive mutex.
      std::lock_guard lock(owner_.mutex_);
      if (!owner_.fast_entry_) return {false, std::nullopt};
    }
    return {true, owner_.record({Event::Kind::Text, Key::Shift, std::string(utf8), 0})};
  }
  Outcome character(char32_t c) override {
    std::string text;
    utf8::append(text, c);
    return owner_.record({Event::Kind::Character, Key::Shift, text, 0});
  }
  Outcome close_text() override { return owner_.record({Event::Kind::CloseText, Key::Shift, {}, 0}); }
  Outcome click_code(int code) override { return owner_.record({Event::Kind::Code, Key::Shift, {}, code}); }

 private:
  // Not owned: the keyboard must outlive its connections.
  MemoryKeyboard& owner_;
};

// Release and CloseText have no fault list, so they succeed whatever is arranged.
Outcome MemoryKeyboard::record(Event event) {
  Outcome fault;
  std::function<void(const Event&)> sink;
  {
    std::lock_guard lock(mutex_);
    if (event.kind == Event::Kind::Text) {
      // The last matching fault wins: with needles "a" and then "ab", the text "cab" fails with
      // the second reason.
      for (auto& [needle, why] : text_faults_)
        if (event.text.find(needle) != std::string::npos) fault = why;
    } else if (event.kind == Event::Kind::Character) {
      for (auto& [c, why] : character_faults_) {
        std::string text;
        utf8::append(text, c);
        if (text == event.text) fault = why;
      }
    } else if (event.kind == Event::Kind::Press) {
      for (auto& [key, why] : key_faults_)
        if (key == event.key) fault = why;
    } else if (event.kind == Event::Kind::Code) {
      for (auto& [code, why] : code_faults_)
        if (code == event.code) fault = why;
    }
    if (fault && event.kind != Event::Kind::Text) return fault;  // a failed key never happened
    events_.push_back(event);
    sink = sink_;
  }
  // Runs on a copy with the mutex free, so a sink may read the journal, send further keys or
  // replace itself without a deadlock.
  if (sink) sink(event);
  return fault;
}

std::variant<std::unique_ptr<Connection>, std::string> MemoryKeyboard::open() {
  std::lock_guard lock(mutex_);
  if (refused_) return *refused_;
  ++opened_;
  return std::unique_ptr<Connection>(new MemoryConnection(*this));
}

bool MemoryKeyboard::available() {
  std::lock_guard lock(mutex_);
  return available_;
}

// Repeats count once: "éé€" lacks two characters, so it is promised with two spare codes but not
// with one.
bool MemoryKeyboard::promises(std::string_view utf8) {
  std::set<char32_t> missing;
  for (std::size_t at = 0; at < utf8.size();) {
    char32_t c = utf8::decode(utf8, at);
    if (c > 0x7F) missing.insert(c);
  }
  std::lock_guard lock(mutex_);
  return missing.size() <= spare_codes_;
}

bool MemoryKeyboard::on_layout(std::string_view utf8) {
  // Bytes suffice, as UTF-8 encodes other characters wholly in bytes above 0x7F. Without the cast,
  // a signed char would make 0xC3 negative and let it pass.
  return std::ranges::all_of(utf8, [](char c) { return static_cast<unsigned char>(c) <= 0x7F; });
}

std::vector<Event> MemoryKeyboard::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<std::string> MemoryKeyboard::journal() const {
  std::vector<std::string> lines;
  for (const auto& event : events()) lines.push_back(event.describe());
  return lines;
}

// Empties the journal alone; faults, settings and the count of opened connections stay.
void MemoryKeyboard::clear() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

void MemoryKeyboard::set_sink(std::function<void(const Event&)> sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
}

void MemoryKeyboard::set_available(bool on) {
  std::lock_guard lock(mutex_);
  available_ = on;
}
// Passing nullopt lets open() succeed again.
void MemoryKeyboard::refuse_open(std::optional<std::string> why) {
  std::lock_guard lock(mutex_);
  refused_ = std::move(why);
}
void MemoryKeyboard::set_fast_entry(bool available) {
  std::lock_guard lock(mutex_);
  fast_entry_ = available;
}
void MemoryKeyboard::set_spare_codes(std::size_t count) {
  std::lock_guard lock(mutex_);
  spare_codes_ = count;
}
void MemoryKeyboard::fail_text_containing(std::string needle, std::string why) {
  std::lock_guard lock(mutex_);
  text_faults_.emplace_back(std::move(needle), std::move(why));
}
void MemoryKeyboard::fail_character(char32_t c, std::string why) {
  std::lock_guard lock(mutex_);
  character_faults_.emplace_back(c, std::move(why));
}
void MemoryKeyboard::fail_key(Key key, std::string why) {
  std::lock_guard lock(mutex_);
  key_faults_.emplace_back(key, std::move(why));
}
void MemoryKeyboard::fail_code(int code, std::string why) {
  std::lock_guard lock(mutex_);
  code_faults_.emplace_back(code, std::move(why));
}
std::size_t MemoryKeyboard::connections_opened() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

}  // namespace key_events
