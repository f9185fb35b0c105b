#pragma once
// Memory that holds secrets (keys, passphrases, key statements) is overwritten before it is released.
#include <openssl/crypto.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vx {

inline void wipe(void* data, std::size_t size) {
  if (data && size) OPENSSL_cleanse(data, size);
}
inline void wipe(std::string& text) {
  wipe(text.data(), text.size());
  text.clear();
}
inline void wipe(std::vector<std::uint8_t>& bytes) {
  wipe(bytes.data(), bytes.size());
  bytes.clear();
}

// A byte buffer that is overwritten with zeros when it is destroyed.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size) : bytes_(size, 0) {}
  SecretBytes(const std::uint8_t* data, std::size_t size) : bytes_(data, data + size) {}
  SecretBytes(const SecretBytes&) = default;
  SecretBytes& operator=(const SecretBytes& other) {
    if (this != &other) {
      wipe(bytes_);
      bytes_ = other.bytes_;
    }
    return *this;
  }
  SecretBytes(SecretBytes&& other) noexcept : bytes_(std::move(other.bytes_)) { other.bytes_.clear(); }
  SecretBytes& operator=(SecretBytes&& other) noexcept {
    if (this != &other) {
      wipe(bytes_);
      bytes_ = std::move(other.bytes_);
      other.bytes_.clear();
    }
    return *this;
  }
  ~SecretBytes() { wipe(bytes_); }

  std::uint8_t* data() { return bytes_.data(); }
  const std::uint8_t* data() const { return bytes_.data(); }
  std::size_t size() const { return bytes_.size(); }
  bool empty() const { return bytes_.empty(); }
  std::uint8_t& operator[](std::size_t i) { return bytes_[i]; }
  std::uint8_t operator[](std::size_t i) const { return bytes_[i]; }
  void append(const std::uint8_t* data, std::size_t size) {
    // Growing may move the bytes; copy into a fresh buffer so no unwiped copy is left behind.
    std::vector<std::uint8_t> grown;
    grown.reserve(bytes_.size() + size);
    grown.insert(grown.end(), bytes_.begin(), bytes_.end());
    grown.insert(grown.end(), data, data + size);
    wipe(bytes_);
    bytes_ = std::move(grown);
  }
  bool operator==(const SecretBytes& other) const {
    return bytes_.size() == other.bytes_.size() && CRYPTO_memcmp(bytes_.data(), other.bytes_.data(), bytes_.size()) == 0;
  }

 private:
  std::vector<std::uint8_t> bytes_;
};

}  // namespace vx
