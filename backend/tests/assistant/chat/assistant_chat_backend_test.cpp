// The application's backend: the token count of the local engine against a raw loopback server that answers
// what each case writes, the bounds of that exchange, and the person's name from the task store.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "assistant/chat/assistant_chat.hpp"
#include "platform/data_folder.hpp"
#include "platform/memory_shell.hpp"
#include "settings/settings.hpp"
#include "support/temp_dir.hpp"
#include "tasks/tasks.hpp"
#include "tasks/tasks_services.hpp"

namespace assistant_chat {
namespace {

// Accepts connections on a free loopback port; each is read up to its body and answered with the pieces given,
// one after another with the pause between them, then closed.
class RawServer {
 public:
  // The zeroed address leaves the port at 0, so the kernel picks a free one, and getsockname reads
  // it back for port(). The socket listens before the thread starts, so a client may connect as
  // soon as the constructor returns, even if accept has not been reached yet.
  RawServer(std::vector<std::string> pieces, std::chrono::milliseconds pause = {}) : pieces_(std::move(pieces)), pause_(pause) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    ::listen(fd_, 4);
    // Started in the body and not in the initialiser list, because serve() uses the mutex and the
    // atomics, which are declared after thread_ and so are initialised after it.
    thread_ = std::thread([this] { serve(); });
  }
  // Shutting the listening socket down wakes a thread blocked in accept, which then returns a
  // negative value and ends serve(). The join must come before the members go: destroying a
  // joinable std::thread ends the process.
  ~RawServer() {
    stopping_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::uint16_t port() const { return port_; }
  int requests() const { return requests_; }
  // Returns a copy made under the mutex, since the serving thread may be storing another request.
  std::string last_request() {
    std::lock_guard lock(mutex_);
    return last_;
  }

 private:
  void serve() {
    while (!stopping_) {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      std::string request;
      char buffer[4096];
      // Reads until the blank line that ends the head. The test may therefore see a request with
      // or without its body, depending on how the bytes arrived, so checks should stay within the
      // head.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      {
        // The request is stored before the first piece is sent, so a caller that has received its
        // answer finds that request in last_request().
        std::lock_guard lock(mutex_);
        last_ = request;
      }
      ++requests_;
      for (const auto& piece : pieces_) {
        // MSG_NOSIGNAL turns a write to a client that has gone into an error instead of a SIGPIPE
        // that would end the test process. The break then drops the remaining pieces, which also
        // lets the destructor's join finish early.
        if (::send(client, piece.data(), piece.size(), MSG_NOSIGNAL) < 0) break;
        if (pause_.count()) std::this_thread::sleep_for(pause_);
      }
      ::close(client);
    }
  }

  std::vector<std::string> pieces_;
  std::chrono::milliseconds pause_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<int> requests_{0};
  std::mutex mutex_;
  std::string last_;
};

// Gives each case a server of its own, so no answer or connection carries over. The server is
// destroyed after the result is computed. No key is passed.
std::optional<std::uint32_t> ask(const std::vector<std::string>& pieces) {
  RawServer server(pieces);
  return tokenize_at(server.port(), std::nullopt, "hello");
}

TEST(AssistantTokenize, ReadsTheCountOfPlainAndChunkedAnswers) {
  const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::optional<std::uint32_t> count;
  };
  // Chunk sizes are hexadecimal: 6 covers {"toke and c covers the 12 bytes ns":[1,2,3]}, and the
  // plus sign before the c is accepted. In the cut case 40 promises 64 bytes where 14 follow. The
  // size of eighteen f digits needs 72 bits, more than a 64-bit integer holds. The second case
  // splits the blank line that ends the head between two pieces.
  const std::vector<Case> cases = {
      {"three tokens", {ok + R"({"tokens":[1,2,3]})"}, 3},
      {"in pieces", {"HTTP/1.1 200 OK\r\n", "\r\n{\"tokens\":[", "7]}"}, 1},
      {"not found", {"HTTP/1.1 404 Not Found\r\n\r\n{\"tokens\":[1]}"}, std::nullopt},
      {"chunked in mixed case",
       {"HTTP/1.1 200 OK\r\nTransfer-Encoding: Chunked\r\n\r\n6\r\n{\"toke\r\n+c\r\nns\":[1,2,3]}\r\n0\r\n\r\n"}, 3},
      {"a chunk cut short", {"HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\n40\r\n{\"tokens\":[1]}"}, std::nullopt},
      {"no closing chunk", {"HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\ne\r\n{\"tokens\":[1]}\r\n"}, std::nullopt},
      {"a chunk size past any answer",
       {"HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\n\r\nffffffffffffffffff\r\n{}\r\n0\r\n\r\n"}, std::nullopt},
      {"tokens a number", {ok + R"({"tokens":3})"}, std::nullopt},
      {"no head end", {"HTTP/1.1 200 OK\r\n{\"tokens\":[1]}"}, std::nullopt},
      {"nothing at all", {}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ask(c.pieces), c.count) << c.name;
}

TEST(AssistantTokenize, WritesTheRequestAsTheEngineExpects) {
  RawServer server({"HTTP/1.1 200 OK\r\n\r\n{\"tokens\":[]}"});
  // An empty token list is a valid count of 0, distinct from nullopt, which stands for no usable
  // answer.
  EXPECT_EQ(tokenize_at(server.port(), "k3y", "Hi \"you\""), 0u);
  const std::string request = server.last_request();
  // rfind with start position 0 can match at the beginning and nowhere else, so this is a prefix
  // test that leaves the body out of the comparison.
  EXPECT_EQ(request.rfind("POST /tokenize HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                              "\r\nAuthorization: Bearer k3y\r\nContent-Type: application/json\r\nContent-Length: 24\r\n"
                              "Connection: close\r\n\r\n",
                          0),
            0u);
}

TEST(AssistantTokenize, ASlowDripIsCutByTheBound) {
  // 300 pieces 20 ms apart take six seconds; the exchange gives up after two, before the body is whole.
  std::vector<std::string> drip = {"HTTP/1.1 200 OK\r\n\r\n{\"tokens\":["};
  // Each piece keeps the array open, so the JSON stays incomplete until the last piece closes it.
  // An early cut therefore cannot be mistaken for a shorter list.
  for (int i = 0; i < 300; ++i) drip.push_back("1,");
  drip.push_back("1]}");
  RawServer server(drip, std::chrono::milliseconds(20));
  EXPECT_EQ(tokenize_at(server.port(), std::nullopt, "hello"), std::nullopt);
}

// The backend is built on the shell, so the shell is declared first and is destroyed after it.
class AssistantBackend : public ::testing::Test {
 protected:
  void SetUp() override { data_folder::set_data_dir_override(dir.path()); }
  test_support::TempDir dir;
  memory_shell::MemoryShell shell;
  AppBackend backend{shell};
};

TEST_F(AssistantBackend, AHeldLaneOrACloudEngineAsksTheEngineNothing) {
  {
    // The hold lasts as long as this object, so the inner block releases it before the cloud cases
    // below. Otherwise their nullopt could come from the hold and prove nothing about the engine.
    auto hold = assistant_lane::holds().hold();
    EXPECT_EQ(backend.tokenize("hello"), std::nullopt);
  }
  ASSERT_FALSE(settings::update([](settings::AppSettings& s) { s.assistant_engine = "cloud:groq"; }));
  EXPECT_EQ(backend.tokenize("hello"), std::nullopt);
  EXPECT_EQ(backend.engine_model(), "openai/gpt-oss-120b");
  // An engine name without a known provider leaves provider empty, and the model falls back to the
  // local one instead of keeping the cloud model set just before.
  ASSERT_FALSE(settings::update([](settings::AppSettings& s) { s.assistant_engine = "cloud:mistral"; }));
  EXPECT_FALSE(backend.engine().provider);
  EXPECT_EQ(backend.engine_model(), "qwen3.5-4b");
}

TEST_F(AssistantBackend, ThePersonsNameComesFromAnExistingTaskStoreOnly) {
  EXPECT_EQ(backend.person_name(), std::nullopt);
  // Asking for the name must not create the store as a side effect, so the file is checked before
  // open_tasks_db makes it.
  EXPECT_FALSE(std::filesystem::exists(dir / tasks::kFileName));

  auto tasks_db = tasks::open_tasks_db();
  // The order of trimming and cutting shows here: trimming first and then cutting to 40 gives 40
  // letters, while cutting first would keep two spaces and leave 38.
  const std::string long_name = "  " + std::string(60, 'n') + "  ";
  tasks::set_profile(tasks_db.get(), "name", long_name);
  EXPECT_EQ(backend.person_name(), std::string(40, 'n'));
  tasks::set_profile(tasks_db.get(), "name", "   ");
  EXPECT_EQ(backend.person_name(), std::nullopt);
}

TEST_F(AssistantBackend, LaterRunsTheJobOnAThreadOfItsOwn) {
  std::promise<std::thread::id> ran;
  backend.later(std::chrono::nanoseconds(0), [&] { ran.set_value(std::this_thread::get_id()); });
  auto where = ran.get_future();
  // The wait is bounded so that a job that is not run fails the test instead of hanging it. The
  // job holds a reference to the local promise, so the test has to see it finish before returning.
  ASSERT_EQ(where.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_NE(where.get(), std::this_thread::get_id());
}

}  // namespace
}  // namespace assistant_chat
