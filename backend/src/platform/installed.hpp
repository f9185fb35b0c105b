#pragma once
// The one implementation of a platform service in use: made by its factory on first use unless a test
// installed another first.
#include <functional>
#include <memory>
#include <mutex>

namespace platform_installed {

template <typename Service>
class Installed {
 public:
  explicit Installed(std::function<std::shared_ptr<Service>()> make) : make_(std::move(make)) {}
  std::shared_ptr<Service> get() {
    std::lock_guard lock(mutex_);
    if (!service_) service_ = make_();
    return service_;
  }
  void set(std::shared_ptr<Service> replacement) {
    std::lock_guard lock(mutex_);
    service_ = std::move(replacement);
  }

 private:
  std::mutex mutex_;
  std::function<std::shared_ptr<Service>()> make_;
  std::shared_ptr<Service> service_;
};

}  // namespace platform_installed
