/*
 * Gives access to the desktop in use and implements the one kept in memory. desktop() and
 * set_desktop() go through one shared service that is given make_atspi_desktop as its maker. In
 * MemoryDesktop a pid's key in focused_ means that the application exists, and the value, which
 * may be null, is its focused element.
 */
#include "platform/accessibility.hpp"
#include "platform/installed.hpp"

namespace accessibility {
namespace {
platform_installed::Installed<Desktop>& installed() {
  static platform_installed::Installed<Desktop> service(make_atspi_desktop);
  return service;
}
}  // namespace

std::shared_ptr<Desktop> desktop() { return installed().get(); }
void set_desktop(std::shared_ptr<Desktop> replacement) { installed().set(std::move(replacement)); }

bool MemoryDesktop::available() {
  std::lock_guard lock(mutex_);
  return available_;
}

bool MemoryDesktop::has_application(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  return available_ && focused_.count(pid);
}

std::variant<std::shared_ptr<Element>, std::string> MemoryDesktop::focused_element(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  if (!available_) return std::string("api disabled");
  auto it = focused_.find(pid);
  if (it == focused_.end()) return std::string("invalid element");
  if (!it->second) return std::string("no value");
  return it->second;
}

// Records the request even for an unknown pid. The prepared element stays stored, so a later
// request focuses it again.
void MemoryDesktop::request_tree(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  requests_.push_back(pid);
  if (auto it = after_request_.find(pid); it != after_request_.end()) focused_[pid] = it->second;
}

void MemoryDesktop::set_available(bool on) {
  std::lock_guard lock(mutex_);
  available_ = on;
}
void MemoryDesktop::add_application(std::int32_t pid) {
  std::lock_guard lock(mutex_);
  // Keeps an element that is already focused; adding an application twice changes nothing.
  focused_.try_emplace(pid, nullptr);
}
void MemoryDesktop::focus(std::int32_t pid, std::shared_ptr<Element> element) {
  std::lock_guard lock(mutex_);
  focused_[pid] = std::move(element);
}
void MemoryDesktop::focus_after_request(std::int32_t pid, std::shared_ptr<Element> element) {
  std::lock_guard lock(mutex_);
  after_request_[pid] = std::move(element);
}
std::vector<std::int32_t> MemoryDesktop::tree_requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

}  // namespace accessibility
