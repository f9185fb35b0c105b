/*
 * Holds the generated rows and finds rows, bodies and record checks by name. Rows and their index
 * are fixed in the constructor, while bodies and checks are added later and replaced when set
 * again. Lookups answer a null pointer for an unknown name.
 */
#include "app/command_table.hpp"

#include <stdexcept>

namespace command_table {

// A missing key yields a reference to one shared null, so has() and opt() work without an
// exception.
const vx::json& Args::operator[](std::string_view key) const {
  static const vx::json none;
  if (!values_.is_object()) return none;
  auto it = values_.find(key);
  return it == values_.end() ? none : *it;
}

CommandTable::CommandTable() {
  using Base = Kind::Base;
  rows_ = {
#include "command_rows.inc"
  };
  // emplace keeps the first entry, so a repeated name would resolve to the earlier row.
  for (size_t i = 0; i < rows_.size(); ++i) index_.emplace(rows_[i].name, i);
}

const Row* CommandTable::find(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &rows_[it->second];
}

void CommandTable::implement(std::string_view name, Body body) {
  if (!find(name)) throw std::logic_error("no command named " + std::string(name) + " in the table");
  bodies_.insert_or_assign(std::string(name), std::move(body));
}

const Body* CommandTable::body(std::string_view name) const {
  auto it = bodies_.find(name);
  return it == bodies_.end() ? nullptr : &it->second;
}

void CommandTable::check_record(std::string_view kind, RecordCheck check) {
  checks_.insert_or_assign(std::string(kind), std::move(check));
}

const RecordCheck* CommandTable::record_check(std::string_view kind) const {
  auto it = checks_.find(kind);
  return it == checks_.end() ? nullptr : &it->second;
}

}  // namespace command_table
