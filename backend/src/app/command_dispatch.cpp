/*
 * Turns a call from a page into one answer: the row is found by name, the arguments are checked
 * against the row's kinds, the body runs, and its reply or exception becomes the response.
 * Synchronous rows run inside handle(); asynchronous ones are moved into a runtime task that goes
 * through the same run_call(). The checking helpers return a mismatch text or nothing, and
 * decode_arguments() wraps that text with the key and the command. Around the body, a per-thread
 * commit count decides whether a failure's sentence must be replaced.
 */
#include "app/command_dispatch.hpp"

#include <fmt/format.h>

#include <limits>
#include <memory>

#include "common/failure.hpp"
#include "common/json_read.hpp"
#include "common/log.hpp"
#include "common/threads.hpp"
#include "protection/crypt_vfs.hpp"

namespace command_dispatch {
namespace {

using command_table::Kind;
using Base = Kind::Base;

// The default covers Json and Named, which check_scalar does not reject, so "a value" is a
// fallback for kinds without wording of their own.
std::string expected_of(Base base) {
  switch (base) {
    case Base::Text: return "a string";
    case Base::Int: return "i64";
    case Base::Uint: return "u64";
    case Base::Uint8: return "u8";
    case Base::Size: return "usize";
    case Base::Num: return "f64";
    case Base::Bool: return "a boolean";
    default: return "a value";
  }
}

std::string invalid_type(const vx::json& v, Base base) { return json_read::invalid_type(v, expected_of(base)); }

// For a value of the right type but outside the kind's range, such as 256 for a Uint8; a value of
// the wrong type goes through invalid_type.
std::string invalid_value(const vx::json& v, Base base) { return json_read::invalid_value(v, expected_of(base)); }

// Checks one scalar against its kind; answers the JSON reader's description of a mismatch.
std::optional<std::string> check_scalar(const vx::json& v, Base base) {
  switch (base) {
    case Base::Text:
      if (!v.is_string()) return invalid_type(v, base);
      return std::nullopt;
    case Base::Bool:
      if (!v.is_boolean()) return invalid_type(v, base);
      return std::nullopt;
    // Whole numbers pass as well: 3 is as good as 3.5 here, and Args::number converts either.
    case Base::Num:
      if (!v.is_number()) return invalid_type(v, base);
      return std::nullopt;
    case Base::Int:
      // Non-negative numbers parsed from JSON are stored as unsigned, so the upper limit is tested
      // in this branch: 9223372036854775807 passes and 9223372036854775808 is an invalid value.
      // Negative ones take the signed branch below, and 1.5 falls through to an invalid type.
      if (v.is_number_unsigned()) {
        if (v.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
          return invalid_value(v, base);
        return std::nullopt;
      }
      if (v.is_number_integer()) return std::nullopt;
      return invalid_type(v, base);
    case Base::Uint:
    case Base::Size:
    case Base::Uint8: {
      if (!v.is_number_integer()) return invalid_type(v, base);  // true for signed and unsigned whole numbers
      if (v.is_number_unsigned()) {
        if (base == Base::Uint8 && v.get<std::uint64_t>() > 255) return invalid_value(v, base);
        return std::nullopt;
      }
      // Reached by a number held as signed, which is how a parsed -1 arrives; it is a whole
      // number, so the complaint is about its value and not its type.
      std::int64_t n = v.get<std::int64_t>();
      if (n < 0 || (base == Base::Uint8 && n > 255)) return invalid_value(v, base);
      return std::nullopt;
    }
    case Base::Json:
    case Base::Named:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> check_element(const command_table::CommandTable& table, const Kind& kind,
                                         const vx::json& v) {
  // A named kind without a registered check accepts whatever JSON came, so a missing registration
  // shows up in the body and not here.
  if (kind.base == Base::Named) {
    if (const auto* check = table.record_check(kind.named)) return (*check)(v);
    return std::nullopt;
  }
  return check_scalar(v, kind.base);
}

// A list stops at its first bad element, and the text does not say which position it had. An empty
// array passes.
std::optional<std::string> check_kind(const command_table::CommandTable& table, const Kind& kind,
                                      const vx::json& v) {
  if (!kind.list) return check_element(table, kind, v);
  if (!v.is_array()) return json_read::invalid_type(v, "a sequence");
  for (const auto& element : v) {
    if (auto problem = check_element(table, kind, element)) return problem;
  }
  return std::nullopt;
}

// A body that failed after a commit of the person's data on this thread: whatever it committed may stand, whatever
// its sentence says (a store can end a commit in an error after the new pages are in), so the person is told so.
std::string failure_after_commits(const command_table::Row& row, std::string failure) {
  // The original sentence goes to the log, since the person is shown the general one instead.
  vx::log("dispatch", "{} failed after a write of its own had committed: {}", row.name, failure);
  return kMayStandSentence;
}

std::string invalid_args(const std::string& key, const std::string& command, const std::string& inner) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, inner);
}

}  // namespace

// On a failure `values` holds the arguments decoded before the failing one, so use it after an
// empty result alone.
std::optional<std::string> decode_arguments(const command_table::CommandTable& table, const command_table::Row& row,
                                            const window_shell::Call& call, vx::json& values) {
  values = vx::json::object();
  for (const auto& param : row.params) {
    if (call.refused && call.refused->key == param.key) return invalid_args(param.key, row.name, call.refused->text);
    // This comes before the optional test, so a row with any parameter refuses a bytes payload,
    // even if all its parameters are optional. A command that takes bytes needs a row without
    // parameters.
    if (call.bytes) {
      return invalid_args(param.key, row.name,
                          fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                      row.name, param.key));
    }
    const vx::json* found = nullptr;
    if (call.payload.is_object()) {
      auto it = call.payload.find(param.key);
      if (it != call.payload.end()) found = &*it;
    }
    // Null counts as absent for an optional parameter alone. For a required one it goes on to
    // check_kind, where a Text parameter reports an invalid type.
    if (param.kind.optional && (!found || found->is_null())) {
      values[param.key] = nullptr;
      continue;
    }
    if (!found) {
      return invalid_args(param.key, row.name,
                          fmt::format("command {} missing required key {}", row.name, param.key));
    }
    if (auto problem = check_kind(table, param.kind, *found)) return invalid_args(param.key, row.name, *problem);
    values[param.key] = *found;
  }
  // A key given twice under a key the command does not read still refuses the call.
  if (call.refused) return invalid_args(json_read::quoted_part(call.refused->key), row.name, call.refused->text);
  return std::nullopt;
}

// Responds once on each path. Arguments are decoded before the body is looked up, so a bad
// argument is reported even for a command that has no body.
void run_call(const command_table::CommandTable& table, const command_table::Row& row, app_handle::AppHandle& app,
              window_shell::Call& call, command_table::Args::Moment arrived) {
  vx::json values;
  if (auto failure = decode_arguments(table, row, call, values)) {
    call.respond(window_shell::Answer::of_failure(*failure));
    return;
  }
  const command_table::Body* body = table.body(row.name);
  if (!body) {
    call.respond(window_shell::Answer::of_failure(row.name + " is not available in this build yet."));
    return;
  }
  command_table::Args args(row.name, std::move(values), std::move(call.bytes), arrived);
  window_shell::Answer answer;
  // The count belongs to the thread and is compared with its value after the body, so commits of
  // earlier calls do not matter. Commits that a body causes on another thread are not seen.
  const std::uint64_t commits_before = crypt_vfs::commits_on_this_thread();
  bool says_what_stands = false;
  try {
    answer = (*body)(app, args);
  } catch (const vx::StandingFailure& failure) {
    // Kept first of the handlers: it sets the flag that lets the failure's own sentence through
    // unchanged.
    answer = window_shell::Answer::of_failure(failure.what());
    says_what_stands = true;
  } catch (const vx::Failure& failure) {
    answer = window_shell::Answer::of_failure(failure.what());
  } catch (const std::exception& error) {
    answer = window_shell::Answer::of_failure(error.what());
  }
  // Tests the answer and not the exception, so a body that returns a failure after a commit is
  // treated like one that throws.
  if (answer.kind == window_shell::Answer::Kind::Failure && !says_what_stands &&
      crypt_vfs::commits_on_this_thread() != commits_before)
    answer.failure = failure_after_commits(row, std::move(answer.failure));
  call.respond(std::move(answer));
}

// The task keeps `this` and a pointer into the table's rows. The rows are filled in the table's
// constructor and not changed later, so the pointer holds as long as the table, the dispatcher and
// the app outlive the queued tasks.
bool Dispatcher::handle(window_shell::Call& call) {
  const command_table::Row* row = table_.find(call.name);
  if (!row) return false;
  const auto arrived = std::chrono::steady_clock::now();
  if (row->mode == command_table::Mode::Sync) {
    run_call(table_, *row, app_, call, arrived);
    return true;
  }
  // handle() may return before the task starts, so the call is moved out of the caller's hands;
  // the run and the closing answer share it.
  auto owned = std::make_shared<window_shell::Call>(std::move(call));
  // A call the runtime had not begun when the stop came is told so and never runs.
  app_.runtime().spawn([this, row, owned, arrived] { run_call(table_, *row, app_, *owned, arrived); }, row->name,
                       [owned] { owned->respond(window_shell::Answer::of_failure(vx::kClosingSentence)); });
  return true;
}

}  // namespace command_dispatch
