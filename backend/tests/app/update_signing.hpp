#pragma once
// A signing key of the test's own, in the texts an update manifest and the build's key setting use.
#include <openssl/evp.h>

#include <stdexcept>
#include <string>

#include "common/base64.hpp"

namespace test_support {

class UpdateKey {
 public:
  explicit UpdateKey(std::string key_id = "testkey1") : id_(std::move(key_id)) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &key_) != 1) throw std::runtime_error("keygen");
    EVP_PKEY_CTX_free(ctx);
  }
  ~UpdateKey() { EVP_PKEY_free(key_); }
  UpdateKey(const UpdateKey&) = delete;
  UpdateKey& operator=(const UpdateKey&) = delete;

  // The build setting's form: base64 of a comment line and a key line ("Ed", the 8-byte id, the 32-byte key).
  std::string public_text() const {
    unsigned char raw[32];
    size_t length = sizeof raw;
    EVP_PKEY_get_raw_public_key(key_, raw, &length);
    std::string line = vx::base64_encode("Ed" + id_ + std::string(reinterpret_cast<char*>(raw), length));
    return vx::base64_encode("untrusted comment: test update key\n" + line + "\n");
  }

  // The manifest's form: base64 of a comment line and a line of "Ed", the id and the signature of the bytes.
  std::string signature_text(const std::string& bytes) const {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    unsigned char sig[64];
    size_t length = sizeof sig;
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key_);
    EVP_DigestSign(ctx, sig, &length, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    EVP_MD_CTX_free(ctx);
    std::string line = vx::base64_encode("Ed" + id_ + std::string(reinterpret_cast<char*>(sig), length));
    return vx::base64_encode("untrusted comment: signature of the update\n" + line + "\ntrusted comment: x\n");
  }

 private:
  std::string id_;
  EVP_PKEY* key_ = nullptr;
};

}  // namespace test_support
