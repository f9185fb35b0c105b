// The commands of the dictation history: thin wrappers over the history, notes, retention, import and insights
// modules of the library.
#include "app/app_handle.hpp"
#include "app/command_bodies.hpp"
#include "dictation/dictation_services.hpp"
#include "library/history.hpp"
#include "library/history_import.hpp"
#include "library/insights.hpp"
#include "library/notes.hpp"
#include "library/retention.hpp"

namespace command_bodies {
namespace {

using command_table::Args;
using command_table::ok;

// The list and its count both take their filters from here, so a page and its total are asked for
// with the same conditions. The values are matched to the fields of Filters by position: search
// and origin are both text, so swapping them would compile and filter by the wrong field.
history::Filters filters_from(const Args& args) {
  return {args.text("search"), args.text("origin"), args.opt<std::string>("dateFrom"), args.opt<std::string>("dateTo"),
          args.integer("tzOffsetMinutes")};
}

}  // namespace

// Registers the history, note, recording, import and insight commands. No handler here opens or
// holds a database connection; each turns its arguments into plain values, makes its call into a
// library module and wraps the result.
void install_history_commands(command_table::CommandTable& table) {
  table.implement("get_history", [](app_handle::AppHandle&, const Args& args) {
    // Offset and limit are passed on as they came; no range is tested at this level.
    return ok(history::get_history(args.integer("offset"), args.integer("limit"), filters_from(args)));
  });
  table.implement("get_history_count", [](app_handle::AppHandle&, const Args& args) {
    return ok(history::get_history_count(filters_from(args)));
  });
  table.implement("get_history_stats",
                  [](app_handle::AppHandle&, const Args&) { return ok(history::get_history_stats()); });
  table.implement("history_today", [](app_handle::AppHandle&, const Args& args) {
    // The caller supplies the starting moment, so where today begins does not depend on a clock
    // read here.
    return ok(history::history_today(args.text("since")));
  });
  table.implement("delete_history_entries", [](app_handle::AppHandle&, const Args& args) {
    // History entries are named by text ids, whereas the note commands below take whole numbers;
    // the two kinds cannot be exchanged.
    return ok(history::delete_history_impl(args.get<std::vector<std::string>>("ids")));
  });
  table.implement("get_audio", [](app_handle::AppHandle&, const Args& args) {
    // Sound is answered as raw bytes and not as JSON, so the caller must read this reply
    // differently from the others. The recording of a note is answered in the same way.
    return command_table::Reply::of_bytes(history::get_audio(args.text("id")));
  });
  table.implement("vocabulary_usage", [](app_handle::AppHandle&, const Args& args) {
    return ok(history::vocabulary_usage(args.get<std::vector<std::string>>("terms")));
  });

  table.implement("list_notes",
                  [](app_handle::AppHandle&, const Args& args) { return ok(notes::list_notes(args.text("search"))); });
  table.implement("create_note", [](app_handle::AppHandle&, const Args& args) {
    // The command has only a body to give, so the optional second argument stays empty.
    return ok(notes::create_note_impl(args.text("body"), std::nullopt));
  });
  table.implement("update_note", [](app_handle::AppHandle&, const Args& args) {
    notes::update_note(args.integer("id"), args.text("body"));
    return ok();
  });
  table.implement("delete_note", [](app_handle::AppHandle&, const Args& args) {
    notes::delete_note(args.integer("id"));
    return ok();
  });
  table.implement("get_note_audio", [](app_handle::AppHandle&, const Args& args) {
    return command_table::Reply::of_bytes(notes::get_note_audio(args.integer("id")));
  });
  table.implement("create_note_from_pending", [](app_handle::AppHandle& app, const Args&) {
    // The caller sends nothing: the waiting note is taken from the state that the dictation
    // services share. That happens before create_note_from_pending starts, as it is its argument.
    return ok(notes::create_note_from_pending(dictation_services::of(app.shell()).state->pending_note->take()));
  });
  table.implement("open_scratchpad", [](app_handle::AppHandle& app, const Args&) {
    notes::open_scratchpad(app.shell());
    return ok();
  });

  table.implement("get_audio_retention",
                  [](app_handle::AppHandle&, const Args&) { return ok(retention::get_audio_retention()); });
  table.implement("set_audio_retention", [](app_handle::AppHandle&, const Args& args) {
    retention::set_audio_retention(args.integer("days"));
    return ok();
  });
  table.implement("audio_storage", [](app_handle::AppHandle&, const Args& args) {
    // Takes the same age limit as delete_recordings, so a caller can ask about the stored audio
    // with the very number of days it would then delete by.
    return ok(retention::audio_storage(args.integer("olderThanDays")).to_json());
  });
  table.implement("delete_recordings", [](app_handle::AppHandle&, const Args& args) {
    return ok(retention::delete_recordings(args.integer("olderThanDays")).to_json());
  });

  table.implement("scan_history_sources",
                  [](app_handle::AppHandle&, const Args&) { return ok(history_import::scan_history_sources()); });
  table.implement("inspect_history_file", [](app_handle::AppHandle&, const Args& args) {
    return ok(history_import::inspect_history_file(args.text("path")));
  });
  table.implement("import_history", [](app_handle::AppHandle&, const Args& args) {
    // Nothing is remembered here from a scan or an inspection, so the source, the path and the
    // choice about audio have to be sent in full, even for a file that has just been inspected.
    return ok(history_import::import_history(args.text("sourceApp"), args.text("path"), args.boolean("withAudio"))
                  .to_json());
  });

  table.implement("insights", [](app_handle::AppHandle&, const Args& args) {
    // Both the date and the offset come from the caller, so that the figures can follow the user's
    // own calendar day and not the UTC one.
    return ok(insights::insights(args.text("today"), args.integer("tzOffsetMinutes")));
  });
}

}  // namespace command_bodies
