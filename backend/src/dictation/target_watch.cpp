/*
 * Records where a dictation's text went and later rewrites the end of that text with key presses.
 * at_start fills a watch with the front process, caret and generation, and note_stop adds the
 * press counts, read from the counters that at_start set going. reconcile_replace takes job sizes
 * and a pause from plan_rewrite and posts the backspaces before the typing jobs. The caret and
 * modifier helpers sleep on the calling thread.
 */
#include "dictation/target_watch.hpp"

#include <future>
#include <thread>

#include "common/log.hpp"
#include "common/utf8.hpp"
#include "dictation/typing.hpp"
#include "platform/input_state.hpp"

namespace target_watch {
namespace {

using std::chrono::milliseconds;

struct Counts {
  std::uint32_t clicks = 0, keys = 0;
};

Counts read_counts() {
  auto counters = input_state::input_state()->counters();
  return {counters.clicks(), counters.keys};
}

// The first `count` characters of the text, and the rest.
std::pair<std::string, std::string> split_at(const std::string& text, std::size_t count) {
  // decode moves `at` past one whole character, so a cut never falls inside a UTF-8 sequence; a
  // count beyond the end leaves an empty rest.
  std::size_t at = 0;
  for (std::size_t k = 0; k < count && at < text.size(); ++k) utf8::decode(text, at);
  return {text.substr(0, at), text.substr(at)};
}

}  // namespace

TargetWatch TargetWatch::at_start(bool readable, bool own_window_in_front, std::uint64_t generation) {
  input_state::input_state();  // the press counters count from now on
  TargetWatch watch;
  watch.pid = ax_text::frontmost_pid();
  if (readable && !own_window_in_front && watch.pid) {
    auto field = ax_text::Field::focused_in(*watch.pid);
    if (auto* found = std::get_if<ax_text::Field>(&field)) {
      if (auto caret = found->caret()) watch.caret = caret->location;
    }
  }
  vx::log("target-watch", "start: pid={} caret={}",
          watch.pid ? fmt::format("Some({})", *watch.pid) : std::string("None"),
          watch.caret ? fmt::format("Some({})", *watch.caret) : std::string("None"));
  watch.generation = generation;
  return watch;
}

void TargetWatch::note_stop(TargetWatch& watch, window_shell::WindowShell& shell) {
  // The promise is shared with the job because the job may run after the one-second wait has ended
  // and this call has returned.
  auto reply = std::make_shared<std::promise<Counts>>();
  auto counts = reply->get_future();
  shell.post_main([reply] { reply->set_value(read_counts()); });
  Counts taken = counts.wait_for(milliseconds(1000)) == std::future_status::ready ? counts.get() : read_counts();
  watch.clicks_at_stop = taken.clicks;
  watch.keys_at_stop = taken.keys;
}

RewritePlan plan_rewrite(std::size_t back, std::size_t n) {
  RewritePlan plan;
  std::size_t size = std::min<std::size_t>(6, std::max<std::size_t>(back, 1));
  for (std::size_t left = back; left > 0; left -= std::min(size, left)) plan.backspaces.push_back(std::min(size, left));
  // At most 34 typing jobs, about two characters each for short texts: n = 5 allows 3 jobs and
  // gives chunks 2, 2, 1; n = 100 is capped at 34 and gives 33 chunks of 3 and one of 1.
  std::size_t jobs = std::min<std::size_t>(34, n - n / 2);
  if (n > 0) {
    std::size_t chunk = (n + jobs - 1) / jobs;
    for (std::size_t left = n; left > 0; left -= std::min(chunk, left)) plan.chunks.push_back(std::min(chunk, left));
  }
  // More jobs mean a shorter pause, kept between 3 and 8 ms: 38 jobs give 100 / 38 = 2, raised to
  // 3; 3 jobs give 33, cut to 8.
  std::size_t total = std::max<std::size_t>(plan.backspaces.size() + jobs, 1);
  std::size_t pause = 100 / total;
  if (pause < 4) pause = 3;
  plan.pause_ms = unsigned(std::min<std::size_t>(pause, 8));
  return plan;
}

void reconcile_replace(window_shell::WindowShell& shell, std::size_t back, const std::string& text) {
  if (!ax_text::accessibility_trusted(false)) {
    shell.emit("insert-error", kNotTrustedSentence);
    return;
  }
  RewritePlan plan = plan_rewrite(back, utf8::length(text));
  auto each_job_may_go = [&] {
    if (typing::wait_for_modifiers_released(typing::kModifierWait)) return true;
    vx::log("reconcile", "a modifier key stayed held: the rest of the rewrite was not typed");
    return false;
  };
  // Checked before the first backspace, so a modifier held from the start leaves the live text
  // whole. With nothing to delete or type, the wait is skipped.
  if (!(back == 0 && text.empty()) && !typing::wait_for_modifiers_released(typing::kModifierWait)) {
    if (text.empty()) {
      vx::log("cancel", "a modifier key stayed held: the live text was left as typed");
    } else {
      shell.emit("insert-error", typing::kModifierHeldSentence);
    }
    return;
  }
  for (std::size_t presses : plan.backspaces) {
    if (!each_job_may_go()) return;
    typing::post_key_job(shell, key_events::Key::Backspace, presses);
    std::this_thread::sleep_for(milliseconds(plan.pause_ms));
  }
  std::string rest = text;
  for (std::size_t chunk : plan.chunks) {
    if (!each_job_may_go()) return;
    auto [head, tail] = split_at(rest, chunk);
    typing::post_typing_job(shell, head);
    rest = tail;
    std::this_thread::sleep_for(milliseconds(plan.pause_ms));
  }
  shell.emit("inserted", nullptr);
}

bool caret_to_end(const ax_text::Field& field, std::size_t offset) {
  if (auto failure = field.select(offset, 0)) {
    vx::log("reconcile", "in place: the caret did not go to the end at once ({})", *failure);
  }
  std::this_thread::sleep_for(milliseconds(150));
  auto caret = field.caret();
  if (caret && *caret == ax_text::Range{offset, 0}) return true;
  // The second try is not read back: true then means only that the field accepted the selection.
  bool again = !field.select(offset, 0).has_value();
  vx::log("reconcile", "in place: the caret was at {} after it was put at {}; put back again: {}", ax_text::debug(caret),
          offset, again);
  return again;
}

bool modifiers_stay_held() {
  auto state = input_state::input_state();
  // Twelve reads with 11 gaps of 50 ms, plus the sleep after the loop, make the 600 ms; one read
  // without a modifier ends it.
  for (int read = 0; read < 12; ++read) {
    if (read > 0) std::this_thread::sleep_for(milliseconds(50));
    if (!(state->modifier_flags() & input_state::kModifierMask)) return false;
  }
  std::this_thread::sleep_for(milliseconds(50));
  vx::log("reconcile", "a modifier key is still held: not walking the caret, using the plain rewrite");
  return true;
}

}  // namespace target_watch
