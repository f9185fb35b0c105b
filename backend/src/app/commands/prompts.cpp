// The commands of the prompt library: each opens its own store connection, runs one operation of the prompt
// store and answers; the store's failures (sentences and the two codes) pass through unchanged.
#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "common/failure.hpp"
#include "common/log.hpp"
#include "library/prompts.hpp"

namespace command_bodies {
namespace {

using command_table::Args;
using command_table::ok;

void install_store_commands(command_table::CommandTable& table) {
  table.check_record("Query", prompts::check_query);
  table.check_record("PromptInput", prompts::check_input);

  table.implement("search_prompts", [](app_handle::AppHandle&, const Args& args) {
    auto db = prompts::open_prompts_db();
    return ok(prompts::prompts_to_value(prompts::search_page(db.get(), prompts::query_from(args["query"])).rows));
  });
  table.implement("page_prompts", [](app_handle::AppHandle&, const Args& args) {
    auto db = prompts::open_prompts_db();
    return ok(prompts::page_to_value(prompts::search_page(db.get(), prompts::query_from(args["query"]))));
  });
  table.implement("get_prompt", [](app_handle::AppHandle&, const Args& args) {
    auto db = prompts::open_prompts_db();
    auto prompt = prompts::get(db.get(), args.integer("id"));
    return ok(prompt ? vx::json(prompts::to_value(*prompt)) : vx::json(nullptr));
  });
  table.implement("prompt_facet_values", [](app_handle::AppHandle&, const Args& args) {
    auto db = prompts::open_prompts_db();
    return ok(prompts::facet_values(db.get(), args.text("column"), args.text("scope")));
  });
  table.implement("save_prompt", [](app_handle::AppHandle&, const Args& args) {
    auto db = prompts::open_prompts_db();
    return ok(prompts::save(db.get(), prompts::input_from_value(args["input"])));
  });
  table.implement("delete_prompt", [](app_handle::AppHandle&, const Args& args) {
    auto db = prompts::open_prompts_db();
    prompts::delete_prompt(db.get(), args.integer("id"));
    return ok();
  });
  table.implement("duplicate_prompt", [](app_handle::AppHandle&, const Args& args) {
    auto db = prompts::open_prompts_db();
    return ok(prompts::duplicate(db.get(), args.integer("id")));
  });
  table.implement("set_prompt_favourite", [](app_handle::AppHandle&, const Args& args) {
    auto db = prompts::open_prompts_db();
    prompts::set_favourite(db.get(), args.integer("id"), args.boolean("on"));
    return ok();
  });
  table.implement("save_library_prompt", [](app_handle::AppHandle&, const Args& args) {
    const std::int64_t id = args.integer("id");
    try {
      auto db = prompts::open_prompts_db();
      return ok(prompts::save_from_library(db.get(), id));
    } catch (const vx::Failure& f) {
      std::string failure = f.what() == std::string(prompts::kLocked) ? prompts::kNotArrived : f.what();
      vx::log("prompts", "save of Library prompt {} not made: {}", id,
              failure.rfind("library-", 0) == 0 ? failure : "refused or unreachable");
      return command_table::fail(failure);
    }
  });
  table.implement("saved_copy_of_prompt", [](app_handle::AppHandle&, const Args& args) {
    auto db = prompts::open_prompts_db();
    auto copy = prompts::saved_copy_of(db.get(), args.integer("id"));
    return ok(copy ? vx::json(*copy) : vx::json(nullptr));
  });
}

}  // namespace

void install_prompt_commands(command_table::CommandTable& table) { install_store_commands(table); }

}  // namespace command_bodies
