// The commands of the prompt palette: opening, hiding and sizing its window, the Prompts page from it, using a
// prompt and its shortcut. The window work is posted to the main thread; every command answers at once except
// `use_prompt`, which runs on a worker.
#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "app/main_window.hpp"
#include "common/utf8.hpp"
#include "library/prompt_palette.hpp"

namespace command_bodies {

using command_table::Args;
using command_table::ok;

void install_palette_commands(command_table::CommandTable& table) {
  table.implement("open_prompt_palette", [](app_handle::AppHandle& app, const Args&) {
    prompt_palette::open_prompt_palette(app.shell());
    return ok();
  });
  table.implement("hide_prompt_palette", [](app_handle::AppHandle& app, const Args&) {
    prompt_palette::hide_prompt_palette_impl(app.shell());
    return ok();
  });
  table.implement("set_palette_height", [](app_handle::AppHandle& app, const Args& args) {
    prompt_palette::set_palette_height(app.shell(), args.number("height"));
    return ok();
  });
  table.implement("open_prompts_page", [](app_handle::AppHandle& app, const Args& args) {
    auto& shell = app.shell();
    prompt_palette::hide_prompt_palette_impl(shell);
    main_window::bring_app_to_front(shell);
    if (!shell.has_window(main_window::kLabel)) return ok();
    std::string query(utf8::trim_white_space(args.opt<std::string>("query").value_or("")));
    if (!query.empty()) {
      shell.emit("prompts-search", query);
    } else {
      shell.emit("navigate", "prompts");
    }
    return ok();
  });
  table.implement("use_prompt", [](app_handle::AppHandle& app, const Args& args) {
    return ok(prompt_palette::use_prompt(app.shell(), args.integer("id"), args.text("mode")));
  });
  table.implement("get_palette_hotkey", [](app_handle::AppHandle&, const Args&) {
    return ok(prompt_palette::get_palette_hotkey());
  });
  table.implement("set_palette_hotkey", [](app_handle::AppHandle& app, const Args& args) {
    if (auto failure = prompt_palette::set_palette_hotkey(app.shell(), args.text("hotkey")))
      return command_table::fail(*failure);
    return ok();
  });
}

}  // namespace command_bodies
