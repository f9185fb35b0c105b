#pragma once
// The bridge shell: no windows. It serves the embedded pages and the command and event channel over HTTP on
// 127.0.0.1 with a token that is new every run, so that a browser drives the real backend:
//   GET  /PATH               an embedded asset, with the content-security policy as a header
//   POST /invoke/NAME        JSON arguments (or raw bytes as application/octet-stream); "Authorization: Bearer
//                            TOKEN"; optional "X-Voxmere-Window: LABEL". 200 with the result, 400 {"error": …}.
//                            NAME may be one of the shell's own "plugin:" operations, under the access list.
//   GET  /asset/prompt-images/NAME?token=TOKEN
//                            a stored prompt picture with its content type, else 404
//   GET  /events             text/event-stream of every event ("event: NAME", "data: JSON"); same token, as the
//                            header or as ?token=. An event sent to one window is marked with its label
//                            ("event: NAME@LABEL"), so that only that window's page takes it.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/main_queue.hpp"
#include "platform/memory_shell.hpp"
#include "platform/window_shell.hpp"

namespace bridge_shell {

struct Options {
  int port = 0;  // 0: any free port
  std::function<std::optional<vx::Bytes>(std::string_view path)> asset;
  std::function<std::string(std::string_view path)> mime_type;
  // The policy header for pages, given the bridge's own origin (its command channel).
  std::function<std::string(const std::string& origin)> policy;
  // A stored prompt picture by its name, with its content type; nothing for any other name.
  std::function<std::optional<std::pair<vx::Bytes, std::string>>(std::string_view name)> prompt_image;
};

// Windows, menus and shortcuts are kept as records (there is nothing to show them on); the pages' "plugin:"
// operations reach the application like any other call.
class BridgeShell : public memory_shell::RecordingShell {
 public:
  explicit BridgeShell(Options options);
  ~BridgeShell() override;

  // Binds the port; false with the system's reason in `error` when it cannot.
  bool listen(std::string& error);
  int port() const;
  const std::string& token() const;
  std::string url() const;

  void set_command_handler(window_shell::CommandHandler handler) override;
  void emit(const std::string& event, const vx::ordered_json& payload) override;
  void emit_to(const std::string& label, const std::string& event, const vx::ordered_json& payload) override;
  void post_main(std::function<void()> task) override;
  bool on_main_thread() const override;
  int run(std::function<void()> setup, window_shell::RunEventHandler on_run_event) override;
  void exit(int code) override;
  std::optional<std::string> test_transcript() const override;

 private:
  void stream(const std::string& frame);
  void take_test_inputs();
  void apply_power_and_save_inputs();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A token of 128 random bits as 32 lower-case hex digits.
std::string new_token();

}  // namespace bridge_shell
