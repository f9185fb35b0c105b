// Answers and event payloads reach the page with their keys in the order the records give them, through the
// real dispatcher and the shell's event path. Several were once sent sorted because a body wrapped its ordered
// record in a sorted JSON value on the way out.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/command_harness.hpp"
#include "tasks/task_add_window.hpp"

namespace {

using window_shell::Answer;

// The keys of an object, or of the first element of an array, in the order the text holds them.
std::vector<std::string> keys_of(const std::string& text) {
  auto value = vx::ordered_json::parse(text);
  if (value.is_array()) value = value.at(0);
  std::vector<std::string> keys;
  for (const auto& [key, ignored] : value.items()) keys.push_back(key);
  return keys;
}

class AnswerOrder : public test_support::CommandHarnessWithData {
 protected:
  std::string answer_text(const std::string& name, vx::json args = nullptr) {
    const Answer answer = call(name, std::move(args));
    EXPECT_EQ(answer.kind, Answer::Kind::Json) << name << ": " << answer.failure;
    return answer.json_text(false);
  }
  // The latest event of that name, waited for up to two seconds (some are sent from a worker).
  std::string last_event_text(const std::string& name) {
    for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
         std::chrono::steady_clock::now() < deadline;) {
      shell.on_main([] {});
      const auto events = shell.events();
      for (auto it = events.rbegin(); it != events.rend(); ++it)
        if (it->name == name) return it->text;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "no " << name << " event";
    return "{}";
  }
};

TEST_F(AnswerOrder, AnswersAndEventsKeepTheirRecordsOrder) {
  const std::vector<std::string> overlay = {
      "catalogue",   "shown",         "cluster_width", "window_width", "window_height",  "scale",
      "tray_scale",  "scale_min",     "scale_max",     "scale_recommended_min",          "opacity",
      "opacity_min", "opacity_max",   "progress",      "progress_modes", "tasks_on",     "look",
      "looks",       "custom",        "look_is_default", "is_default"};
  EXPECT_EQ(keys_of(answer_text("get_overlay_actions")), overlay);
  EXPECT_EQ(keys_of(answer_text("set_overlay_look", {{"look", "inspect"}})), overlay);
  EXPECT_EQ(keys_of(last_event_text("overlay-actions")), overlay);
  EXPECT_EQ(keys_of(vx::ordered_json::parse(answer_text("get_overlay_actions"))["catalogue"].dump()),
            (std::vector<std::string>{"id", "label", "hint", "fixed", "on", "available"}));

  answer_text("category_create", {{"name", "Errands"}});
  EXPECT_EQ(keys_of(answer_text("category_list")),
            (std::vector<std::string>{"id", "name", "colour", "sort", "taskCount", "openCount"}));

  // The quick-add window's open runs its steps on workers the test holds, so that none outlives this shell.
  std::vector<std::function<void()>> workers;
  task_add_window::use_clock({[] { return std::uint64_t(0); }, [](std::chrono::milliseconds) {},
                              [&](std::function<void()> body) { workers.push_back(std::move(body)); }});
  task_add_window::open_with(shell, false, false, false);
  ASSERT_FALSE(workers.empty());
  workers.front()();  // the open itself; the answer it schedules is never run
  const std::vector<std::string> request = {"token", "list", "cap", "assistant"};
  EXPECT_EQ(keys_of(last_event_text("task-add-open")), request);
  EXPECT_EQ(keys_of(answer_text("task_add_pending")), request);
  task_add_window::use_clock(task_add_window::real_clock());
  task_add_window::reset();
}

}  // namespace
