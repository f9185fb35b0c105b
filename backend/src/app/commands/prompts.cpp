// The commands of the prompt library: each opens its own store connection, runs one operation of the prompt
// store and answers; the store's failures (sentences and the two codes) pass through unchanged.
#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "common/failure.hpp"
#include "common/log.hpp"
#include "app/app_context.hpp"
#include "common/offline_gate.hpp"
#include "library/prompt_catalogue.hpp"
#include "library/prompts.hpp"
#include "library/prompts_library.hpp"
#include "library/prompts_pictures.hpp"

namespace command_bodies {
namespace {

using command_table::Args;
using command_table::ok;

// Fills the command table with handlers for stored prompts, for the downloadable library and for
// prompt pictures. A handler turns the call's arguments into the store's own types, runs the store
// operation and wraps the result as an answer. Handlers that need the database hold its connection
// in a local for that one call, so nothing is kept in memory here between calls. Rows and picture
// files are tied by name: saving first holds the pictures it names, and pruning asks the database
// which names are still in use before it deletes files.
void install_store_commands(command_table::CommandTable& table) {
  table.check_record("Query", prompts::check_query);
  table.check_record("PromptInput", prompts::check_input);

  table.implement("search_prompts", [](app_handle::AppHandle&, const Args& args) {
    auto db = prompts::open_prompts_db();
    // Runs the same search as page_prompts but answers only the rows; the rest of the page record
    // is dropped.
    return ok(prompts::prompts_to_value(prompts::search_page(db.get(), prompts::query_from(args["query"])).rows));
  });
  table.implement("page_prompts", [](app_handle::AppHandle&, const Args& args) {
    auto db = prompts::open_prompts_db();
    return ok(prompts::page_to_value(prompts::search_page(db.get(), prompts::query_from(args["query"]))));
  });
  table.implement("get_prompt", [](app_handle::AppHandle&, const Args& args) {
    auto db = prompts::open_prompts_db();
    auto prompt = prompts::get(db.get(), args.integer("id"));
    // An id with no prompt is an answer, not a failure: the caller gets JSON null and has to test
    // for it.
    return ok(prompt ? vx::json(prompts::to_value(*prompt)) : vx::json(nullptr));
  });
  table.implement("prompt_facet_values", [](app_handle::AppHandle&, const Args& args) {
    auto db = prompts::open_prompts_db();
    return ok(prompts::facet_values(db.get(), args.text("column"), args.text("scope")));
  });
  table.implement("save_prompt", [](app_handle::AppHandle&, const Args& args) {
    auto input = prompts::input_from_value(args["input"]);
    // Collects the prompt's own picture and then one entry for each example, so a prompt with two
    // examples gives three names. Nothing is filtered here: an empty image goes into the list like
    // the others.
    std::vector<std::string> pictures = {input.image};
    for (const auto& example : input.examples) pictures.push_back(example.image);
    // Comes before the save, so the named files are held before a row that refers to them is
    // written.
    prompts::hold_named_images(prompts::prompt_image_dir_path(), pictures);
    auto db = prompts::open_prompts_db();
    return ok(prompts::save(db.get(), input));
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
    // Read outside the try because the catch block names the id in its log line.
    const std::int64_t id = args.integer("id");
    try {
      // Opening is inside the try as well, so a locked store met while opening is translated in
      // the same way as one met while saving.
      auto db = prompts::open_prompts_db();
      return ok(prompts::save_from_library(db.get(), id));
    } catch (const vx::Failure& f) {
      // Only the text equal to kLocked is exchanged for kNotArrived; other failure texts reach the
      // caller as they were thrown.
      std::string failure = f.what() == std::string(prompts::kLocked) ? prompts::kNotArrived : f.what();
      // rfind with position 0 is a prefix test. A code such as "library-x" is logged as it stands,
      // while a full sentence is logged only as "refused or unreachable", although the caller
      // still gets the sentence.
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

void install_catalogue_commands(command_table::CommandTable& table) {
  table.implement("fetch_prompt_library", [](app_handle::AppHandle& app, const Args&) {
    // Asked before start_fetch, so a refusal leaves no download begun.
    if (auto why = offline_gate::refusal(prompt_catalogue::kOfflineSentence)) return command_table::fail(*why);
    // A second call while a download runs starts nothing.
    prompt_catalogue::start_fetch(app.shell(), prompt_catalogue::site_address(app_context::kMakerSite));
    // Says only that the request was taken. How the download went has to be learned elsewhere, for
    // example through prompt_library_status.
    return ok();
  });
  table.implement("prompt_library_status", [](app_handle::AppHandle&, const Args&) {
    auto db = prompts::open_prompts_db();
    return ok(prompts::to_value(prompts::library_status(db.get())));
  });
  table.implement("clear_prompt_library", [](app_handle::AppHandle&, const Args&) {
    auto db = prompts::open_prompts_db();
    // The count must be read before the replacement below, which empties the library. A negative
    // count is answered as 0.
    std::int64_t count = std::max<std::int64_t>(0, prompts::library_status(db.get()).count);
    // Clearing is a replacement with an empty list.
    prompts::replace_library(db.get(), {});
    vx::log("prompts", "library cleared: {} prompts removed", count);
    return ok(count);
  });
}

void install_picture_commands(command_table::CommandTable& table) {
  table.implement("prompt_image_dir", [](app_handle::AppHandle&, const Args&) {
    return ok(prompts::prompt_image_dir_path().string());
  });
  table.implement("read_prompt_image_source", [](app_handle::AppHandle&, const Args& args) {
    // Answers the picture as raw bytes, not as a JSON value like the commands around it.
    return window_shell::Answer::of_bytes(prompts::read_image_source(args.text("path")));
  });
  table.implement("store_prompt_image", [](app_handle::AppHandle&, const Args& args) {
    // The bytes may be absent from the call, so this has to come before the dereference below.
    if (!args.bytes()) return command_table::fail("Expected image bytes.");
    const auto& bytes = *args.bytes();
    // An image of exactly kImageLimit bytes is still accepted; one byte more is refused before
    // anything is written.
    if (bytes.size() > prompts::kImageLimit) return command_table::fail("That image is too large.");
    // The view only reinterprets the bytes held by args and copies nothing. The file name comes
    // from store_image, and the caller needs the answered name to refer to the picture.
    std::string name = prompts::store_image(prompts::prompt_image_dir_path(),
                                            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    vx::log("prompts", "image stored: {} ({} bytes)", name, bytes.size());
    return ok(name);
  });
  table.implement("prune_prompt_images", [](app_handle::AppHandle&, const Args&) {
    auto db = prompts::open_prompts_db();
    // The names in use are read first, since they are what prune_images compares the folder with.
    // A picture stored but not yet named by a saved prompt is not in this list.
    auto in_use = prompts::referenced_images(db.get());
    int deleted = prompts::prune_images(prompts::prompt_image_dir_path(), in_use);
    if (deleted > 0) vx::log("prompts", "pruned {} unreferenced image(s)", deleted);
    return ok(deleted);
  });
}

}  // namespace

void install_prompt_commands(command_table::CommandTable& table) {
  install_store_commands(table);
  install_catalogue_commands(table);
  install_picture_commands(table);
}

}  // namespace command_bodies
