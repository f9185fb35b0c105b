// The commands of the vocabulary, the snippets, code mode and the AI polish settings: thin wrappers over the
// clean-up's side files, the code-mode switch and the polish settings.
#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "common/log.hpp"
#include "dictation/code_mode.hpp"
#include "dictation/code_mode_switch.hpp"
#include "dictation/polish_settings.hpp"
#include "dictation/side_files.hpp"

namespace command_bodies {
namespace {

using command_table::Args;
using command_table::ok;
using text_snippets::Snippet;

vx::json snippets_as_json(const std::vector<Snippet>& snippets) {
  vx::json list = vx::json::array();
  for (const auto& snippet : snippets) list.push_back({{"trigger", snippet.trigger}, {"expansion", snippet.expansion}});
  return list;
}

std::vector<Snippet> snippets_from_args(const Args& args, std::string_view key = "snippets") {
  std::vector<Snippet> snippets;
  for (const auto& element : args[key]) {
    snippets.push_back({element.at("trigger").get<std::string>(), element.at("expansion").get<std::string>()});
  }
  return snippets;
}

// A Snippet argument must be an object with the string fields trigger and expansion; other keys are ignored.
std::optional<std::string> check_snippet(const vx::json& value) {
  if (!value.is_object()) return std::string("invalid type: expected struct Snippet");
  for (const char* key : {"trigger", "expansion"}) {
    auto found = value.find(key);
    if (found == value.end()) return fmt::format("missing field `{}`", key);
    if (!found->is_string()) return fmt::format("invalid type for field `{}`, expected a string", key);
  }
  return std::nullopt;
}

}  // namespace

void install_cleanup_commands(command_table::CommandTable& table) {
  table.check_record("Snippet", check_snippet);

  table.implement("get_snippets", [](app_handle::AppHandle& app, const Args&) {
    return ok(snippets_as_json(side_files::read_snippets_for_page(app.data_dir())));
  });
  // A page's save names the list it was made from, so that a snippet added from the chat meanwhile is kept.
  table.implement("save_snippets", [](app_handle::AppHandle& app, const Args& args) {
    if (args.has("base")) side_files::save_snippets_over(app.data_dir(), snippets_from_args(args, "base"), snippets_from_args(args));
    else side_files::save_snippets(app.data_dir(), snippets_from_args(args));
    try {
      app.shell().emit("snippets-changed", nullptr);  // the other windows' pages read the list again
    } catch (const std::exception&) {
    }
    return ok();
  });
  // The page edits the person's own terms only: the code-mode phrases join the vocabulary of a dictation
  // inside the loader, never the list that the page saves back.
  table.implement("get_vocabulary", [](app_handle::AppHandle& app, const Args&) {
    return ok(side_files::read_vocabulary_for_page(app.data_dir()));
  });
  table.implement("save_vocabulary", [](app_handle::AppHandle& app, const Args& args) {
    side_files::save_vocabulary(app.data_dir(), args.get<std::vector<std::string>>("terms"));
    return ok();
  });

  table.implement("set_code_mode", [](app_handle::AppHandle& app, const Args& args) {
    bool enabled = args.boolean("enabled");
    if (auto error = code_mode_switch::set_code_mode(app.shell(), enabled)) return command_table::fail(*error);
    return ok(enabled);
  });
  table.implement("get_code_mode_phrases", [](app_handle::AppHandle&, const Args&) {
    return ok(code_mode::phrases_for_help());
  });

  table.implement("get_polish_settings",
                  [](app_handle::AppHandle&, const Args&) { return ok(polish_settings::get_polish_settings()); });
  table.implement("set_polish_provider", [](app_handle::AppHandle&, const Args& args) {
    if (auto error = polish_settings::set_polish_provider(args.text("provider"))) return command_table::fail(*error);
    return ok();
  });
  table.implement("set_ai_polish_enabled", [](app_handle::AppHandle& app, const Args& args) {
    if (auto error = polish_settings::set_ai_polish_enabled(app.data_dir(), args.boolean("enabled")))
      return command_table::fail(*error);
    return ok();
  });
}

}  // namespace command_bodies
