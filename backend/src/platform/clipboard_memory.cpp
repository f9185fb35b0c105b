#include "platform/clipboard.hpp"
#include "platform/installed.hpp"

namespace clipboard {
namespace {
platform_installed::Installed<Clipboard>& installed() {
  static platform_installed::Installed<Clipboard> service([] { return make_x11_clipboard("CLIPBOARD"); });
  return service;
}
platform_installed::Installed<Clipboard>& installed_primary() {
  static platform_installed::Installed<Clipboard> service([] { return make_x11_clipboard("PRIMARY"); });
  return service;
}
}  // namespace

std::shared_ptr<Clipboard> clipboard() { return installed().get(); }
void set_clipboard(std::shared_ptr<Clipboard> replacement) { installed().set(std::move(replacement)); }
std::shared_ptr<Clipboard> primary() { return installed_primary().get(); }
void set_primary(std::shared_ptr<Clipboard> replacement) { installed_primary().set(std::move(replacement)); }

std::optional<std::string> text_of(const Snapshot& contents) {
  for (const auto& item : contents)
    for (const auto& [type, data] : item.types)
      if (type == "UTF8_STRING" || type == "text/plain;charset=utf-8") return data;
  return std::nullopt;
}

bool MemoryClipboard::available() {
  std::lock_guard lock(mutex_);
  return available_;
}

Snapshot MemoryClipboard::snapshot() {
  std::lock_guard lock(mutex_);
  return contents_;
}

std::variant<std::int64_t, std::string> MemoryClipboard::set_text(const std::string& text, bool transient) {
  std::function<void(MemoryClipboard&)> hook;
  std::int64_t change;
  {
    std::lock_guard lock(mutex_);
    if (refuse_text_) return *refuse_text_;
    Item item;
    item.types.emplace_back("text/plain;charset=utf-8", text);
    if (transient) {
      item.types.emplace_back(kConcealedType, "");
      item.types.emplace_back(kTransientType, "");
    }
    contents_ = {item};
    change = ++change_;
    served_ = 0;
    served_for_ = change;
    ours_ = true;
    hook = hook_;
  }
  if (hook) hook(*this);
  return change;
}

std::int64_t MemoryClipboard::change_count() {
  std::lock_guard lock(mutex_);
  return change_;
}

std::optional<std::string> MemoryClipboard::restore(const Snapshot& snapshot) {
  std::lock_guard lock(mutex_);
  if (refuse_restore_) return *refuse_restore_;
  contents_ = snapshot;
  served_for_ = ++change_;
  served_ = 0;
  ours_ = true;
  ++restores_;
  return std::nullopt;
}

std::size_t MemoryClipboard::times_served(std::int64_t change) {
  std::lock_guard lock(mutex_);
  return change == served_for_ ? served_ : 0;
}

void MemoryClipboard::copy_elsewhere(Snapshot contents) {
  std::lock_guard lock(mutex_);
  contents_ = std::move(contents);
  ++change_;
  ours_ = false;
}

std::optional<std::string> MemoryClipboard::request() {
  std::lock_guard lock(mutex_);
  for (const auto& item : contents_) {
    for (const auto& [type, data] : item.types) {
      if (type.rfind("text/plain", 0) == 0) {
        if (ours_) ++served_;
        return data;
      }
    }
  }
  return std::nullopt;
}

std::optional<std::string> MemoryClipboard::text() {
  std::lock_guard lock(mutex_);
  return text_of(contents_);
}

void MemoryClipboard::let_others_read() {
  std::lock_guard lock(mutex_);
  ++lets_go_;
}

std::size_t MemoryClipboard::lets_go() const {
  std::lock_guard lock(mutex_);
  return lets_go_;
}

Snapshot MemoryClipboard::contents() const {
  std::lock_guard lock(mutex_);
  return contents_;
}

void MemoryClipboard::set_available(bool on) {
  std::lock_guard lock(mutex_);
  available_ = on;
}
void MemoryClipboard::refuse_text(std::optional<std::string> why) {
  std::lock_guard lock(mutex_);
  refuse_text_ = std::move(why);
}
void MemoryClipboard::refuse_restore(std::optional<std::string> why) {
  std::lock_guard lock(mutex_);
  refuse_restore_ = std::move(why);
}
void MemoryClipboard::on_set_text(std::function<void(MemoryClipboard&)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}
std::size_t MemoryClipboard::restores() const {
  std::lock_guard lock(mutex_);
  return restores_;
}

}  // namespace clipboard
