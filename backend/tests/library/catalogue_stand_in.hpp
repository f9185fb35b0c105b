#pragma once
// A stand-in catalogue site on loopback: list and text pages by cursor, pictures by path, and a record of every
// request it saw.
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/json.hpp"

namespace prompts_test {

class CatalogueStandIn {
 public:
  // Pages by the cursor they answer ("" for none). A page that is a number is answered with that status, a
  // string as raw reply text.
  std::map<std::string, vx::json> list_pages, text_pages;
  std::map<std::string, std::pair<int, std::string>> files;  // path → status, body
  std::map<std::string, std::string> redirects;               // path → Location
  std::atomic<int> page_delay_ms{0};                          // each page answers this much later

  CatalogueStandIn() {
    server_.Post("/api/library/list", [this](const httplib::Request& q, httplib::Response& r) { page(q, r, list_pages); });
    server_.Post("/api/library/text", [this](const httplib::Request& q, httplib::Response& r) { page(q, r, text_pages); });
    server_.Get(R"(/.*)", [this](const httplib::Request& q, httplib::Response& r) {
      record(q);
      std::lock_guard lock(mutex_);
      if (auto it = redirects.find(q.path); it != redirects.end()) {
        r.status = 302;
        r.set_header("Location", it->second);
        return;
      }
      auto it = files.find(q.path);
      if (it == files.end()) {
        r.status = 404;
        return;
      }
      r.status = it->second.first;
      r.set_content(it->second.second, "application/octet-stream");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  ~CatalogueStandIn() {
    server_.stop();
    thread_.join();
  }

  std::string site() const { return "http://127.0.0.1:" + std::to_string(port_); }
  int port() const { return port_; }

  struct Seen {
    std::string path;
    vx::json body;
  };
  std::vector<Seen> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  void record(const httplib::Request& q) {
    std::lock_guard lock(mutex_);
    seen_.push_back({q.path, vx::json::parse(q.body, nullptr, false)});
  }
  void page(const httplib::Request& q, httplib::Response& r, const std::map<std::string, vx::json>& pages) {
    record(q);
    std::this_thread::sleep_for(std::chrono::milliseconds(page_delay_ms.load()));
    vx::json body = vx::json::parse(q.body, nullptr, false);
    std::string cursor = body.is_object() && body.contains("cursor") ? body["cursor"].get<std::string>() : "";
    std::lock_guard lock(mutex_);
    auto it = pages.find(cursor);
    if (it == pages.end()) {
      r.status = 500;
      r.set_content("no such page", "text/plain");
    } else if (it->second.is_number()) {
      // 503 carries the site's own sentence; any other status a plain-text body.
      r.status = it->second.get<int>();
      if (r.status == 503) {
        r.set_content(R"({"error":"down","message":"The catalogue is resting."})", "application/json");
      } else {
        r.set_content("Internal trouble", "text/plain");
      }
    } else if (it->second.is_string()) {
      r.set_content(it->second.get<std::string>(), "application/json");  // raw reply text
    } else {
      r.set_content(it->second.dump(), "application/json");
    }
  }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<Seen> seen_;
};

}  // namespace prompts_test
