#pragma once
// The table of named commands: one row per command (generated from commands.table) with its mode and its
// arguments' keys and kinds, and the body that each owning subsystem installs with `implement`. A row without a
// body decodes its arguments and answers "NAME is not available in this build yet.".
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/files.hpp"
#include "common/json.hpp"
#include "common/json_read.hpp"
#include "platform/window_shell.hpp"

namespace app_handle {
class AppHandle;
}

namespace command_table {

enum class Mode { Sync, Async };

struct Kind {
  enum class Base { Text, Int, Uint, Uint8, Size, Num, Bool, Json, Named } base;
  bool list = false;
  bool optional = false;
  std::string named;  // the record's name for Base::Named
};

struct Param {
  std::string key;
  Kind kind;
};

struct Row {
  std::string name;
  Mode mode;
  std::vector<Param> params;
  bool bytes_out = false;  // answers raw bytes
  bool bytes_in = false;   // takes the raw request body
};

// The decoded arguments of one call. Every key of the row is present: optional ones that were absent or null
// hold null. Values have been checked against their kinds, so the getters below only convert.
class Args {
 public:
  using Moment = std::chrono::steady_clock::time_point;
  Args(std::string command, vx::json values, std::optional<vx::Bytes> bytes,
       Moment arrived = std::chrono::steady_clock::now())
      : command_(std::move(command)), values_(std::move(values)), bytes_(std::move(bytes)), arrived_(arrived) {}

  const std::string& command() const { return command_; }
  const vx::json& operator[](std::string_view key) const;
  bool has(std::string_view key) const { return !(*this)[key].is_null(); }

  std::string text(std::string_view key) const { return (*this)[key].get<std::string>(); }
  std::int64_t integer(std::string_view key) const { return (*this)[key].get<std::int64_t>(); }
  std::uint64_t uinteger(std::string_view key) const { return (*this)[key].get<std::uint64_t>(); }
  double number(std::string_view key) const { return (*this)[key].get<double>(); }
  bool boolean(std::string_view key) const { return (*this)[key].get<bool>(); }
  template <typename T>
  T get(std::string_view key) const { return (*this)[key].get<T>(); }
  template <typename T>
  std::optional<T> opt(std::string_view key) const {
    const auto& v = (*this)[key];
    if (v.is_null()) return std::nullopt;
    return v.get<T>();
  }
  // The raw request body, when the call carried bytes instead of JSON.
  const std::optional<vx::Bytes>& bytes() const { return bytes_; }
  // When the call arrived; an asynchronous one may have waited for a worker since.
  Moment arrived() const { return arrived_; }

 private:
  std::string command_;
  vx::json values_;
  std::optional<vx::Bytes> bytes_;
  Moment arrived_;
};

// What a body gives back. A body may also throw vx::Failure; its sentence is the answer.
using Reply = window_shell::Answer;
using Body = std::function<Reply(app_handle::AppHandle&, const Args&)>;

// A reader that checks one named record; answers the mismatch text or nothing when the value fits.
using RecordCheck = std::function<std::optional<std::string>(const vx::json&)>;

// The check of a record whose reader throws json_read::Error on the first bad key.
template <typename Reader>
RecordCheck record_check_of(Reader reader) {
  return [reader](const vx::json& value) { return json_read::problem_of([&] { reader(value); }); };
}

class CommandTable {
 public:
  CommandTable();  // the generated rows, no bodies yet

  const Row* find(std::string_view name) const;
  const std::vector<Row>& rows() const { return rows_; }

  // Installs the body of a command of the table; naming a command that is not in the table is a build fault.
  void implement(std::string_view name, Body body);
  const Body* body(std::string_view name) const;

  // Registers the check of a named record kind (for example "Snippet"); kinds without one accept any JSON.
  void check_record(std::string_view kind, RecordCheck check);
  const RecordCheck* record_check(std::string_view kind) const;

 private:
  std::vector<Row> rows_;
  std::map<std::string, size_t, std::less<>> index_;
  std::map<std::string, Body, std::less<>> bodies_;
  std::map<std::string, RecordCheck, std::less<>> checks_;
};

// Shorthands for bodies.
inline Reply ok(vx::json value = nullptr) { return Reply::of_json(std::move(value)); }
// An ordered body keeps its keys' order on the way to the page.
template <std::same_as<vx::ordered_json> Ordered>
Reply ok(Ordered value) { return Reply::of_json(std::move(value)); }
inline Reply fail(std::string sentence) { return Reply::of_failure(std::move(sentence)); }

}  // namespace command_table
