// Files attached to the next chat message: the composer's attach and forget.
#include "app/command_bodies.hpp"
#include "assistant/documents/assistant_files.hpp"
#include "common/failure.hpp"

namespace command_bodies {

// Both handlers hand one text argument to assistant_files and answer in JSON: attaching gives back
// the attached file's description, forgetting gives back null.
void install_assistant_file_commands(command_table::CommandTable& table) {
  table.implement("assistant_file_attach", [](app_handle::AppHandle&, const command_table::Args& args) {
    auto attached = assistant_files::attach(args.text("path"));
    // attach returns a variant. A refusal leaves here as a vx::Failure carrying its sentence, so
    // the std::get below only ever meets an Attached.
    if (auto* refused = std::get_if<assistant_files::Refusal>(&attached)) throw vx::Failure(refused->sentence);
    return window_shell::Answer::of_json(std::get<assistant_files::Attached>(attached).to_json());
  });
  table.implement("assistant_file_forget", [](app_handle::AppHandle&, const command_table::Args& args) {
    assistant_files::forget(args.text("id"));
    return window_shell::Answer::of_json(vx::ordered_json(nullptr));
  });
}

}  // namespace command_bodies
