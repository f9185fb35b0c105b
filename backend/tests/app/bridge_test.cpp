// The bridge shell of the real executable: its first line, the token, the asset server with its policy, the
// command channel's failure answers, the event stream and the exit path.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <poll.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <sstream>
#include <thread>

#include "app/assets.hpp"
#include "common/files.hpp"
#include "common/json.hpp"
#include "support/bridge_process.hpp"
#include "support/bridge_watch.hpp"
#include "support/raw_socket.hpp"
#include "support/shell_command.hpp"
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
      // A key given twice is refused before the command runs, nested or not, in the form of every argument
      // that cannot be read, naming the argument it sits under.
      {"greet", R"({"name":"a","name":"b"})", 400,
       R"({"error":"invalid args `name` for command `greet`: duplicate field `name`"})"},
      {"greet", R"({"name":"a","more":{"x":1,"x":1}})", 400,
       R"({"error":"invalid args `more` for command `greet`: duplicate field `x`"})"},
      {"Get_platform", "{}", 400, R"({"error":"Command Get_platform not found"})"},
      {"Get_platform", R"({"a":1,"a":1})", 400, R"({"error":"Command Get_platform not found"})"},
      {"greet", "{}", 400,
       R"({"error":"invalid args `name` for command `greet`: command greet missing required key name"})"},
      {"log_csp_violation", R"({"directive":"img-src","blocked":"x","source":"y"})", 200, "null"},
  };
  for (const auto& c : cases) {
    auto reply = bridge.invoke(c.name, c.body);
    EXPECT_EQ(reply.status, c.status) << c.name;
    EXPECT_EQ(reply.body, c.answer) << c.name;
  }
}

TEST(Bridge, EveryDecodingFailureHasTheOneFormAndQuotesAValueInPart) {
  test_support::TempDir dir;
  test_support::BridgeProcess bridge(dir.path());
  const std::string huge(1 << 20, '7');
  // Two bytes a character: the quote keeps 200 characters and never splits one.
  std::string accents, first_accents;
  for (int i = 0; i < 300; ++i) accents += "\u00e9";
  for (int i = 0; i < 200; ++i) first_accents += "\u00e9";
  auto not_an_id = [](const std::string& quoted) {
    return "invalid args `id` for command `task_get`: invalid type: string \"" + quoted + "\"…, expected i64";
  };
  struct Case {
    const char* name;
    std::string body;
    std::string answer;
  } const cases[] = {
      {"goal_create", R"({"input":{"name":"A","name":"B"},"today":"2024-05-06","tzOffsetMinutes":0})",
       "invalid args `input` for command `goal_create`: duplicate field `name`"},
      {"goal_update", R"({"id":1,"patch":{"name":"A","name":"B"},"today":"2024-05-06"})",
       "invalid args `patch` for command `goal_update`: duplicate field `name`"},
      {"profile_set", R"({"patch":{"name":"A","name":"B"}})",
       "invalid args `patch` for command `profile_set`: duplicate field `name`"},
      {"map_layout_save", R"({"goalId":1,"layout":{"offsets":{"root":[0,0],"root":[1,1]}}})",
       "invalid args `layout` for command `map_layout_save`: duplicate field `root`"},
      // An earlier argument that fails is named first, as for any other fault.
      {"goal_update", R"({"patch":{"name":"A","name":"B"},"today":"2024-05-06"})",
       "invalid args `id` for command `goal_update`: command goal_update missing required key id"},
      {"task_get", R"({"id":")" + huge + R"("})", not_an_id(huge.substr(0, 200))},
      {"task_get", R"({"id":")" + accents + R"("})", not_an_id(first_accents)},
      {"goal_create", R"({"input":{")" + huge + R"(":1,")" + huge + R"(":2},"today":"2024-05-06","tzOffsetMinutes":0})",
       "invalid args `input` for command `goal_create`: duplicate field `" + huge.substr(0, 200) + "…`"},
  };
  for (const auto& c : cases) {
    auto reply = bridge.invoke(c.name, c.body);
    EXPECT_EQ(reply.status, 400) << c.name;
    const std::string answer = vx::json::parse(reply.body).value("error", "");
    EXPECT_EQ(answer, c.answer) << c.name << ": " << answer.substr(0, 300);
  }
}

// A body nested 200,000 deep once ended the process with a stack overflow while its value was copied. It is
// refused as arguments that are not JSON, and the app goes on answering and stops cleanly.
TEST(Bridge, ADeeplyNestedBodyIsRefusedAndTheAppGoesOn) {
  test_support::TempDir dir;
  test_support::BridgeProcess bridge(dir.path());
  std::string deep;
  for (int i = 0; i < 100000; ++i) deep += R"([{"k":)";
  deep += "1";
  for (int i = 0; i < 100000; ++i) deep += "}]";
  struct Case {
    const char* name;
    std::string body;
  } const cases[] = {
      {"task_create", R"({"input":{"title":"x","notes":)" + deep + R"(},"tzOffsetMinutes":0})"},
      {"assistant_chat_start", R"({"chatId":"c","messages":)" + deep + "}"},
      {"proposal_apply", R"({"messageId":1,"edits":)" + deep + "}"},
      {"proposal_edit", R"({"messageId":1,"edits":)" + deep + "}"},
      {"profile_set", R"({"patch":)" + deep + "}"},
  };
  for (const auto& c : cases) {
    auto reply = bridge.invoke(c.name, c.body);
    EXPECT_EQ(reply.status, 400) << c.name;
    EXPECT_EQ(reply.body, R"({"error":"The arguments of )" + std::string(c.name) + R"( are not valid JSON."})");
    EXPECT_EQ(bridge.invoke("get_platform").body, R"("macos")") << c.name;
  }
  EXPECT_EQ(bridge.terminate(), 0);
}

using test_support::open_socket;
using test_support::receive;
using test_support::open_files;

// A call made while the bridge is loaded answers long before the thirty seconds a caller waits; the machine may be
// busy, so the limit is generous, yet far below what a call once waited behind the load.
constexpr auto kAnsweredSoon = std::chrono::seconds(10);

bool answers_soon(const test_support::BridgeProcess& bridge) {
  auto call = std::async(std::launch::async, [&] { return bridge.invoke("get_platform"); });
  return call.wait_for(kAnsweredSoon) == std::future_status::ready && call.get().body == R"("macos")";
}

// Each open event stream once held one of the bridge's 48 workers, so that 48 open pages stopped every command,
// and a closed stream was noticed only at its next ping, 15 seconds on. Streams now never hold a worker, and one
// that its reader closes is let go at once.
TEST(Bridge, OpenEventStreamsNeverHoldTheCommandChannel) {
  test_support::TempDir dir;
  test_support::BridgeProcess bridge(dir.path());
  ASSERT_EQ(bridge.invoke("get_platform").status, 200);
  const size_t files_before = open_files(bridge.pid());
  const std::string request = "GET /events?token=" + bridge.token() + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::vector<int> streams;
  for (int i = 0; i < 200; ++i) streams.push_back(open_socket(bridge.port(), request));
  for (int fd : streams) {
    ASSERT_GE(fd, 0);
    const std::string head = receive(fd, [](const std::string& got) { return got.find(": connected") != std::string::npos; });
    ASSERT_NE(head.find(": connected"), std::string::npos) << head;
  }
  EXPECT_TRUE(answers_soon(bridge));

  // An event still reaches every open stream.
  ASSERT_EQ(bridge.invoke("open_scratchpad").status, 200);
  auto navigated = [](const std::string& got) { return got.find("event: navigate\n") != std::string::npos; };
  for (int fd : {streams.front(), streams.back()}) EXPECT_TRUE(navigated(receive(fd, navigated)));

  for (int fd : streams) close(fd);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  while (open_files(bridge.pid()) > files_before + 10 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_LE(open_files(bridge.pid()), files_before + 10);
  EXPECT_EQ(bridge.terminate(), 0);
}

// Connections that send nothing, or a head that never ends, need no token; each once held a worker for its read
// time-out, so that a few hundred of them delayed every call by tens of seconds. They now wait beside the workers
// and are dropped after a short time-out, while calls, kept-alive connections included, are answered at once.
TEST(Bridge, IdleAndHalfSentConnectionsNeverStarveCalls) {
  test_support::TempDir dir;
  test_support::BridgeProcess bridge(dir.path());
  std::vector<int> idle;
  for (int i = 0; i < 500; ++i) idle.push_back(open_socket(bridge.port()));
  for (int i = 0; i < 100; ++i)
    idle.push_back(open_socket(bridge.port(), "POST /invoke/get_platform HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-"));
  for (int fd : idle) ASSERT_GE(fd, 0);
  EXPECT_TRUE(answers_soon(bridge));

  auto client = bridge.client();  // one connection, kept alive from call to call
  for (int i = 0; i < 3; ++i) {
    auto result = client.Post("/invoke/get_platform", {{"Authorization", "Bearer " + bridge.token()}}, "{}",
                              "application/json");
    ASSERT_TRUE(result) << i;
    EXPECT_EQ(result->body, R"("macos")");
  }

  // The bridge lets them go: each of them reads its end.
  for (int fd : {idle.front(), idle.back()}) {
    receive(fd, [](const std::string&) { return false; }, std::chrono::seconds(30));
    char byte;
    EXPECT_EQ(recv(fd, &byte, 1, MSG_DONTWAIT), 0);
  }
  for (int fd : idle) close(fd);
  EXPECT_EQ(bridge.terminate(), 0);
}

// A call whose body comes a byte at a time, or stops short of its length, once held a worker for as long as
// the bytes kept coming: 48 such callers stopped every command. The body is now gathered beside the workers and
// a worker takes the call only once it is whole.
TEST(Bridge, SlowBodiesNeverHoldTheCommandChannel) {
  test_support::TempDir dir;
  test_support::BridgeProcess bridge(dir.path());
  const std::string head = "POST /invoke/get_platform HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                           bridge.token() + "\r\nContent-Type: application/json\r\n";
  struct Slow {
    std::string framing, drip;
  } const forms[] = {{"Content-Length: 100000\r\n\r\n", " "}, {"Transfer-Encoding: chunked\r\n\r\n", "1\r\n \r\n"}};
  std::vector<std::pair<int, std::string>> slow;
  for (const Slow& form : forms)
    for (int i = 0; i < 60; ++i) slow.emplace_back(open_socket(bridge.port(), head + form.framing), form.drip);
  for (const auto& [fd, drip] : slow) ASSERT_GE(fd, 0);
  std::atomic<bool> done{false};
  std::thread dripping([&] {
    while (!done) {
      for (const auto& [fd, drip] : slow) (void)!send(fd, drip.data(), drip.size(), MSG_NOSIGNAL);
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_TRUE(answers_soon(bridge));
  EXPECT_TRUE(answers_soon(bridge));

  // A body that does come whole, in chunks too, is answered as before.
  const int chunked = open_socket(bridge.port(), head + "Transfer-Encoding: chunked\r\n\r\n1;x=y\r\n{\r\n1\r\n}\r\n0\r\n\r\n");
  const std::string answer = receive(chunked, [](const std::string& got) { return got.find("\"macos\"") != std::string::npos; });
  EXPECT_NE(answer.find("\"macos\""), std::string::npos) << answer;
  close(chunked);

  // A body that stops short of its length is still answered, once it has stopped coming.
  const int cut = open_socket(bridge.port(), head + "Content-Length: 10\r\n\r\n{}");
  const std::string refusal = receive(cut, [](const std::string& got) { return got.find("\"}") != std::string::npos; });
  EXPECT_NE(refusal.find("The bridge could not read this request"), std::string::npos) << refusal;
  close(cut);
  done = true;
  dripping.join();
  for (const auto& [fd, drip] : slow) close(fd);
  EXPECT_EQ(bridge.terminate(), 0);
}

// What `fd` sends: all of `bytes`, unless the bridge closes first; whether all went.
bool send_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

// The bridge's answer on a connection that it closes after answering: the status line and the body.
std::pair<std::string, std::string> status_and_body(const std::string& answer) {
  const size_t body = answer.find("\r\n\r\n");
  if (body == std::string::npos) return {answer.substr(0, 200), ""};
  return {answer.substr(0, answer.find("\r\n")), answer.substr(body + 4)};
}

std::string error_json(const std::string& sentence) { return vx::json{{"error", sentence}}.dump(); }

// What the bridge answers on `fd` while `sending` runs, read until the bridge closes the connection.
std::string answer_while(int fd, const std::function<void()>& sending) {
  std::string answer;
  std::thread reading([&] { answer = receive(fd, [](const std::string&) { return false; }, std::chrono::seconds(60)); });
  sending();
  reading.join();
  return answer;
}

// A head that passed 64 KB once went to a worker, whose reader took it a line at a time for as long as lines
// came: 48 such connections, without a token, stopped every command. A head past its bounds (its bytes, its
// count of fields, the length of one field) is now refused as its bytes come, before any worker sees it, and
// its connection closed.
TEST(Bridge, AHeadPastItsBoundsIsRefusedAtOnce) {
  test_support::TempDir dir;
  test_support::BridgeProcess bridge(dir.path());
  std::string long_fields, many_fields;
  for (int i = 0; i < 90; ++i) long_fields += "X-Pad-" + std::to_string(i) + ": " + std::string(750, 'p') + "\r\n";
  for (int i = 0; i < 101; ++i) many_fields += "X-" + std::to_string(i) + ": 1\r\n";
  struct Case {
    const char* label;
    std::string fields;
    std::string sentence;
  } const cases[] = {
      {"more than 64 KB", long_fields, "The request's head is larger than the 64 KB the bridge takes."},
      {"more than 100 fields", many_fields, "The request's head has more than the 100 fields the bridge takes."},
      {"a field past 8 KB", "X-Long: " + std::string(9000, 'l') + "\r\n",
       "A field of the request's head is longer than the 8 KB the bridge takes."},
  };
  for (const Case& c : cases) {
    for (const char* request_line : {"GET / HTTP/1.1\r\n", "POST /invoke/get_platform HTTP/1.1\r\n"}) {
      SCOPED_TRACE(std::string(c.label) + ", " + request_line);
      const int fd = open_socket(bridge.port(), request_line + std::string("Host: 127.0.0.1\r\n") + c.fields);
      ASSERT_GE(fd, 0);
      const auto [status, body] = status_and_body(receive(fd, [](const std::string&) { return false; }));
      close(fd);
      EXPECT_EQ(status, "HTTP/1.1 431 Request Header Fields Too Large");
      EXPECT_EQ(body, error_json(c.sentence));
    }
  }
  // Within the bounds, a head is read as before.
  std::string fields;
  for (int i = 0; i < 80; ++i) fields += "X-Pad-" + std::to_string(i) + ": " + std::string(700, 'p') + "\r\n";
  const int fd = open_socket(bridge.port(), "POST /invoke/get_platform HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: "
                                            "Bearer " + bridge.token() + "\r\n" + fields + "Content-Length: 2\r\n"
                                            "Connection: close\r\n\r\n{}");
  EXPECT_EQ(status_and_body(receive(fd, [](const std::string&) { return false; })).second, R"("macos")");
  close(fd);
  // An address past the library's limit is told so, not blamed on a body, and answered here: a worker given it
  // read on for a second head until the head's time ran out. So is a request line that keeps coming.
  const std::string long_address = "POST /invoke/" + std::string(8200, 'n');
  for (const std::string& head : {long_address + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                                      bridge.token() + "\r\nContent-Length: 2\r\n\r\n{}",
                                  long_address}) {
    SCOPED_TRACE(head.size());
    const int long_name = open_socket(bridge.port(), head);
    ASSERT_GE(long_name, 0);
    const auto started = std::chrono::steady_clock::now();
    const auto [status, body] = status_and_body(receive(long_name, [](const std::string&) { return false; }));
    close(long_name);
    EXPECT_EQ(status, "HTTP/1.1 414 URI Too Long");
    EXPECT_EQ(body, error_json("The request's address is too long: no command has a name of that length."));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3)) << "answered before the head's time";
  }
  EXPECT_EQ(bridge.terminate(), 0);
}

TEST(BridgeLoadAlone, HeadsTricklingPastTheLimitNeverHoldTheCommandChannel) {
  for (int connections : {48, 100}) {
    SCOPED_TRACE(std::to_string(connections) + " connections");
    test_support::TempDir dir;
    test_support::BridgeProcess bridge(dir.path());
    std::string head = "POST /invoke/get_platform HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (int i = 0; head.size() <= 64 * 1024; ++i) head += "X-Pad-" + std::to_string(i) + ": " + std::string(700, 'p') + "\r\n";
    test_support::PlainCalls plain(bridge);
    std::vector<int> trickling;
    for (int i = 0; i < connections; ++i) trickling.push_back(open_socket(bridge.port(), head));
    std::vector<std::string> answers(trickling.size());
    for (int round = 0; round < 3; ++round) {  // a header line every 3 s
      for (size_t i = 0; i < trickling.size(); ++i) {
        (void)!send(trickling[i], "X-More: 1\r\n", 11, MSG_NOSIGNAL);
        answers[i] += receive(trickling[i], [](const std::string&) { return true; }, std::chrono::milliseconds(0));
      }
      std::this_thread::sleep_for(std::chrono::seconds(3));
    }
    plain.stop();
    EXPECT_EQ(plain.late(), 0) << "slowest plain call " << plain.slowest().count() << " ms";
    for (size_t i = 0; i < trickling.size(); ++i) {
      answers[i] += receive(trickling[i], [](const std::string&) { return false; }, std::chrono::seconds(5));
      EXPECT_EQ(status_and_body(answers[i]).first, "HTTP/1.1 431 Request Header Fields Too Large") << i;
      close(trickling[i]);
    }
    EXPECT_EQ(bridge.terminate(), 0);
  }
}

// One connection without a token that sent short header lines once grew the app by about 15 times what it sent,
// for good: a head is gathered only up to its bounds.
TEST(Bridge, HeaderLinesWithoutEndKeepNoMemory) {
  test_support::TempDir dir;
  test_support::BridgeProcess bridge(dir.path());
  ASSERT_EQ(bridge.invoke("get_platform").status, 200);
  const size_t before = test_support::resident_kib(bridge.pid());
  const int fd = open_socket(bridge.port(), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  ASSERT_GE(fd, 0);
  std::string lines;
  for (int i = 0; lines.size() < 1024 * 1024; ++i) lines += "X-" + std::to_string(i % 1000) + ": v\r\n";
  const std::string answer = answer_while(fd, [&] {
    for (int megabytes = 0; megabytes < 14 && send_all(fd, lines); ++megabytes) {
    }
  });
  close(fd);
  EXPECT_EQ(status_and_body(answer).second,
            error_json("The request's head has more than the 100 fields the bridge takes."));
  EXPECT_TRUE(test_support::settles([&] { return test_support::resident_kib(bridge.pid()) <= before + 20 * 1024; }))
      << before << " KiB before, " << test_support::resident_kib(bridge.pid()) << " KiB after";
  EXPECT_EQ(bridge.invoke("get_platform").body, R"("macos")");
  EXPECT_EQ(bridge.terminate(), 0);
}

// Each refused 40 MB body once left about 33 MB behind, and each accepted 31 MB body about 150 MB, for good.
// A body is now read once, only up to the limit, and what a call held is given back when it ends.
TEST(BridgeLoadAlone, LargeBodiesGiveTheirMemoryBack) {
  test_support::TempDir dir;
  test_support::BridgeProcess bridge(dir.path());
  ASSERT_EQ(bridge.invoke("get_platform").status, 200);
  const size_t before = test_support::resident_kib(bridge.pid());
  const std::string head = "POST /invoke/greet HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + bridge.token() +
                           "\r\nContent-Type: application/json\r\n";
  auto answer_to = [&](const std::string& request, const std::string& body) {
    const int fd = open_socket(bridge.port(), request);
    if (fd < 0) return std::string();
    const std::string answer = answer_while(fd, [&] {
      send_all(fd, body);
      shutdown(fd, SHUT_WR);
    });
    close(fd);
    return answer;
  };
  const std::string forty(40 * 1024 * 1024, 'x');
  const std::string chunked_forty = "2800000\r\n" + forty + "\r\n0\r\n\r\n";
  const std::string too_large = error_json("The request is larger than the 32 MB the bridge takes.");
  for (int i = 0; i < 70; ++i) {
    const bool chunked = i % 2 == 1;
    const std::string answer =
        chunked ? answer_to(head + "Transfer-Encoding: chunked\r\n\r\n", chunked_forty)
                : answer_to(head + "Content-Length: " + std::to_string(forty.size()) + "\r\n\r\n", forty);
    EXPECT_EQ(status_and_body(answer).second, too_large) << i;
  }
  const std::string name(31 * 1024 * 1024, 'n');
  const std::string greeting = R"({"name":")" + name + R"("})";
  for (int i = 0; i < 18; ++i) {
    const std::string answer = answer_to(head + "Content-Length: " + std::to_string(greeting.size()) +
                                             "\r\nConnection: close\r\n\r\n", greeting);
    EXPECT_EQ(status_and_body(answer).second.size(),
              name.size() + std::string_view(R"("Hello, ! This greeting comes from the Voxmere backend.")").size())
        << i << ": " << answer.substr(0, 300);
  }
  std::this_thread::sleep_for(std::chrono::seconds(10));
  const size_t after = test_support::resident_kib(bridge.pid());
  EXPECT_LE(after, before + 200 * 1024) << before << " KiB before, " << after << " KiB 10 s after the last";
  EXPECT_EQ(bridge.terminate(), 0);
}

size_t peak_memory_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stoul(line.substr(6));
  return 0;
}

// A chunked body was once taken whole, whatever its size: a 200 MB word went into the vocabulary. It is refused
// like a body that announces its length, as the reading passes the limit, and never held in memory whole.
TEST(Bridge, AChunkedBodyKeepsTheSizeLimit) {
  test_support::TempDir dir;
  test_support::BridgeProcess bridge(dir.path());
  const std::string vocabulary = bridge.invoke("get_vocabulary").body;
  const size_t peak_before = peak_memory_kib(bridge.pid());

  const int fd = open_socket(bridge.port(), "POST /invoke/save_vocabulary HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                            "Authorization: Bearer " + bridge.token() + "\r\n"
                                            "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n");
  ASSERT_GE(fd, 0);
  auto chunk = [](const std::string& data) {
    char size[24];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    return size + data + "\r\n";
  };
  const std::string words = chunk(std::string(1 << 20, 'a'));
  std::string answer;
  bool sending = write(fd, chunk(R"({"terms":[")").data(), chunk(R"({"terms":[")").size()) > 0;
  for (int megabytes = 0; sending && megabytes < 200 && answer.find("\r\n\r\n{") == std::string::npos; ++megabytes) {
    for (size_t sent = 0; sending && sent < words.size();) {
      const ssize_t n = send(fd, words.data() + sent, words.size() - sent, MSG_NOSIGNAL);
      sending = n > 0;
      if (sending) sent += size_t(n);
    }
    answer += receive(fd, [](const std::string&) { return true; }, std::chrono::milliseconds(0));
  }
  answer += receive(fd, [](const std::string& got) { return got.find("\"}") != std::string::npos; });
  close(fd);
  EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << answer.substr(0, 200);
  EXPECT_NE(answer.find(R"({"error":"The request is larger than the 32 MB the bridge takes."})"), std::string::npos)
      << answer.substr(0, 400);
  EXPECT_EQ(bridge.invoke("get_vocabulary").body, vocabulary);
  EXPECT_LT(peak_memory_kib(bridge.pid()), peak_before + 100 * 1024);  // the limit's 32 MB and some room
  EXPECT_EQ(bridge.terminate(), 0);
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

// Every answer is sent whole, whatever Range its request asks for: the HTTP library once took a range past the
// end of an answer's bytes as it was asked, and sent whatever lay behind them in memory (the token among it) to
// anyone who asked for a page asset with a range.
TEST(Bridge, EveryAnswerIsSentWholeWhateverRangeItAsks) {
  test_support::TempDir dir;
  test_support::BridgeProcess bridge(dir.path());
  auto client = bridge.client();
  const char* ranges[] = {"bytes=900-300000", "bytes=0-0,2000-2100", "bytes=0-,0-", "bytes=-5", "bytes=5000000-",
                          "bytes=0-9"};
  for (const std::string& path : assets::paths()) {
    const std::optional<vx::Bytes> bytes = assets::lookup(path);
    ASSERT_TRUE(bytes) << path;
    for (const char* range : ranges) {
      SCOPED_TRACE(path + ", " + range);
      auto answer = client.Get(path.c_str(), {{"Range", range}});
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->status, 200);
      EXPECT_EQ(answer->body, std::string(bytes->begin(), bytes->end()));
      EXPECT_EQ(answer->get_header_value("Content-Type"), assets::mime_type(path));
      EXPECT_EQ(answer->get_header_value("Cache-Control"), "no-store");
    }
  }
  const std::string greeting = "\"Hello, x! This greeting comes from the Voxmere backend.\"";
  for (const char* range : ranges) {
    SCOPED_TRACE(range);
    auto answer = client.Post("/invoke/greet", {{"Authorization", "Bearer " + bridge.token()}, {"Range", range}},
                              R"({"name":"x"})", "application/json");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, greeting);
  }
  EXPECT_EQ(bridge.terminate(), 0);
}

// Interrupts running work.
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

// The soft limit of open files a desktop session starts programs with is often far below the hard one: the
// process takes the whole hard limit, so that its connections and its stores share all it may open.
TEST(Bridge, TakesItsWholeHardLimitOfOpenFilesAtStart) {
  rlimit own{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
  const rlim_t hard = std::min<rlim_t>(own.rlim_max, 4096);
  ASSERT_GT(hard, 1024u) << "this test needs a hard limit above 1024 open files";
  test_support::TempDir dir;
  test_support::BridgeProcess bridge(dir.path(), {}, VX_BINARY, {1024, hard});
  std::ifstream limits("/proc/" + std::to_string(bridge.pid()) + "/limits");
  std::string line;
  while (std::getline(limits, line) && line.rfind("Max open files", 0) != 0) {
  }
  std::istringstream fields(line.substr(std::string("Max open files").size()));
  rlim_t soft = 0, now_hard = 0;
  fields >> soft >> now_hard;
  EXPECT_EQ(soft, hard) << line;
  EXPECT_EQ(now_hard, hard) << line;
  EXPECT_EQ(bridge.terminate(), 0);
}

// A bridge holds its port alone: a second one asked for the same port is refused with the sentence and ends,
// while the first goes on answering.
TEST(Bridge, ASecondBridgeOnAPortTheFirstHoldsIsRefused) {
  test_support::TempDir first_dir, second_dir;
  test_support::BridgeProcess first(first_dir.path());
  const std::string port = std::to_string(first.port());
  const auto second = test_support::run_refused_bridge(second_dir.path(), {"--port", port});
  EXPECT_NE(second.status, 0) << second.output;
  EXPECT_NE(second.output.find("The bridge could not listen on 127.0.0.1 port " + port + "."), std::string::npos)
      << second.output;
  EXPECT_EQ(second.output.find("VOXMERE_BRIDGE "), std::string::npos) << second.output;
  EXPECT_EQ(first.invoke("get_platform").status, 200);
}

// A bridge that closed a connection first leaves that end in TIME-WAIT on its port for a while after it ends; the
// next bridge started on that port listens.
TEST(Bridge, APortInTimeWaitIsUsable) {
  test_support::TempDir dir;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  {
    test_support::BridgeProcess first(dir.path());
    address.sin_port = htons(std::uint16_t(first.port()));
    const int client = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(write(client, request.data(), request.size()), ssize_t(request.size()));
    char buffer[4096];
    while (read(client, buffer, sizeof buffer) > 0) {
    }  // the end of the answer is the bridge closing its side first
    close(client);
    EXPECT_EQ(first.terminate(), 0);
  }
  // The port really is held: a bind without address reuse is refused.
  const int plain = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_NE(bind(plain, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  close(plain);

  test_support::BridgeProcess next(dir.path(), {"--port", std::to_string(ntohs(address.sin_port))});
  EXPECT_EQ(next.port(), ntohs(address.sin_port));
  EXPECT_EQ(next.invoke("get_platform").status, 200);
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

// The output of a shell command line (stdout only).
std::string run_command(const std::string& command) { return test_support::run_shell(command).output; }

std::string read_log(const std::filesystem::path& dir) { return vx::read_text_file(dir / "debug.log").value_or(""); }

// Every refusal of the bridge, including those its HTTP layer makes before any handler runs, answers the way a
// failed command does: 400 with {"error": sentence}. They once came back bare, or only after a five-second wait.
TEST(Bridge, RefusalsAnswerASentenceAsEveryFailureDoes) {
  test_support::TempDir dir;
  test_support::BridgeProcess bridge(dir.path());
  std::ofstream(dir / "big.bin", std::ios::binary) << std::string(33 * 1024 * 1024, 'x');
  std::string url = "http://127.0.0.1:" + std::to_string(bridge.port()) + "/invoke/get_platform";
  std::string curl = "curl -s --max-time 20 -w '\\n%{http_code}' -H 'Authorization: Bearer " + bridge.token() + "' ";
  struct Case {
    const char* label;
    std::string options;
    std::string sentence;
    const char* status = "400";
  };
  const Case cases[] = {
      {"no Content-Length", "-X POST", "The request needs a Content-Length header."},
      // A length that is no number of bytes was once told it was larger than 32 MB.
      {"a negative length", "-H 'Content-Length: -5' -d '{}'", "The request's Content-Length is not a number of bytes."},
      {"a length in words", "-H 'Content-Length: two' -d '{}'", "The request's Content-Length is not a number of bytes."},
      {"a body above the limit", "-H 'Content-Type: application/octet-stream' --data-binary @" + (dir / "big.bin").string(),
       "The request is larger than the 32 MB the bridge takes."},
      {"form data", "-F a=b", "The bridge takes JSON arguments or raw bytes, not form data."},
      {"form data the HTTP layer cannot read", "-H 'Content-Type: multipart/form-data' --data-binary garbled",
       "The bridge takes JSON arguments or raw bytes, not form data."},
      // A call is made with POST; the app page was once served for the others.
      {"GET", "-X GET", "There is nothing at this address.", "404"},
      {"PUT", "-X PUT -d '{}'", "There is nothing at this address.", "404"},
      {"DELETE", "-X DELETE", "There is nothing at this address.", "404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::string out = run_command(curl + c.options + " " + url);
    auto split = out.rfind('\n');
    ASSERT_NE(split, std::string::npos) << out;
    EXPECT_EQ(out.substr(split + 1), c.status);
    auto body = vx::json::parse(out.substr(0, split), nullptr, false);
    EXPECT_EQ(body, (vx::json{{"error", c.sentence}})) << out;
  }
  EXPECT_EQ(run_command(curl + "-d '{}' " + url), "\"macos\"\n200");  // the same channel still answers
  EXPECT_EQ(run_command(curl + "-I " + url).rfind("HTTP/1.1 404", 0), 0u);  // HEAD: the status alone

  // A body over 8 KB is JSON arguments whatever its type says, unless it is declared as raw bytes; it was once
  // told it was larger than 32 MB.
  const std::string name(20000, 'n');
  std::ofstream(dir / "greet.json") << R"({"name":")" << name << R"("})";
  const std::string greet = "http://127.0.0.1:" + std::to_string(bridge.port()) + "/invoke/greet";
  for (const char* type : {"", "-H 'Content-Type: text/plain' "}) {
    const std::string out = run_command(curl + type + "--data-binary @" + (dir / "greet.json").string() + " " + greet);
    EXPECT_EQ(out.substr(out.size() - 4), "\n200") << type << out.substr(0, 200);
    EXPECT_NE(out.find(name), std::string::npos) << type;
  }

  // A chunked body may end with trailer fields, which are read and let go; it was once told it could not be read.
  // Trailer fields longer than a request head may be are not read.
  struct Trailed {
    const char* label;
    std::string trailer;
    std::string answer;
  };
  const Trailed trailed[] = {
      {"no trailer", "", "\"Hello, x! This greeting comes from the Voxmere backend.\""},
      {"a trailer field", "X-Sum: 1\r\n", "\"Hello, x! This greeting comes from the Voxmere backend.\""},
      {"two trailer fields", "X-Sum: 1\r\nX-Note: done\r\n",
       "\"Hello, x! This greeting comes from the Voxmere backend.\""},
      {"trailer fields past the head limit", "X-Pad: " + std::string(70 * 1024, 'p') + "\r\n",
       R"({"error":"The bridge could not read this request: it needs a body of the length it announces, holding JSON )"
       R"(arguments or raw bytes."})"},
  };
  for (const Trailed& c : trailed) {
    SCOPED_TRACE(c.label);
    const int fd = open_socket(bridge.port(), "POST /invoke/greet HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                                                  bridge.token() + "\r\nContent-Type: application/json\r\n"
                                                  "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
                                                  "c\r\n{\"name\":\"x\"}\r\n0\r\n" + c.trailer + "\r\n");
    ASSERT_GE(fd, 0);
    const std::string answer = receive(fd, [](const std::string&) { return false; });  // until the bridge closes
    close(fd);
    const size_t body = answer.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos) << answer.substr(0, 200);
    EXPECT_EQ(answer.substr(body + 4), c.answer);
  }

  // However its encoding is spelled, a chunked body is read as the chunks it sent, or refused with its connection
  // closed: its bytes are never read as a request of their own. "Chunked" was once read in chunks by the HTTP
  // layer and as no body by the poller, so the call ran without its arguments and its chunks came back as a
  // second answer.
  for (const char* encoding : {"chunked", "Chunked", "CHUNKED", "  chunked  ", "gzip, chunked", "chunked, gzip",
                               "xchunked", "identity"}) {
    SCOPED_TRACE(encoding);
    const int fd = open_socket(bridge.port(), "POST /invoke/greet HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                                                  bridge.token() + "\r\nContent-Type: application/json\r\n"
                                                  "Transfer-Encoding: " + encoding + "\r\n\r\n"
                                                  "c\r\n{\"name\":\"x\"}\r\n0\r\n\r\n");
    ASSERT_GE(fd, 0);
    const std::string answer = receive(fd, [](const std::string&) { return false; }, std::chrono::seconds(8));
    close(fd);
    const size_t body = answer.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos) << answer.substr(0, 200);
    const std::string status = answer.substr(0, answer.find("\r\n"));
    const std::string rest = answer.substr(body + 4);
    if (status == "HTTP/1.1 200 OK") {
      EXPECT_EQ(rest.substr(0, rest.find("HTTP/1.1")), "\"Hello, x! This greeting comes from the Voxmere backend.\"");
    } else {
      EXPECT_EQ(status, "HTTP/1.1 400 Bad Request");
    }
    EXPECT_EQ(rest.find("HTTP/1.1"), std::string::npos) << "a second answer: " << rest;
  }

  // Heads that leave the body's end in doubt are refused at once. Two lengths that differ were once read by the
  // first (or waited for by the larger); an encoding beside "chunked" was read in chunks by one reader and to the
  // connection's end by the other.
  struct Doubtful {
    const char* label;
    std::string fields;
    std::string body;
    std::string sentence;
  };
  const std::string greeting = R"({"name":"x"})";
  const Doubtful doubtful[] = {
      {"lengths that differ", "Content-Length: 12\r\nContent-Length: 40\r\n", greeting,
       "The request's Content-Length fields do not agree."},
      {"the larger length first", "Content-Length: 40\r\nContent-Length: 12\r\n", greeting,
       "The request's Content-Length fields do not agree."},
      {"another encoding before chunked", "Transfer-Encoding: gzip, chunked\r\n", "c\r\n" + greeting + "\r\n0\r\n\r\n",
       "The bridge takes a body sent whole or in chunks, in no other encoding."},
  };
  for (const Doubtful& c : doubtful) {
    SCOPED_TRACE(c.label);
    const int fd = open_socket(bridge.port(), "POST /invoke/greet HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " +
                                                  bridge.token() + "\r\nContent-Type: application/json\r\n" + c.fields +
                                                  "\r\n" + c.body);
    ASSERT_GE(fd, 0);
    const std::string answer = receive(fd, [](const std::string&) { return false; });  // until the bridge closes
    close(fd);
    const size_t body = answer.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos) << answer.substr(0, 200);
    EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 400 Bad Request");
    EXPECT_EQ(answer.substr(body + 4), (vx::json{{"error", c.sentence}}.dump()));
  }
  EXPECT_EQ(run_command(curl + "-d '{}' " + url), "\"macos\"\n200");  // the channel still answers after them
  EXPECT_EQ(bridge.terminate(), 0);
}

// A call stuck on its worker once kept the process alive after SIGTERM until SIGKILL. The exit now waits a few
// seconds, names the work it stopped waiting for and ends with status 0; a second Ctrl-C is the same stop. The
// stuck call had started, so it is not told that nothing ran: its connection ends unanswered.
// A call stuck on the main thread (a FIFO opened by a sync body) once left SIGTERM logged and ignored: the
// orderly stop cannot run there, so the process ends anyway within seconds.
// Interrupts running work.
TEST(Bridge, AStuckCallNeverKeepsTheProcessAlive) {
  struct Case {
    const char* label;
    const char* command;
    const char* started_file;
    int signal;
    bool twice;
    int ended;
  };
  for (const Case& c : {Case{"SIGTERM", "backup_list", "stuck-call-started", SIGTERM, false, 0},
                        Case{"Ctrl-C twice", "backup_list", "stuck-call-started", SIGINT, true, 0},
                        Case{"SIGTERM, the main thread held", "greet", "stuck-main-started", SIGTERM, false, 0}}) {
    SCOPED_TRACE(c.label);
    const bool on_main = std::string(c.command) == "greet";
    test_support::TempDir dir;
    test_support::BridgeProcess bridge(dir.path(), {}, VX_STUCK_WORKER_APP);
    auto stuck = std::async(std::launch::async, [&] { return bridge.invoke(c.command, R"({"folder":"/","name":"x"})"); });
    auto started = std::chrono::steady_clock::now();
    while (!std::filesystem::exists(dir / c.started_file) &&
           std::chrono::steady_clock::now() - started < std::chrono::seconds(20))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(std::filesystem::exists(dir / c.started_file));

    ::kill(bridge.pid(), c.signal);
    if (c.twice) {
      started = std::chrono::steady_clock::now();
      while (read_log(dir.path()).find("stopping on signal") == std::string::npos &&
             std::chrono::steady_clock::now() - started < std::chrono::seconds(20))
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ::kill(bridge.pid(), c.signal);
    }
    EXPECT_EQ(bridge.wait_for(std::chrono::seconds(on_main ? 10 : 30)), c.ended);
    auto answer = stuck.get();
    if (on_main) {
      EXPECT_NE(read_log(dir.path()).find("[app] the orderly stop did not finish within 7 seconds; exiting\n"),
                std::string::npos)
          << read_log(dir.path());
    } else {
      EXPECT_EQ(answer.status, 0) << answer.body;
      EXPECT_NE(read_log(dir.path()).find("[app] stopped waiting for backup_list after 3 seconds; exiting\n"),
                std::string::npos)
          << read_log(dir.path());
    }
  }
}

// A settings file that did not read was replaced unseen by the first change; now the first change keeps it aside
// and says so, and the next one starts the file afresh.
TEST(Bridge, AGarbledSettingsFileIsKeptAsideByTheFirstChange) {
  test_support::TempDir dir;
  const std::string garbled = "{\"model\": \"small\", \x01\xfe torn here";
  std::ofstream(dir / "settings.json", std::ios::binary) << garbled;
  test_support::BridgeProcess bridge(dir.path());
  const auto first = bridge.invoke("set_max_dictation_secs", R"({"secs": 120})");
  EXPECT_EQ(bridge.invoke("set_max_dictation_secs", R"({"secs": 120})").status, 200);
  EXPECT_EQ(bridge.terminate(), 0);

  std::optional<std::filesystem::path> aside;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    if (entry.path().filename().string().rfind("settings.json.unreadable-", 0) == 0) aside = entry.path();
  ASSERT_TRUE(aside);
  EXPECT_EQ(vx::read_text_file(*aside), garbled);
  EXPECT_EQ(first.status, 400);
  EXPECT_EQ(first.body, vx::json({{"error", "Voxmere could not read settings.json, so it is kept as " +
                                                aside->filename().string() +
                                                " and nothing was saved. Save again to start it afresh."}})
                            .dump());
  EXPECT_NE(vx::read_text_file(dir / "settings.json").value_or("").find("\"max_dictation_secs\": 120"),
            std::string::npos);
}

}  // namespace
