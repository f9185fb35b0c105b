// Knobs that point a service elsewhere are taken only for this machine's loopback interface.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/service_address.hpp"

namespace {

// A URL passes only if its whole host is a loopback name or address and its scheme is http or
// https.
TEST(ServiceAddress, OnlyLoopbackHostsPass) {
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1:8080", true},
      {"https://localhost/prefix/path", true},
      {"http://[::1]:9000/v1", true},
      {"http://127.0.0.1", true},
      {"https://api.example.com", false},
      {"http://127.0.0.1.example.com/", false},
      {"http://localhost.example.com:80", false},
      {"http://user@127.0.0.1/", false},
      {"http://127.0.0.1@evil.example/", false},
      {"http://127.0.0.1:80x/", false},
      {"http://127.0.0.1:/", false},
      {"ftp://127.0.0.1/", false},
      {"127.0.0.1:8080", false},
      {"", false},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(service_address::is_loopback_url(url), want) << url;
}

TEST(ServiceAddress, ReadsTheEnvironment) {
  ::setenv("VOXMERE_TEST_KNOB_URL", "http://127.0.0.1:4321/base/", 1);
  // The closing slash is dropped, while the path before it stays.
  EXPECT_EQ(service_address::loopback_override("VOXMERE_TEST_KNOB_URL"), "http://127.0.0.1:4321/base");
  ::setenv("VOXMERE_TEST_KNOB_URL", "https://elsewhere.example", 1);
  EXPECT_EQ(service_address::loopback_override("VOXMERE_TEST_KNOB_URL"), std::nullopt);
  ::unsetenv("VOXMERE_TEST_KNOB_URL");
  EXPECT_EQ(service_address::loopback_override("VOXMERE_TEST_KNOB_URL"), std::nullopt);
}

}  // namespace
