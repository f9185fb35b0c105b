// The built-in configuration and the embedded asset table.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "app/app_context.hpp"
#include "app/assets.hpp"

namespace {

// Gives a source expression for a content security policy. The 32 digest bytes become 44 base64
// characters and a closing zero, which fits the 64-byte buffer; the returned length leaves the
// zero out.
std::string csp_hash(const vx::Bytes& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(bytes.data(), bytes.size(), digest);
  unsigned char b64[64];
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(b64), size_t(n)) + "'";
}

TEST(AppContext, BuildsTheConstantRecord) {
  auto context = app_context::build();
  EXPECT_EQ(context.package_version.major, 1);
  EXPECT_EQ(context.package_version.patch, 4);
  EXPECT_EQ(context.main_window.width, 1000);
  EXPECT_EQ(context.main_window.min_height, 560);
  // Pins the length of the whole policy, so an edit that changes its length has to change this
  // number too.
  EXPECT_EQ(std::string(app_context::kContentSecurityPolicy).size(), 315u);
  EXPECT_EQ(context.hash_exempt_directives, std::vector<std::string>{"style-src"});
  EXPECT_THROW(app_context::parse_semver("1.0"), std::runtime_error);
}

TEST(AppContext, PolicyHeaderAddsHashesToScriptsOnlyAndTheChannelToConnect) {
  std::string header = app_context::policy_header({"'sha256-A'", "'sha256-B'"}, "http://127.0.0.1:9");
  EXPECT_NE(header.find("script-src 'self' 'sha256-A' 'sha256-B';"), std::string::npos);
  // Browsers ignore 'unsafe-inline' in a directive that also carries a hash, so style-src has to
  // stay without one.
  EXPECT_NE(header.find("style-src 'self' 'unsafe-inline';"), std::string::npos);
  EXPECT_NE(header.find("connect-src ipc: http://ipc.localhost http://127.0.0.1:9;"), std::string::npos);
  EXPECT_EQ(app_context::policy_header({}), app_context::kContentSecurityPolicy);
}

TEST(Assets, EveryEntryDecompressesAndTheHashesAreOfTheServedBytes) {
  ASSERT_GT(assets::kEntryCount, 0u);
  for (const auto& path : assets::paths()) EXPECT_TRUE(assets::lookup(path)) << path;
  auto page = assets::lookup("/index.html");
  ASSERT_TRUE(page);
  std::vector<std::string> expected;
  expected.push_back(csp_hash(*assets::lookup("/theme-init.js")));
  // The bundle path may be empty, and then only the theme script is expected. The order counts,
  // since the lists are compared as vectors.
  if (std::string(assets::kBundlePath).size() > 0) expected.push_back(csp_hash(*assets::lookup(assets::kBundlePath)));
  EXPECT_EQ(assets::script_hashes(), expected);
  EXPECT_TRUE(assets::inline_script_hashes("/index.html").empty());
  EXPECT_FALSE(assets::lookup("/no-such-file.js"));
  // The leading slash is part of the key.
  EXPECT_FALSE(assets::lookup("index.html"));
}

}  // namespace
