// The bridge shell of the real executable: its first line, the token, the asset server with its policy, the
// command channel's failure answers, the event stream and the exit path.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "common/json.hpp"
#include "support/bridge_process.hpp"
#include "support/temp_dir.hpp"

namespace {

TEST(Bridge, PrintsItsAddressWithAFreshTokenEachRun) {
  test_support::TempDir dir;
  std::set<std::string> tokens;
  for (int i = 0; i < 2; ++i) {
    test_support::BridgeProcess bridge(dir.path());
    EXPECT_GE(bridge.token().size(), 32u);  // 128 bits as hex
    tokens.insert(bridge.token());
  }
  EXPECT_EQ(tokens.size(), 2u);
}

TEST(Bridge, CallsWithoutTheTokenRunNothing) {
  test_support::TempDir dir;
  test_support::BridgeProcess bridge(dir.path());
  auto client = bridge.client();
  for (const httplib::Headers& headers :
       {httplib::Headers{}, httplib::Headers{{"Authorization", "Bearer wrong"}},
        httplib::Headers{{"Authorization", "Bearer " + bridge.token() + "x"}}}) {
    auto result = client.Post("/invoke/greet", headers, R"({"name":"x"})", "application/json");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 401);
    EXPECT_EQ(client.Get("/events", headers)->status, 401);
  }
}

TEST(Bridge, AnswersCommandsAndTheirFailures) {
  test_support::TempDir dir;
  test_support::BridgeProcess bridge(dir.path());
  struct Case {
    const char* name;
    const char* body;
    int status;
    const char* answer;
  };
  const Case cases[] = {
      {"get_platform", "", 200, R"("macos")"},
      {"get_platform", "{}", 200, R"("macos")"},
      {"get_platform", "{not json", 400, R"({"error":"The arguments of get_platform are not valid JSON."})"},
      {"Get_platform", "{}", 400, R"({"error":"Command Get_platform not found"})"},
      {"greet", "{}", 400,
       R"({"error":"invalid args `name` for command `greet`: command greet missing required key name"})"},
      {"audio_storage", R"({"olderThanDays":2})", 400,
       R"({"error":"audio_storage is not available in this build yet."})"},
  };
  for (const auto& c : cases) {
    auto reply = bridge.invoke(c.name, c.body);
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_EQ(reply.body, c.answer) << c.name;
  }
}

TEST(Bridge, ServesThePagesUnderThePolicy) {
  test_support::TempDir dir;
  test_support::BridgeProcess bridge(dir.path());
  auto client = bridge.client();
  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<div id=\"root\">"), std::string::npos);
  std::string policy = page->get_header_value("Content-Security-Policy");
  EXPECT_NE(policy.find("script-src 'self' 'sha256-"), std::string::npos);
  EXPECT_NE(policy.find("http://127.0.0.1:" + std::to_string(bridge.port())), std::string::npos);
  EXPECT_EQ(client.Get("/theme-init.js")->get_header_value("Content-Type").rfind("text/javascript", 0), 0u);
  EXPECT_EQ(client.Get("/nothing-here.png")->status, 404);
}

TEST(Bridge, SigtermEndsThroughTheExitPath) {
  test_support::TempDir dir;
  std::filesystem::create_directories(dir.path());
  for (const char* pid_file : {"brain.pid", "assistant-brain.pid"}) std::ofstream(dir / pid_file) << "999999\n";
  test_support::BridgeProcess bridge(dir.path());
  EXPECT_EQ(bridge.invoke("get_platform").status, 200);
  EXPECT_EQ(bridge.terminate(), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "brain.pid"));
  EXPECT_FALSE(std::filesystem::exists(dir / "assistant-brain.pid"));
}

TEST(Bridge, TheDebugLogIsReadableByThePersonAlone) {
  test_support::TempDir dir;
  std::ofstream(dir / "debug.log") << "an old log\n";
  std::filesystem::permissions(dir / "debug.log", std::filesystem::perms(0644));
  test_support::BridgeProcess bridge(dir.path());
  EXPECT_EQ(bridge.invoke("get_platform").status, 200);
  auto perms = std::filesystem::status(dir / "debug.log").permissions();
  EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
  EXPECT_EQ(bridge.terminate(), 0);
}

}  // namespace
