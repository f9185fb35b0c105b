#pragma once
// The focused element of another application and its text, through the desktop's accessibility bus: role,
// whether its value can be changed, caret and selection, text by range, length and its "class" attribute.
// Offsets and lengths are UTF-16 code units (the bus counts characters; the implementation converts).
// Failures carry the short error names of the delivery code ("failure", "no value", "attribute unsupported",
// "api disabled" …). Two implementations: AT-SPI where the desktop offers it ("api disabled" for everything
// otherwise) and a memory desktop whose elements are a test's fake editors.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace accessibility {

struct Range {
  std::size_t location = 0, length = 0;
  bool operator==(const Range&) const = default;
};

// An error name, or nothing on success.
using Outcome = std::optional<std::string>;

class Element {
 public:
  virtual ~Element() = default;
  virtual std::optional<std::string> role() = 0;     // "AXTextField", "AXTextArea", "AXWebArea" …
  virtual std::optional<std::string> subrole() = 0;
  // Whether its value can be set: the name of the error when that cannot be asked.
  virtual std::variant<bool, std::string> value_settable() = 0;
  virtual std::optional<Range> selection() = 0;
  virtual Outcome set_selection(Range range) = 0;
  virtual Outcome replace_selection(const std::string& text) = 0;
  virtual std::optional<std::int64_t> char_count() = 0;
  // The text of a range; nothing when the element does not answer ranges (or not this one).
  virtual std::optional<std::string> text_for_range(Range range) = 0;
  virtual std::optional<std::string> value() = 0;
  // The words of its "class" attribute; nothing when it has none.
  virtual std::optional<std::vector<std::string>> dom_classes() = 0;
};

class Desktop {
 public:
  virtual ~Desktop() = default;
  virtual bool available() = 0;
  // The application's element exists (it is on the bus).
  virtual bool has_application(std::int32_t pid) = 0;
  // The focused element of the application, or the error name.
  virtual std::variant<std::shared_ptr<Element>, std::string> focused_element(std::int32_t pid) = 0;
  // Asks a lazily built tree (Chromium, Electron) to build itself.
  virtual void request_tree(std::int32_t pid) = 0;
};

// The desktop in use: AT-SPI unless a test installed another.
std::shared_ptr<Desktop> desktop();
void set_desktop(std::shared_ptr<Desktop> replacement);
std::shared_ptr<Desktop> make_atspi_desktop();

// Applications and their focused elements in memory.
class MemoryDesktop : public Desktop {
 public:
  bool available() override;
  bool has_application(std::int32_t pid) override;
  std::variant<std::shared_ptr<Element>, std::string> focused_element(std::int32_t pid) override;
  void request_tree(std::int32_t pid) override;

  void set_available(bool on);
  void add_application(std::int32_t pid);
  // Null focuses nothing (the read gives "no value").
  void focus(std::int32_t pid, std::shared_ptr<Element> element);
  // The element that a tree request makes appear.
  void focus_after_request(std::int32_t pid, std::shared_ptr<Element> element);
  std::vector<std::int32_t> tree_requests() const;

 private:
  mutable std::mutex mutex_;
  bool available_ = true;
  std::map<std::int32_t, std::shared_ptr<Element>> focused_;
  std::map<std::int32_t, std::shared_ptr<Element>> after_request_;
  std::vector<std::int32_t> requests_;
};

}  // namespace accessibility
