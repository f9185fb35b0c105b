// A stand-in for the local language-model server, started by the engine tests in its place. It speaks the part
// of the protocol that the application uses: GET /health, and POST /v1/chat/completions with the bearer key of
// its LLAMA_API_KEY, answering the last message's text wrapped in quotes.
//
// Test controls (environment): VX_STANDIN_LOG names a file that gets one line per request
// ("GET /health auth=none", "POST /v1/chat/completions auth=ok"; the key itself is never written);
// VX_STANDIN_HEALTH_503_MS answers 503 to /health for that long after the start; VX_STANDIN_START_DELAY_MS waits
// that long before listening.
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

namespace {

long env_number(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::atol(value) : 0;
}

std::mutex log_mutex;

void note(const httplib::Request& request, const std::string& auth) {
  const char* path = std::getenv("VX_STANDIN_LOG");
  if (!path) return;
  std::lock_guard lock(log_mutex);
  std::ofstream(path, std::ios::app) << request.method << " " << request.path << " auth=" << auth << "\n";
}

std::string auth_of(const httplib::Request& request, const std::string& key) {
  if (!request.has_header("Authorization")) return "none";
  return request.get_header_value("Authorization") == "Bearer " + key ? "ok" : "bad";
}

}  // namespace

int main(int argc, char** argv) {
  int port = 0;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--port") port = std::atoi(argv[i + 1]);
  const char* key_env = std::getenv("LLAMA_API_KEY");
  std::string key = key_env ? key_env : "";
  auto started = std::chrono::steady_clock::now();
  long busy_ms = env_number("VX_STANDIN_HEALTH_503_MS");
  std::this_thread::sleep_for(std::chrono::milliseconds(env_number("VX_STANDIN_START_DELAY_MS")));

  httplib::Server server;
  server.Get("/health", [&](const httplib::Request& request, httplib::Response& response) {
    note(request, auth_of(request, key));
    auto age = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    response.status = age.count() < busy_ms ? 503 : 200;
    response.set_content(R"({"status":"ok"})", "application/json");
  });
  server.Post("/v1/chat/completions", [&](const httplib::Request& request, httplib::Response& response) {
    std::string auth = auth_of(request, key);
    note(request, auth);
    if (key.empty() || auth != "ok") {
      response.status = 401;
      response.set_content(R"({"error":"invalid api key"})", "application/json");
      return;
    }
    std::string text;
    try {
      auto body = nlohmann::json::parse(request.body);
      text = body.at("messages").back().at("content").get<std::string>();
    } catch (const std::exception&) {
      response.status = 400;
      return;
    }
    nlohmann::json answer = {{"choices", {{{"message", {{"role", "assistant"}, {"content", "\"" + text + "\""}}}}}}};
    response.set_content(answer.dump(), "application/json");
  });
  if (!server.bind_to_port("127.0.0.1", port)) return 1;
  server.listen_after_bind();
  return 0;
}
