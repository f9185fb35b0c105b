// The assistant's streamed answers: parsing and driving 10 MB of chunked server-sent events (goal: under 100 ms),
// and the time from a token leaving a stand-in engine to its "assistant-token" event through the whole lane
// (goal: a median under 2 ms; reported as the counter median_us). Also the compaction of a 2,000-character chat
// line for a runtime step (goal: under 50 µs).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "assistant/engine/assistant_compact.hpp"
#include "assistant/engine/assistant_lane_core.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Builds a complete recorded HTTP response whose body holds at least `bytes` bytes of events,
// chunk framing not counted.
std::string chunked_answer(std::size_t bytes) {
  std::string answer = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  std::string chunk;
  std::size_t body = 0;
  // Writes one HTTP chunk: its length in hexadecimal, the data, then a line end. `body` grows only
  // here, so the outer loop can stop only right after a flush.
  auto flush = [&] {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
    answer += size + chunk + "\r\n";
    body += chunk.size();
    chunk.clear();
  };
  while (body < bytes) {
    chunk += R"(data: {"choices":[{"delta":{"content":"word "}}]})" "\n\n";
    // One event is 51 bytes, so a chunk is flushed after 157 of them, at 8,007 bytes, with the
    // size line "1f47".
    if (chunk.size() >= 8'000) flush();
  }
  // The finishing events travel in a last chunk of their own, and the zero-length chunk after it
  // ends the body.
  chunk += "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\ndata: [DONE]\n\n";
  flush();
  return answer + "0\r\n\r\n";
}

void ParseAndDriveTenMegabytes(benchmark::State& state) {
  const std::string answer = chunked_answer(10 << 20);
  for (auto _ : state) {
    std::size_t pieces = 0;
    auto segment = assistant_engine::drive_recorded(answer, [&](const std::string&) { ++pieces; });
    benchmark::DoNotOptimize(segment);
  }
  // Counts the whole response, so the reported rate includes headers and chunk framing.
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(answer.size()));
}
BENCHMARK(ParseAndDriveTenMegabytes)->Unit(benchmark::kMillisecond);

// A host whose emit notes how long each token took since the stand-in wrote it (its text is that instant).
struct BenchHost {
  std::uint16_t port = 0;
  // These are shared pointers because the lane is given the host by value: samples, lock and
  // signal must be the same ones in the lane's host and in the benchmark's.
  std::shared_ptr<std::vector<double>> latencies_us;
  std::shared_ptr<std::mutex> mutex;
  std::shared_ptr<std::condition_variable> finished;

  std::variant<assistant_engine::CloudTarget, assistant_lane::Missing> cloud_target(const std::string& p) {
    return assistant_lane::no_cloud_key(p);
  }
  bool engine_ready() { return true; }
  std::optional<std::string> prepare_engine(const std::function<void(const std::string&)>&) { return std::nullopt; }
  std::optional<std::string> restart_engine(bool) { return std::nullopt; }
  assistant_lane::HostSnapshot snapshot() { return {std::nullopt, 32, true, false, true, true}; }
  void emit(const std::string& name, const vx::json& payload) {
    // The time is taken before the lock, so waiting for the mutex does not count as latency.
    auto now = Clock::now().time_since_epoch();
    std::lock_guard lock(*mutex);
    if (name == "assistant-token") {
      // The stamp is a bare tick count of the same steady clock, read here as nanoseconds. The
      // writer and this line must keep the same unit.
      auto sent = std::chrono::nanoseconds(std::stoll(payload["text"].get<std::string>()));
      latencies_us->push_back(std::chrono::duration<double, std::micro>(now - sent).count());
    }
    if (name == "assistant-done") finished->notify_all();
  }
  bool engine_running() { return true; }
  std::optional<assistant_engine::Endpoint> endpoint() { return assistant_engine::Endpoint{port, std::nullopt}; }
  void note_engine_use() {}
  void stop_engine() {}
  sys_load::LoadSample sample(std::chrono::milliseconds) { return {}; }
  void diagnostic(const std::string&) {}
};

void TokenToEvent(benchmark::State& state) {
  constexpr int kTokens = 200;
  httplib::Server server;
  server.Post("/v1/chat/completions", [](const httplib::Request&, httplib::Response& response) {
    response.set_chunked_content_provider("text/event-stream", [](std::size_t, httplib::DataSink& sink) {
      for (int i = 0; i < kTokens; ++i) {
        // The pause lets tokens travel one by one instead of piling up. With 200 tokens, an
        // iteration takes at least a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::string stamp = std::to_string(Clock::now().time_since_epoch().count());
        std::string line = "data: {\"choices\":[{\"delta\":{\"content\":\"" + stamp + "\"}}]}\n\n";
        if (!sink.write(line.data(), line.size())) return false;
      }
      std::string end = "data: [DONE]\n\n";
      sink.write(end.data(), end.size());
      sink.done();
      return true;
    });
  });
  // Binding before the thread starts makes the port known here, and any free one will do.
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread listening([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  BenchHost host{std::uint16_t(port), std::make_shared<std::vector<double>>(), std::make_shared<std::mutex>(),
                 std::make_shared<std::condition_variable>()};
  auto lane = std::make_shared<assistant_lane::Lane<BenchHost>>(host, std::make_shared<assistant_lane::Holds>(),
                                                                assistant_lane::LaneConfig{});
  for (auto _ : state) {
    // Held from before the start until the wait releases it. `emit` needs the same mutex, so the
    // done event cannot be signalled before this thread is waiting for it.
    std::unique_lock lock(*host.mutex);
    // Each iteration drops the samples of the one before, so the counters describe the last
    // iteration only.
    host.latencies_us->clear();
    lane->start("bench", {assistant_engine::ChatMessage("user", "go")}, {});
    host.finished->wait_for(lock, std::chrono::seconds(30));
  }
  auto latencies = *host.latencies_us;
  std::sort(latencies.begin(), latencies.end());
  // With 200 samples this takes index 100, the upper of the two middle values. No samples at all
  // gives -1.
  state.counters["median_us"] = latencies.empty() ? -1 : latencies[latencies.size() / 2];
  state.counters["tokens"] = double(latencies.size());
  // The listening thread returns only once the server has stopped, so the join has to come second.
  server.stop();
  listening.join();
}
// The iteration count is fixed because the pauses between tokens set the duration, and more rounds
// would only take longer.
BENCHMARK(TokenToEvent)->Iterations(3)->Unit(benchmark::kMillisecond);

void CompactALongLine(benchmark::State& state) {
  std::string line;
  const char* words[] = {"please", "move", "the", "dentist", "to", "Friday,", "um,", "and", "call", "\"Dr. Lee\"",
                         "thanks", "so", "much!", "Really", "it's", "3pm", "basically."};
  for (int i = 0; line.size() < 2'000; ++i) line += std::string(words[i % 17]) + " ";
  // The last word may run past the limit, so the line is cut to exactly 2,000 characters.
  line.resize(2'000);
  for (auto _ : state) benchmark::DoNotOptimize(assistant_compact::compact(line, 800));
}
BENCHMARK(CompactALongLine)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
