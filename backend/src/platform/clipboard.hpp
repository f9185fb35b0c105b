#pragma once
// The system clipboard: its contents as typed items, our own text put on it, the saved contents put back, and
// whether what we put there was handed to a program that asked for it. Two implementations: an X11 selection,
// served by this service's own X connection and thread (so the window shell plays no part), and a memory
// clipboard that tests script (other programs copying, a target reading the text). The clipboard is the
// CLIPBOARD selection; the PRIMARY selection (what a terminal pastes with Shift+Insert) is a second service of
// the same kind.
//
// A pasted text is put there for the program in front alone: until the paste lets go (or a few seconds passed),
// the requests of every other program wait. A clipboard tool that copies each new text and takes the clipboard
// (as clipboard histories do) would otherwise often take it first, and the program in front would ask that
// tool instead of us: the paste could then neither be seen as taken nor the person's contents be put back.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace clipboard {

// One item: its (type name, data) pairs in order. X11 has one item per owner; its types are the target names.
struct Item {
  std::vector<std::pair<std::string, std::string>> types;
  bool operator==(const Item&) const = default;
};
using Snapshot = std::vector<Item>;

// The types written beside a pasted text, each with an empty value: it is not to be kept or shown by clipboard
// history tools.
inline constexpr const char* kConcealedType = "org.nspasteboard.ConcealedType";
inline constexpr const char* kTransientType = "org.nspasteboard.TransientType";

// The answer of a snapshot that could not be taken whole: the program that owns the clipboard did not give all
// of its contents, so a paste must not take the clipboard (putting back less would lose the person's contents).
inline constexpr const char* kUnsavedSentence =
    "The program that holds the clipboard did not answer, so nothing was pasted and the clipboard was left as it "
    "was. The text is in History.";

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual bool available() = 0;
  // What could be read (a value that did not come is left out).
  virtual Snapshot snapshot() = 0;
  // The contents whole, or kUnsavedSentence when some of them did not come.
  virtual std::variant<Snapshot, std::string> whole_snapshot() { return snapshot(); }
  // Puts the text on the clipboard (with the two marker types when `transient`); answers the change count
  // that holds while the clipboard still holds exactly this, or the refusal.
  virtual std::variant<std::int64_t, std::string> set_text(const std::string& text, bool transient) = 0;
  // Changes whenever the contents are no longer the ones we last put there.
  virtual std::int64_t change_count() = 0;
  virtual std::optional<std::string> restore(const Snapshot& snapshot) = 0;
  // How many times the contents of that change were handed to the program in front that asked for them (on X,
  // the one whose window has the keyboard focus; any program where the focus names no window), also once another
  // program has taken the clipboard since.
  virtual std::size_t times_served(std::int64_t change) = 0;
  // The text the clipboard offers now, whoever holds it; nothing when it offers none (or did not answer).
  virtual std::optional<std::string> text() = 0;
  // Ends the wait of other programs' requests that a transient `set_text` began; they are answered now.
  virtual void let_others_read() {}
  // Waits (at most `limit`) while a program that read what we hold may still be taking the clipboard over: a
  // clipboard history reads each copy (the person's contents put back after a paste, too) and then takes the
  // clipboard, and a paste begun in between would be overtaken by that older copy.
  virtual void settle(std::chrono::milliseconds /*limit*/) {}
};

// The plain text of some contents: the value of their first UTF-8 text type.
std::optional<std::string> text_of(const Snapshot& contents);

// The clipboard and the primary selection in use: X11 unless a test installed others.
std::shared_ptr<Clipboard> clipboard();
void set_clipboard(std::shared_ptr<Clipboard> replacement);
std::shared_ptr<Clipboard> primary();
void set_primary(std::shared_ptr<Clipboard> replacement);
// "CLIPBOARD" or "PRIMARY".
std::shared_ptr<Clipboard> make_x11_clipboard(const char* selection = "CLIPBOARD");

class MemoryClipboard : public Clipboard {
 public:
  bool available() override;
  Snapshot snapshot() override;
  std::variant<std::int64_t, std::string> set_text(const std::string& text, bool transient) override;
  std::int64_t change_count() override;
  std::optional<std::string> restore(const Snapshot& snapshot) override;
  std::size_t times_served(std::int64_t change) override;
  std::optional<std::string> text() override;
  void let_others_read() override;

  // What other programs do.
  void copy_elsewhere(Snapshot contents);  // another program takes the clipboard
  // A program asks for the contents now; answers the text type's data, if any.
  std::optional<std::string> request();
  Snapshot contents() const;

  // What a test arranges.
  void set_available(bool on);
  void refuse_text(std::optional<std::string> why);
  void refuse_restore(std::optional<std::string> why);
  // Runs on the setting thread after every successful `set_text` (a target that reads the text at once).
  void on_set_text(std::function<void(MemoryClipboard&)> hook);
  std::size_t restores() const;
  // How many times a paste let the other programs read.
  std::size_t lets_go() const;

 private:
  mutable std::mutex mutex_;
  Snapshot contents_;
  std::int64_t change_ = 0;
  std::size_t served_ = 0;        // requests of our own contents, those put there at change served_for_
  std::int64_t served_for_ = 0;
  bool ours_ = false;
  bool available_ = true;
  std::optional<std::string> refuse_text_, refuse_restore_;
  std::function<void(MemoryClipboard&)> hook_;
  std::size_t restores_ = 0;
  std::size_t lets_go_ = 0;
};

}  // namespace clipboard
