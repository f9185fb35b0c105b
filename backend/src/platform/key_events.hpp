#pragma once
// Synthetic key events for whatever window has the keyboard focus. A caller opens one connection per job (on
// the main thread), sends its keys and drops it. Two implementations: XTest on the X display (the
// application), and a memory keyboard that records every event in order and hands it to a test's sink, which
// may play an editor.
//
// Text goes out as key-down events that carry characters (the "fast entry"); the closing key-up of virtual
// key code 0 ends such a run. On X11 each character becomes a press and release of its own key: a character
// the keymap lacks is typed through a spare key code mapped for it, which keeps that mapping after the job (the
// receiving program may read its keys later) until the keyboard goes, and the closing key-up is a no-op. The
// Command key of a paste shortcut is Control here. A key's level is the one chosen for it: the person's locks and
// latches (Caps Lock, Shift Lock, Num Lock, a latched Shift or Level 5) are off while a connection types and
// theirs again when it closes; a change the person makes by a key meanwhile stays theirs, and the text typed
// across it is answered as a failure.
//
// A spare code given a new character can still be read by the old one (a program reads its keys late, or keeps
// a stale copy of the key map), so the layer promises a text only while its characters fit the codes that need
// no remapping; a character typed through a remapped code is typed all the same and answered as a failure.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace key_events {

enum class Key { Shift, Command, Return, Tab, Backspace, Left, Right, Insert };
const char* key_name(Key key);

// Failure texts are the layer's own; nothing means success.
using Outcome = std::optional<std::string>;

// The result of the fast entry: `available` false when this layer cannot carry text in key events at all
// (the caller then clicks character keys one by one).
struct TextEntry {
  bool available = true;
  Outcome failure;
};

class Connection {
 public:
  virtual ~Connection() = default;
  virtual Outcome press(Key key) = 0;
  virtual Outcome release(Key key) = 0;
  Outcome click(Key key);
  virtual TextEntry text(std::string_view utf8) = 0;
  // A click of the key that carries one character.
  virtual Outcome character(char32_t c) = 0;
  // The key-up of virtual key code 0 that closes a run of text.
  virtual Outcome close_text() = 0;
  // A click of the key in the position of `code` (9: the V key) in the platform's own numbering.
  virtual Outcome click_code(int code) = 0;
};

class Keyboard {
 public:
  virtual ~Keyboard() = default;
  // A new connection, or the reason none can be opened.
  virtual std::variant<std::unique_ptr<Connection>, std::string> open() = 0;
  // Whether synthetic key events can reach other programs at all.
  virtual bool available() = 0;
  // Whether every character of the text can be typed as given now: false when it holds more distinct characters
  // outside the key map than there are codes that can take them without remapping one.
  virtual bool promises(std::string_view utf8) = 0;
  // Whether every character of the text is on a key of the layouts, so that no key code is given a character.
  virtual bool on_layout(std::string_view utf8) = 0;
  // Gives back what a paste's V key borrowed of the person's layouts, once the paste is over.
  virtual void give_back_lent_keys() {}
};

inline constexpr const char* kRemappedSentence =
    "Some characters may have come out wrong: the text has more different characters than the keyboard has spare "
    "keys. The text is in History.";

inline constexpr const char* kKeyboardChangedSentence =
    "The keyboard's layout or locks were changed while the text was typed, so some characters may have come out "
    "wrong. The text is in History.";

// The keyboard in use: XTest unless a test installed another.
std::shared_ptr<Keyboard> keyboard();
void set_keyboard(std::shared_ptr<Keyboard> replacement);
std::shared_ptr<Keyboard> make_x11_keyboard();

// One recorded event of the memory keyboard.
struct Event {
  enum class Kind { Press, Release, Text, Character, CloseText, Code } kind;
  Key key = Key::Shift;  // Press, Release
  std::string text;      // Text, Character (UTF-8)
  int code = 0;          // Code
  // "Shift down", "Return up", "text 'ab'", "char 'x'", "keyup 0", "code 9".
  std::string describe() const;
};

// A keyboard in memory. Every event is appended to the journal and handed to the sink (which runs on the
// sending thread, inside the job). Faults make chosen operations fail.
class MemoryKeyboard : public Keyboard {
 public:
  std::variant<std::unique_ptr<Connection>, std::string> open() override;
  bool available() override;
  // Every character outside ASCII counts as missing from the key map.
  bool promises(std::string_view utf8) override;
  // Only ASCII is on its layout.
  bool on_layout(std::string_view utf8) override;

  std::vector<Event> events() const;
  std::vector<std::string> journal() const;  // the events described
  void clear();
  void set_sink(std::function<void(const Event&)> sink);

  // What a test arranges.
  void set_available(bool on);
  void refuse_open(std::optional<std::string> why);
  void set_fast_entry(bool available);
  // How many distinct characters outside ASCII a text may hold to be promised (without a limit unless set).
  void set_spare_codes(std::size_t count);
  // The text entry of any text that contains `needle` fails with `why` (the keys are still recorded).
  void fail_text_containing(std::string needle, std::string why);
  void fail_character(char32_t c, std::string why);
  void fail_key(Key key, std::string why);  // its presses fail
  void fail_code(int code, std::string why);
  std::size_t connections_opened() const;

 private:
  friend class MemoryConnection;
  Outcome record(Event event);
  mutable std::mutex mutex_;
  std::vector<Event> events_;
  std::function<void(const Event&)> sink_;
  bool available_ = true;
  bool fast_entry_ = true;
  std::size_t spare_codes_ = SIZE_MAX;
  std::optional<std::string> refused_;
  std::vector<std::pair<std::string, std::string>> text_faults_;
  std::vector<std::pair<char32_t, std::string>> character_faults_;
  std::vector<std::pair<Key, std::string>> key_faults_;
  std::vector<std::pair<int, std::string>> code_faults_;
  std::size_t opened_ = 0;
};

}  // namespace key_events
