#pragma once
// The credential client beneath the keychain store: items addressed by service and account, each holding one
// text value. Reads and deletes tell a missing item apart from other failures; every failure has a text.
// Two implementations: the Secret Service of the desktop session (libsecret), which the application uses, and
// an in-memory one that tests drive, with faults that can be injected per item. The application never falls
// back to the in-memory store: without a Secret Service every call fails and the keychain reads as unavailable.
#include <map>
#include <mutex>
#include <memory>
#include <optional>
#include <string>

namespace keychain {

struct Failure {
  bool missing = false;  // no such item
  std::string text;
  bool unreachable = false;  // no keyring answers at all (none running on the session bus, or no bus)
};

struct ReadResult {
  std::optional<std::string> value;  // set when the item holds a value
  std::optional<Failure> failure;    // set otherwise
};

class Client {
 public:
  virtual ~Client() = default;
  // Making an entry handle may fail (the text says why); nothing else is done here.
  virtual std::optional<std::string> make_entry(const std::string& service, const std::string& account) = 0;
  virtual ReadResult read(const std::string& service, const std::string& account) = 0;
  virtual std::optional<Failure> set(const std::string& service, const std::string& account,
                                     const std::string& value) = 0;
  virtual std::optional<Failure> remove(const std::string& service, const std::string& account) = 0;
};

// The client in use: the Secret Service one unless a test installed another.
std::shared_ptr<Client> client();
void set_client(std::shared_ptr<Client> replacement);

std::shared_ptr<Client> make_secret_service_client();

// Items in memory; faults make chosen items behave like ones the running build may not touch.
class MemoryClient : public Client {
 public:
  struct Faults {
    std::optional<std::string> entry;   // making the handle fails with this text
    std::optional<std::string> read;    // reading fails with this text
    std::optional<std::string> set;     // setting fails with this text
    std::optional<std::string> remove;  // deleting fails with this text
  };
  std::optional<std::string> make_entry(const std::string& service, const std::string& account) override;
  ReadResult read(const std::string& service, const std::string& account) override;
  std::optional<Failure> set(const std::string& service, const std::string& account,
                             const std::string& value) override;
  std::optional<Failure> remove(const std::string& service, const std::string& account) override;

  void put(const std::string& service, const std::string& account, const std::string& value);
  std::optional<std::string> peek(const std::string& service, const std::string& account) const;
  void set_faults(const std::string& service, const std::string& account, Faults faults);

 private:
  using Key = std::pair<std::string, std::string>;
  mutable std::mutex mutex_;
  std::map<Key, std::string> items_;
  std::map<Key, Faults> faults_;
  const Faults* faults_of(const Key& key) const;
};

}  // namespace keychain
