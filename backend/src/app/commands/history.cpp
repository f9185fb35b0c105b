// The commands of the dictation history: thin wrappers over the history, notes, retention, import and insights
// modules of the library.
#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "library/history.hpp"

namespace command_bodies {
namespace {

using command_table::Args;
using command_table::ok;

history::Filters filters_from(const Args& args) {
  return {args.text("search"), args.text("origin"), args.opt<std::string>("dateFrom"), args.opt<std::string>("dateTo"),
          args.integer("tzOffsetMinutes")};
}

}  // namespace

void install_history_commands(command_table::CommandTable& table) {
  table.implement("get_history", [](app_handle::AppHandle&, const Args& args) {
    return ok(history::get_history(args.integer("offset"), args.integer("limit"), filters_from(args)));
  });
  table.implement("get_history_count", [](app_handle::AppHandle&, const Args& args) {
    return ok(history::get_history_count(filters_from(args)));
  });
  table.implement("get_history_stats",
                  [](app_handle::AppHandle&, const Args&) { return ok(history::get_history_stats()); });
  table.implement("history_today", [](app_handle::AppHandle&, const Args& args) {
    return ok(history::history_today(args.text("since")));
  });
  table.implement("delete_history_entries", [](app_handle::AppHandle&, const Args& args) {
    return ok(history::delete_history_impl(args.get<std::vector<std::string>>("ids")));
  });
  table.implement("get_audio", [](app_handle::AppHandle&, const Args& args) {
    return command_table::Reply::of_bytes(history::get_audio(args.text("id")));
  });
  table.implement("vocabulary_usage", [](app_handle::AppHandle&, const Args& args) {
    return ok(history::vocabulary_usage(args.get<std::vector<std::string>>("terms")));
  });
}

}  // namespace command_bodies
