/*
 * Brings the final text to the user and answers the text to record as delivered. deliver chooses
 * between the note card, a plain insertion and the correction of text typed live. For a
 * correction, check_target first establishes that the live text still stands before the caret as
 * far as can be told; then InPlaceCorrection writes edits through Accessibility, or key_road sends
 * key presses. Edits run from the last to the first, so earlier positions stay valid. Plans count
 * characters while the field counts UTF-16 units, and units16 converts between them.
 */
#include "dictation/delivery_roads.hpp"

#include <thread>
#include <variant>

#include "common/log.hpp"
#include "common/utf8.hpp"
#include "dictation/ax_text.hpp"
#include "dictation/correction_plan.hpp"
#include "dictation/text_insertion.hpp"
#include "dictation/typing.hpp"
#include "dictation/word_helpers.hpp"
#include "platform/input_state.hpp"

namespace delivery_roads {
namespace {

using ax_text::Field;
using ax_text::Range;
using correction_plan::PatchEdit;
using std::chrono::milliseconds;

constexpr milliseconds kSettle{150};
constexpr std::size_t kLargestKeyJob = 12;

void pause(milliseconds time) { std::this_thread::sleep_for(time); }

// UTF-16 units of the characters [from, to) of a text.
std::size_t units16(std::string_view text, std::size_t from = 0, std::size_t to = SIZE_MAX) {
  // A character above U+FFFF takes two units. For "a", one such character and "b", the range 1 to
  // 2 gives 2 and the whole text 4; the default end of SIZE_MAX means up to the end.
  std::size_t units = 0, index = 0;
  for (std::size_t at = 0; at < text.size() && index < to; ++index) {
    char32_t c = utf8::decode(text, at);
    if (index >= from) units += c > 0xFFFF ? 2 : 1;
  }
  return units;
}

// Steps by decoded characters, so the cut does not fall inside a UTF-8 sequence; a count beyond
// the length gives an empty text.
std::string without_first_characters(const std::string& text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t k = 0; k < count && at < text.size(); ++k) utf8::decode(text, at);
  return text.substr(at);
}

std::string first_characters(const std::string& text, std::size_t count) {
  return text.substr(0, text.size() - without_first_characters(text, count).size());
}

std::string statistics(const std::string& text) {
  return fmt::format("{} chars / {} words", utf8::length(text), word_helpers::split_words(text).size());
}

// The target as step A and B find it: a reason to leave the live text alone, or a field (possibly none).
struct Target {
  std::optional<std::string> reason;
  std::optional<Field> field;
  bool verified = false;
  std::size_t base = 0;
};

// Answers in one of three ways. A reason means the live text must stay as typed. Neither reason
// nor field means nothing speaks against a correction, but it has to be done with keys. A field
// comes with base, the UTF-16 position where the live text starts, and verified tells whether the
// text itself was compared or just the caret position.
Target check_target(const target_watch::TargetWatch& watch, const std::string& live,
                    const std::function<std::uint64_t()>& generation) {
  Target target;
  if (generation() != watch.generation) {
    target.reason = "the next dictation has already started";
    return target;
  }
  const std::size_t live16 = units16(live);
  auto now = ax_text::frontmost_pid();
  auto counters = input_state::input_state()->counters();
  if (watch.pid && now && *watch.pid != *now) {
    target.reason =
        fmt::format("another application is in front now (pid {}; the dictation went to pid {})", *now, *watch.pid);
    return target;
  }
  // A click or key since the stop may have moved the caret or changed the text, so both counts
  // have to be unchanged.
  if (std::uint32_t clicks = counters.clicks() - watch.clicks_at_stop; clicks != 0) {
    target.reason = fmt::format("the mouse was clicked {} time(s) after speaking stopped", clicks);
    return target;
  }
  if (std::uint32_t keys = counters.keys - watch.keys_at_stop; keys != 0) {
    target.reason = fmt::format("{} key(s) were pressed after speaking stopped", keys);
    return target;
  }
  if (!watch.caret || !now) return target;

  auto focused = Field::focused_in(*now);
  auto* field = std::get_if<Field>(&focused);
  if (!field) return target;
  auto caret = field->caret();
  if (!caret) return target;
  if (caret->length != 0) {
    target.reason = fmt::format("{} characters are selected in the field", caret->length);
    return target;
  }
  const std::size_t loc = caret->location;
  std::optional<std::string> before;
  // Reads as many units before the caret as were typed live; the guard keeps the subtraction from
  // going below zero. With the caret at 30 and 12 live units it reads from 18, which becomes base
  // when the text is equal.
  if (loc >= live16) before = field->text_at(loc - live16, live16);
  if (before) {
    if (*before != live) {
      target.reason = fmt::format(
          "the text before the caret is not the live text (caret at {}, {} characters in the field, {} typed live)",
          loc, ax_text::debug(field->char_count()), live16);
      return target;
    }
    target.field = *field;
    target.verified = true;
    target.base = loc - live16;
    return target;
  }
  // The field can be read, yet fewer units precede the caret than were typed live, so the caret
  // cannot stand after the live text.
  if (loc < live16 && field->string_value()) {
    target.reason = fmt::format("the caret is at {}, before the end of the {} characters typed live", loc, live16);
    return target;
  }
  // Without readable text the position is the only evidence: a dictation that began at 18 and
  // typed 12 units must have its caret at 30. verified stays false, and type_edit then skips its
  // read-backs.
  const std::size_t expected_end = *watch.caret + live16;
  if (loc != expected_end) {
    target.reason = fmt::format("the caret is at {}, not at {} where the live text ended", loc, expected_end);
    return target;
  }
  target.field = *field;
  target.base = *watch.caret;
  return target;
}

// The outcomes of writing the edits through the field.
struct Done {
  std::string result;
  std::size_t replaced = 0, typed = 0;
};
// Ends the correction for good: no key presses may follow, because the field may no longer hold
// the live text or its caret may be elsewhere. When certain is false, on_screen is a computed text
// that the field may not hold. NotPossible, in contrast, lets the caller go on to key_road.
struct Stopped {
  std::string on_screen;
  std::string reason;
  std::size_t done = 0;
  bool certain = true;
};
struct NotPossible {
  std::string reason;
};
using InPlace = std::variant<Done, Stopped, NotPossible>;

// Reads the range back up to ten times, 20 ms apart; true once it holds the text.
bool reads_back(const Field& field, std::size_t start16, const std::string& text) {
  for (int read = 0; read < 10; ++read) {
    if (field.text_at(start16, units16(text)) == text) return true;
    pause(milliseconds(20));
  }
  return false;
}

// After the field accepted a write: whether it holds the text, or why not.
std::optional<std::string> check_written(const Field& field, std::size_t start16, const std::string& text) {
  const std::size_t length16 = units16(text);
  for (int read = 0; read < 10; ++read) {
    auto got = field.text_at(start16, length16);
    if (!got) {
      if (read > 0) return std::string("the field reported success but its text did not change");
      // When the text cannot be read, the caret has to vouch for the write. After 4 units at 18 it
      // must be (22, 0), behind the new text, or (18, 4), with the new text selected.
      auto caret = field.caret();
      if (!caret) return std::string("the field reported success but neither its text nor its caret can be read");
      if (*caret == Range{start16 + length16, 0} || *caret == Range{start16, length16}) return std::nullopt;
      return fmt::format("the field reported success but the caret is at ({}, {}), not after the new text",
                         caret->location, caret->length);
    }
    if (*got == text) return std::nullopt;
    pause(milliseconds(20));
  }
  return std::string("the field reported success but its text did not change");
}

class InPlaceCorrection {
 public:
  InPlaceCorrection(window_shell::WindowShell& shell, const Field& field, const Target& target,
                    const std::string& live, const std::vector<PatchEdit>& edits,
                    const target_watch::TargetWatch& watch, const std::function<std::uint64_t()>& generation)
      : shell_(shell), field_(field), verified_(target.verified), base_(target.base), live_(live), edits_(edits),
        watch_(watch), generation_(generation) {}

  // Each edit is first written by the field itself and, if that has no effect, typed over a
  // selection. Going backwards leaves the text before an edit unchanged, so positions taken from
  // live_ hold without adjustment. The generation is checked again for each edit because the
  // pauses leave time for a new dictation to start.
  InPlace run() {
    for (auto classes = field_.dom_classes(); const auto& name : classes) {
      if (name == "native-edit-context") return NotPossible{"this editor keeps its own caret (Monaco, EditContext text path)"};
    }
    const std::size_t n = utf8::length(live_);
    for (std::size_t k = edits_.size(); k-- > 0;) {
      const PatchEdit& edit = edits_[k];
      if (generation_() != watch_.generation) return stop(true, "the next dictation has started");
      std::size_t from = std::min(edit.start, n), to = std::min(edit.end, n);
      std::size_t start16 = base_ + units16(live_, 0, from), len16 = units16(live_, from, to);
      auto old_caret = field_.caret();
      std::optional<std::string> error = field_.select(start16, len16);
      bool selected = !error;
      if (selected) {
        if (auto failure = field_.set_selected_text(edit.text)) error = "writing the selected text failed: " + *failure;
      }
      if (!error) error = check_written(field_, start16, edit.text);
      // Puts the caret back where it was, so that a refused write does not leave a selection that
      // the next key would replace.
      if (selected && error && old_caret) field_.select(old_caret->location, 0);
      if (!error) {
        pause(kSettle);
        ++done_, ++replaced_;
        continue;
      }
      // The wording of the error decides. "did not change" (from check_written) and "writing the
      // selected text failed" lead to typing the edit; any other error, such as a refused
      // selection or a misplaced caret, gives up. Rewording those messages changes the path taken.
      if (error->find("did not change") == std::string::npos &&
          error->find("writing the selected text failed") == std::string::npos)
        return give_up(true, *error);
      if (auto ended = type_edit(edit, start16, len16)) return *ended;
      ++done_, ++typed_;
    }
    std::string result = correction_plan::apply_edits(live_, edits_);
    std::size_t end = base_ + units16(result);
    target_watch::caret_to_end(field_, end);
    std::string written;
    for (const auto& edit : edits_) {
      if (!written.empty()) written += ' ';
      written += fmt::format("{}..{}+{}", edit.start, edit.end, units16(edit.text));
    }
    vx::log("reconcile", "in place: base={} end={} edits(chars)=[{}]", base_, end, written);
    start_caret_watch(end, field_.pid());
    return Done{result, replaced_, typed_};
  }

 private:
  // An edit the field would not write is typed over its selection instead; answers how the correction ends
  // when it cannot go on.
  std::optional<InPlace> type_edit(const PatchEdit& edit, std::size_t start16, std::size_t len16) {
    // Held modifiers are checked until the first keys have gone out. The caret test runs only
    // while no edit is done, as it compares the caret with the end of the unchanged live text.
    if (first_ && target_watch::modifiers_stay_held()) return stop(true, "a modifier key is held");
    if (done_ == 0) {
      if (auto ended = caret_test()) return ended;
    }
    pause(kSettle);
    if (auto failure = field_.select(start16, len16)) return give_up(true, *failure);
    // Cleared after the selection succeeded and before any key goes out: from here give_up can no
    // longer answer NotPossible.
    first_ = false;
    // An empty text is a deletion, and one Backspace removes the whole selection. Its range is not
    // empty, since edits that change nothing are not built.
    if (!edit.text.empty()) typing::type_now(shell_, edit.text);
    else typing::backspace_now(shell_);
    if (verified_) {
      if (!reads_back(field_, start16, edit.text)) return give_up(false, "a typed edit could not be read back where it was typed");
      // The second comparison after the pause catches an editor that changes the text shortly
      // after it was typed, for instance by completing it. What the field holds is then unknown,
      // hence certain is false.
      pause(kSettle);
      if (field_.text_at(start16, units16(edit.text)) != edit.text)
        return give_up(false, "the editor rewrote a typed edit after it was read back");
    } else {
      pause(kSettle);
    }
    return std::nullopt;
  }

  // Whether the editor follows a caret set through its text access; nothing when it does.
  std::optional<InPlace> caret_test() {
    const std::size_t end = base_ + units16(live_);
    pause(kSettle);
    if (field_.caret() != Range{end, 0}) target_watch::caret_to_end(field_, end);
    auto caret = field_.caret();
    if (caret != Range{end, 0}) {
      return stop(true, fmt::format("the caret is at {}, not at the end of the live text ({})", ax_text::debug(caret), end));
    }
    // Also keeps end - 1 below from wrapping around.
    if (end == 0) return stop(true, "no text before the caret to test the editor with");
    if (auto failure = field_.select(end - 1, 0)) return stop(true, *failure);
    // Sends Shift+Right, then Shift+Left, with the caret set one unit before the end. With end 30,
    // an editor that follows goes from (29, 0) to (29, 1) and back to (29, 0). One that kept its
    // own caret at 30 ends at (29, 1) when no text follows, because Shift+Right has nothing to
    // select, or at (30, 0) when text follows.
    typing::arrow_now(shell_, true, true);
    typing::arrow_now(shell_, false, true);
    pause(kSettle);
    caret = field_.caret();
    if (caret == Range{end - 1, 0}) {
      if (auto failure = field_.select(end, 0)) return stop(true, *failure);
      return std::nullopt;
    }
    if (caret == Range{end - 1, 1}) {
      // A plain Right drops the selection that the test left and returns the caret to the end.
      typing::arrow_now(shell_, true, false);
    } else if (caret != Range{end, 0}) {
      return stop(true, fmt::format("the editor answered the caret test with {}, which fits neither way",
                                    ax_text::debug(caret)));
    }
    return give_up(true, "the editor keeps its own caret and does not follow a selection set through Accessibility");
  }

  InPlace stop(bool certain, std::string reason) {
    // The edits done so far are the last done_ ones, as run goes backwards. After one of three
    // edits, on_screen is the live text with just the third applied.
    std::vector<PatchEdit> written(edits_.end() - long(done_), edits_.end());
    std::string on_screen = correction_plan::apply_edits(live_, written);
    if (certain) {
      pause(kSettle);
      target_watch::caret_to_end(field_, base_ + units16(on_screen));
    }
    return Stopped{on_screen, std::move(reason), done_, certain};
  }

  // Once keys were typed for an edit, the screen is no longer the live text: that is a stop, never a fall back
  // to key presses over it.
  InPlace give_up(bool certain, std::string reason) {
    if (done_ > 0 || !first_) return stop(certain, std::move(reason));
    pause(kSettle);
    // Key presses start from the end of the live text, so NotPossible is answered only when the
    // caret could be put there.
    if (target_watch::caret_to_end(field_, base_ + units16(live_))) return NotPossible{std::move(reason)};
    return Stopped{live_, reason + "; the caret could not be put back at the end, so no keys were sent", 0, true};
  }

  // Diagnostics only: where the caret is 0.5, 2 and 5 s after the correction.
  static void start_caret_watch(std::size_t end, std::int32_t pid) {
    try {
      // The detached thread outlives this correction, so it captures plain values and looks the
      // field up again by its pid.
      std::thread([end, pid] {
        auto started = std::chrono::steady_clock::now();
        for (auto wait : {milliseconds(500), milliseconds(1500), milliseconds(3000)}) {
          pause(wait);
          std::optional<Range> caret;
          auto focused = Field::focused_in(pid);
          if (auto* field = std::get_if<Field>(&focused)) caret = field->caret();
          if (caret != Range{end, 0}) {
            auto ms = std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - started).count();
            vx::log("reconcile", "caret watch: {} ms after the correction the caret is at {}, not at the end ({})", ms,
                    ax_text::debug(caret), end);
          }
        }
      }).detach();
    } catch (const std::system_error&) {
      // Without a thread there is only no diagnostics.
    }
  }

  // The members below are mostly references to the caller's objects. typed_live builds and runs
  // the correction in one expression, so they stay valid; do not keep an instance longer.
  window_shell::WindowShell& shell_;
  const Field& field_;
  bool verified_;
  std::size_t base_;
  const std::string& live_;
  const std::vector<PatchEdit>& edits_;
  const target_watch::TargetWatch& watch_;
  const std::function<std::uint64_t()>& generation_;
  // done_ is the sum of the other two and also tells stop how many edits from the end are on
  // screen.
  std::size_t done_ = 0, replaced_ = 0, typed_ = 0;
  bool first_ = true;
};

// Posts the key jobs of a patch, at most 12 presses or characters each, 4 ms apart; false when a modifier key
// stayed held and the rest was not sent.
class KeyJobs {
 public:
  explicit KeyJobs(window_shell::WindowShell& shell) : shell_(shell) {}

  // A count of 30 goes out as 12, 12 and 6, with the modifiers checked before each job. Once ok_
  // is false it stays so, and later calls send nothing.
  bool press(key_events::Key key, std::size_t count) {
    for (std::size_t left = count; left > 0 && ok_; left -= std::min(left, kLargestKeyJob)) {
      if (!may_go()) return false;
      typing::post_key_job(shell_, key, std::min(left, kLargestKeyJob));
      pause(milliseconds(4));
    }
    return ok_;
  }

  bool type(const std::string& text) {
    std::string rest = text;
    while (!rest.empty() && ok_) {
      if (!may_go()) return false;
      std::string tail = without_first_characters(rest, kLargestKeyJob);
      typing::post_typing_job(shell_, rest.substr(0, rest.size() - tail.size()));
      rest = tail;
      pause(milliseconds(4));
    }
    return ok_;
  }

 private:
  bool may_go() {
    if (typing::wait_for_modifiers_released(typing::kModifierWait)) return true;
    vx::log("reconcile", "a modifier key stayed held: the rest of the patch was not typed");
    ok_ = false;
    return false;
  }
  window_shell::WindowShell& shell_;
  bool ok_ = true;
};

void reconcile_patch(window_shell::WindowShell& shell, const std::string& live, const std::string& final_text,
                     const correction_plan::PatchPlan& plan, std::size_t back) {
  vx::log("reconcile",
          "patch in place: {} edit(s), {} chars deleted, {} typed, {} arrow presses (deleting back to the first "
          "change would have removed {})",
          plan.edits.size(), plan.deleted, plan.typed, plan.arrows, back);
  vx::log("reconcile", "live={} final={}", statistics(live), statistics(final_text));
  if (!ax_text::accessibility_trusted(false)) {
    shell.emit("insert-error", target_watch::kNotTrustedSentence);
    return;
  }
  KeyJobs jobs(shell);
  // pos follows the caret in characters. With 20 live characters and [5, 8) replaced by "ab": 12
  // presses left to the end of the edit, 3 Backspaces, 2 characters typed, pos 7; the text is then
  // 19 long, so 12 presses right bring the caret to its end.
  std::size_t pos = utf8::length(live);
  bool sent = true;
  for (auto it = plan.edits.rbegin(); it != plan.edits.rend() && sent; ++it) {
    if (pos > it->end) sent = jobs.press(key_events::Key::Left, pos - it->end);
    sent = sent && jobs.press(key_events::Key::Backspace, it->end - it->start) && jobs.type(it->text);
    pos = it->start + utf8::length(it->text);
  }
  std::size_t length = utf8::length(plan.text);
  if (sent && length > pos) jobs.press(key_events::Key::Right, length - pos);
  shell.emit("inserted", nullptr);
}

// The key road; `from_start` false enters it at its second step (after the field refused the edits).
std::string key_road(window_shell::WindowShell& shell, const Finished& f, std::size_t keep, std::size_t back,
                     const std::string& tail, bool from_start) {
  if (from_start && back == 0 && tail.empty()) {
    shell.emit("inserted", nullptr);
    return f.final_text;
  }
  if (f.patch_in_place && back > 40) {
    auto plan = correction_plan::plan_patch(f.live, f.final_text, f.vocabulary);
    // The patch must delete at most half of what the rewrite would: with back 100, a plan that
    // deletes 50 is taken and one that deletes 51 is not. back of 40 or less goes straight to the
    // rewrite.
    if (plan && plan->deleted * 2 <= back && !target_watch::modifiers_stay_held()) {
      reconcile_patch(shell, f.live, f.final_text, *plan, back);
      return plan->text;
    }
  }
  // The kept start is taken from the live text, not the final one, because case and punctuation
  // may differ there and the screen keeps the live form.
  std::string delivered = first_characters(f.live, keep) + tail;
  vx::log("reconcile", "live={} final={} keep={} back={}", statistics(f.live), statistics(f.final_text), keep, back);
  target_watch::reconcile_replace(shell, back, tail);
  return delivered;
}

// Live typing stopped part-way: the live text is corrected as the rewrite would (Backspace back to the first
// change, paced as a rewrite), and the rest inserted by the road that can promise it (the paste when the keys
// cannot), which answers for itself.
std::string rest_after_stopped_live(window_shell::WindowShell& shell, const Finished& f, const Cells& cells) {
  Target target = check_target(f.watch, f.live, cells.generation);
  if (target.reason) {
    vx::log("reconcile", "live typing stopped part-way and the live text is left as typed: {}. The text is in History.",
            *target.reason);
    shell.emit("insert-error", kLiveStoppedSentence);
    return f.final_text;
  }
  auto [keep, skip] = correction_plan::reconcile_split(f.live, f.final_text, f.vocabulary);
  const std::size_t back = utf8::length(f.live) - keep;
  const std::string tail = without_first_characters(f.final_text, skip);
  // A held modifier can change what Backspace deletes, so nothing is sent then. With back 0 there
  // is no Backspace to protect, and insert_text follows directly.
  if (back > 0 && !typing::wait_for_modifiers_released(typing::kModifierWait)) {
    shell.emit("insert-error", typing::kModifierHeldSentence);
    return f.final_text;
  }
  vx::log("reconcile", "live typing stopped part-way: live={} final={} keep={} back={}; the rest is inserted",
          statistics(f.live), statistics(f.final_text), keep, back);
  const target_watch::RewritePlan plan = target_watch::plan_rewrite(back, 0);
  for (std::size_t presses : plan.backspaces) {
    typing::post_key_job(shell, key_events::Key::Backspace, presses);
    pause(milliseconds(plan.pause_ms));
  }
  text_insertion::insert_text(shell, tail);
  return first_characters(f.live, keep) + tail;
}

// What the live chunks' jobs answered, once every one of them has run.
std::optional<std::string> live_fault(window_shell::WindowShell& shell, const Finished& f) {
  if (!f.live_faults) return std::nullopt;
  // The jobs run later than they are posted, so asking for the first fault before this wait could
  // miss one.
  typing::wait_for_posted_jobs(shell);
  return f.live_faults->first();
}

std::string typed_live(window_shell::WindowShell& shell, const Finished& f, const Cells& cells) {
  if (auto fault = live_fault(shell, f)) {
    // What the field holds is not known, so no correction is built on it.
    vx::log("reconcile", "a live chunk answered \"{}\": the live text is left as typed. The text is in History.",
            *fault);
    shell.emit("insert-error", *fault);
    return f.final_text;
  }
  if (f.live_stopped) return rest_after_stopped_live(shell, f, cells);
  Target target = check_target(f.watch, f.live, cells.generation);
  if (target.reason) {
    vx::log("reconcile", "left the live text as typed: {}. The corrected text is in History.", *target.reason);
    shell.emit("inserted", nullptr);
    return f.final_text;
  }
  // Live "well we go" and final "Well, we went" keep 7 characters and skip 8, so back is 3 and
  // tail is " went".
  auto [keep, skip] = correction_plan::reconcile_split(f.live, f.final_text, f.vocabulary);
  const std::size_t back = utf8::length(f.live) - keep;
  const std::string tail = without_first_characters(f.final_text, skip);
  if (!target.field) return key_road(shell, f, keep, back, tail, true);

  if (back == 0 && tail.empty()) {
    // Every word is the same on screen: nothing is typed, and History keeps the text as it stands there.
    shell.emit("inserted", nullptr);
    return f.live;
  }
  std::vector<PatchEdit> edits;
  std::optional<correction_plan::PatchPlan> plan;
  if (f.patch_in_place) plan = correction_plan::plan_patch(f.live, f.final_text, f.vocabulary);
  if (plan) edits = plan->edits;
  else edits = {{tail, keep, utf8::length(f.live)}};

  InPlace outcome = InPlaceCorrection(shell, *target.field, target, f.live, edits, f.watch, cells.generation).run();
  if (auto* done = std::get_if<Done>(&outcome)) {
    vx::log("reconcile",
            "in place: {} stretch(es) replaced by the field, {} typed over a selection, no caret walk; live={} final={}",
            done->replaced, done->typed, statistics(f.live), statistics(f.final_text));
    shell.emit("inserted", nullptr);
    return done->result;
  }
  if (auto* stopped = std::get_if<Stopped>(&outcome)) {
    vx::log("reconcile", "in place: stopped after {} edit(s): {}. The rest is left as typed{}.", stopped->done,
            stopped->reason, stopped->certain ? "" : "; what is on screen is not certain");
    shell.emit("inserted", nullptr);
    // When the screen is uncertain, the final text is recorded rather than a guess at what the
    // field holds.
    return stopped->certain ? stopped->on_screen : f.final_text;
  }
  vx::log("reconcile", "in place not possible here ({}); using key presses", std::get<NotPossible>(outcome).reason);
  return key_road(shell, f, keep, back, tail, false);
}

void no_target(window_shell::WindowShell& shell, const Finished& f, const Cells& cells) {
  vx::log("note-popup", "no target -> taking popup path, text_len={}", utf8::length(f.final_text));
  std::optional<vx::Bytes> wav;
  if (f.samples16 && cells.wav_of) wav = cells.wav_of(*f.samples16);
  // Held before the card is presented, so the note is already there when the card appears. Without
  // a recording, empty bytes are held, not an absent value.
  if (cells.hold_for_note) cells.hold_for_note(f.final_text, wav ? std::move(wav) : vx::Bytes{});
  vx::log("note-popup", "show_note_popup called");
  if (cells.present_note) cells.present_note({{"text", f.final_text}});
}

}  // namespace

std::string deliver(window_shell::WindowShell& shell, const Finished& finished, const Cells& cells) {
  if (!finished.has_target) {
    no_target(shell, finished, cells);
    return finished.final_text;
  }
  if (finished.live.empty()) {
    text_insertion::insert_text(shell, finished.final_text);
    return finished.final_text;
  }
  return typed_live(shell, finished, cells);
}

// Takes the watch by value because note_stop completes this copy; the caller's stays as it was.
// That has to come before check_target, which compares the input counters with those noted at the
// stop.
void take_back_live_text(window_shell::WindowShell& shell, target_watch::TargetWatch watch, const std::string& live,
                         const std::function<std::uint64_t()>& generation) {
  const std::size_t n = utf8::length(live);
  if (n == 0) {
    vx::log("cancel", "discarded (0 live-typed chars taken back)");
    return;
  }
  target_watch::TargetWatch::note_stop(watch, shell);
  Target target = check_target(watch, live, generation);
  if (target.reason) {
    vx::log("cancel", "left the live text as typed: {}", *target.reason);
    return;
  }
  vx::log("cancel", "discarded ({} live-typed chars taken back)", n);
  // The replacement is empty, so all n live characters are deleted and nothing is typed. This goes
  // by keys even when check_target found a field.
  target_watch::reconcile_replace(shell, n, "");
}

}  // namespace delivery_roads
