#include "platform/keychain.hpp"

#include <mutex>

#include "common/secret.hpp"

namespace keychain {
namespace {
std::mutex client_mutex;
std::shared_ptr<Client> installed;
}  // namespace

std::shared_ptr<Client> client() {
  std::lock_guard lock(client_mutex);
  if (!installed) installed = make_secret_service_client();
  return installed;
}

void set_client(std::shared_ptr<Client> replacement) {
  std::lock_guard lock(client_mutex);
  installed = std::move(replacement);
}

const MemoryClient::Faults* MemoryClient::faults_of(const Key& key) const {
  auto it = faults_.find(key);
  return it == faults_.end() ? nullptr : &it->second;
}

std::optional<std::string> MemoryClient::make_entry(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  if (auto f = faults_of({service, account}); f && f->entry) return *f->entry;
  return std::nullopt;
}

ReadResult MemoryClient::read(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  if (auto f = faults_of({service, account}); f && f->read) return {std::nullopt, Failure{false, *f->read}};
  auto it = items_.find({service, account});
  if (it == items_.end()) return {std::nullopt, Failure{true, "no such item"}};
  return {it->second, std::nullopt};
}

std::optional<Failure> MemoryClient::set(const std::string& service, const std::string& account,
                                         const std::string& value) {
  std::lock_guard lock(mutex_);
  if (auto f = faults_of({service, account}); f && f->set) return Failure{false, *f->set};
  auto& slot = items_[{service, account}];
  vx::wipe(slot);
  slot = value;
  return std::nullopt;
}

std::optional<Failure> MemoryClient::remove(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  if (auto f = faults_of({service, account}); f && f->remove) return Failure{false, *f->remove};
  auto it = items_.find({service, account});
  if (it == items_.end()) return Failure{true, "no such item"};
  vx::wipe(it->second);
  items_.erase(it);
  return std::nullopt;
}

void MemoryClient::put(const std::string& service, const std::string& account, const std::string& value) {
  std::lock_guard lock(mutex_);
  items_[{service, account}] = value;
}

std::optional<std::string> MemoryClient::peek(const std::string& service, const std::string& account) const {
  std::lock_guard lock(mutex_);
  auto it = items_.find({service, account});
  if (it == items_.end()) return std::nullopt;
  return it->second;
}

void MemoryClient::set_faults(const std::string& service, const std::string& account, Faults faults) {
  std::lock_guard lock(mutex_);
  faults_[{service, account}] = std::move(faults);
}

}  // namespace keychain
