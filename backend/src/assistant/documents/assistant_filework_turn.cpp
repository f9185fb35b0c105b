// The file-work turn: the command thread stores the person's message and an empty reply and starts one thread
// ("assistant-file-turn") that reads the files, plans, and ends the reply as a notice, a counted result, a local
// answer streamed by the chat service, a consent card for a cloud engine, or a failure.
#include <fmt/format.h>

#include "assistant/chat/assistant_context.hpp"
#include "assistant/documents/assistant_filework.hpp"
#include "assistant/router/assistant_router.hpp"
#include "assistant/router/assistant_tips.hpp"
#include "common/failure.hpp"
#include "common/log.hpp"
#include "common/threads.hpp"
#include "common/utf8.hpp"
#include "library/retention.hpp"

namespace assistant_filework {
namespace {

using Clock = std::chrono::steady_clock;
// Both ends count as valid in offset_of: 960 and -960 are taken as given, while 961 falls back to
// the backend's own offset.
constexpr std::int64_t kMostOffsetMinutes = 960;
// on_send compares the message with this exact text to choose the title's source; any other
// wording is itself used for the title.
constexpr const char* kSummarizeThis = "Summarize this.";

// Everything the thread needs, held by value because it outlives the call that starts it. It
// carries no sqlite3 handle: run_turn opens a connection of its own. on_send and retry fill it by
// position, so the order of the fields matters.
struct Work {
  std::shared_ptr<assistant_chat::Chats> chats;
  // No function here reads it; holding it keeps the ToolTurn alive for as long as the thread's
  // work exists.
  std::shared_ptr<assistant_chat::ToolTurn> turn;
  std::int64_t conversation_id = 0, user_id = 0, reply_id = 0;
  std::string text;
  std::vector<assistant_files::Entry> entries;
  std::int64_t offset = 0;
  std::string chat_id;
  bool start_anyway = false;
};

std::int64_t offset_of(const assistant_chat::AppBackend& backend, std::optional<std::int64_t> given) {
  if (given && *given >= -kMostOffsetMinutes && *given <= kMostOffsetMinutes) return *given;
  return backend.local_offset();
}

// stored_file_ids reads "fileIds" back when a reply is retried, so that key and its array of ids
// must stay in step with this function.
vx::json file_payload(const std::vector<assistant_files::Entry>& entries) {
  vx::json files = vx::json::array(), ids = vx::json::array();
  for (const auto& e : entries) {
    files.push_back({{"name", e.name}, {"kind", assistant_files::wire_word(e.kind)}, {"size", e.size},
                     {"sizeText", assistant_files::size_words(e.size)}});
    ids.push_back(e.id);
  }
  return {{"route", "file"}, {"tool", nullptr}, {"files", files}, {"fileIds", ids}};
}

// The first step of every file reply, stored by on_send and retry before the thread starts; answer
// later replaces it with "writing" for a local engine.
const vx::json& reading_step() {
  static const vx::json step = {{"step", "reading_file"}};
  return step;
}

// Progress only, so a failed emit is swallowed and the answer goes on. answer calls it twice:
// first without a chat id, then with the one the started chat received.
void emit_writing(const Work& w, const std::optional<std::string>& chat_id) {
  try {
    w.chats->backend().emit("assistant-tool-step", {{"conversationId", w.conversation_id}, {"messageId", w.reply_id},
                                                    {"step", "writing"}, {"chatId", vx::or_null(chat_id)}});
  } catch (const std::exception&) {
  }
}

// Counts each change from white space to other text, so runs of spaces and blank ends add nothing:
// "  two words " gives 2 and an empty text 0. The loop has no step of its own; decode moves `at`
// forward.
std::uint64_t word_count(std::string_view text) {
  std::uint64_t words = 0;
  bool inside = false;
  for (std::size_t at = 0; at < text.size();) {
    const bool space = utf8::is_white_space(utf8::decode(text, at));
    if (!space && !inside) ++words;
    inside = !space;
  }
  return words;
}

// The turn after reading: counted, answered locally, or a consent card; its outcome label.
std::string answer(const Work& w, sqlite3* db, const assistant_filecount::Plan& plan, const std::string& now) {
  const vx::json chip = assistant_filecount::chip(plan);
  // A plan that already holds an answer ends here, before the engine is even looked up.
  if (plan.answer) {
    assistant_store::finish_tool_reply(db, w.reply_id, "result", *plan.answer, counts_payload(plan.lines, chip), now);
    assistant_router::emit_row(*w.chats, db, w.reply_id);
    vx::log("assistant files", "answered by counting {} row(s) in code, no model asked", plan.counted);
    return "counted";
  }
  const std::string material = assistant_filecount::material(plan);
  vx::log("assistant files", "{} file(s) give the model {} characters, {} row(s) counted in code", plan.picked.size(),
          utf8::length(material), plan.counted);
  const assistant_chat::Engine engine = w.chats->backend().engine();
  if (engine.local()) {
    try {
      // The stored step is a convenience for whoever reads the row; failing to write it must not
      // cost the person the answer.
      assistant_store::set_payload(db, w.reply_id, vx::json{{"step", "writing"}}, false, retention::now_utc());
    } catch (const std::exception&) {
    }
    emit_writing(w, std::nullopt);
    // The answer runs under a chat id of its own; the send's id still stops it.
    assistant_chat::Material m{material, std::nullopt, chip, "file", false, false, false, true, w.start_anyway, w.chat_id};
    const auto started = w.chats->answer_with_material(w.user_id, w.reply_id, std::move(m), w.offset);
    emit_writing(w, started.chat_id);
    return "answer";
  }
  // The card is built from the key and digest in `kept` and from a word count; the material itself
  // is not handed to file_card.
  const Kept kept = prepared_put(material, chip);
  assistant_resolver::Draft draft;
  draft.user_message_id = w.user_id;
  draft.created_at = now;
  // For a file card the draft's length is the number of picked files: two files give 2.
  draft.length = static_cast<std::int64_t>(plan.picked.size());
  const auto card = file_card(plan, assistant_lane::provider_name(*engine.provider), kept, word_count(material), draft,
                              w.text, now);
  assistant_store::finish_tool_reply(db, w.reply_id, "proposal", card.text, card.payload, now);
  assistant_router::emit_row(*w.chats, db, w.reply_id);
  return "send once card";
}

// Reads the files in order, plans over all of them and returns the outcome label for the
// statistics. The first file that cannot be read ends the whole turn with a notice, so no answer
// is built from only some of the files. Exceptions are left to run.
std::string run_turn(const Work& w) {
  data_lock::Connection store = w.chats->backend().open_store();
  sqlite3* db = store.get();
  const std::string now = retention::now_utc();
  // The same stop check goes with each file read; it keeps its own copy of the chat id.
  const assistant_files::Guard guard{[chat_id = w.chat_id] { return assistant_router::is_stopped(chat_id); }};
  std::vector<assistant_filecount::NamedDoc> docs;
  for (const auto& entry : w.entries) {
    auto read = assistant_files::read_entry(entry, guard);
    if (auto* doc = std::get_if<assistant_files::Doc>(&read)) {
      docs.push_back({entry.name, std::move(*doc)});
      continue;
    }
    const std::string sentence = std::get<assistant_files::Refusal>(read).sentence;
    // A stop arrives as a refusal with exactly this sentence. It is thrown so that run ends the
    // reply through failed_turn instead of storing the stop as a notice about the file.
    if (sentence == "Stopped.") throw vx::Failure(sentence);
    // With one file the sentence stands alone; with two or more the name goes in front, as in
    // "b.csv: " and then the sentence, to show which one failed.
    const std::string notice = w.entries.size() == 1 ? sentence : fmt::format("{}: {}", entry.name, sentence);
    assistant_store::finish_tool_reply(db, w.reply_id, "notice", notice, std::nullopt, retention::now_utc());
    assistant_router::emit_row(*w.chats, db, w.reply_id);
    vx::log("assistant files", "a {} file could not be read", assistant_files::wire_word(entry.kind));
    return "unreadable";
  }
  const assistant_filecount::Plan plan = assistant_filecount::plan(docs, w.text);
  // Releases the read documents before the answer starts; from here on only what the plan itself
  // holds is used.
  docs.clear();
  // Catches a stop that came after the last file was read, before a result, a chat or a card is
  // made.
  if (const auto reason = assistant_router::stop_asked(*w.chats, w.chat_id)) throw vx::Failure(*reason);
  return answer(w, db, plan, now);
}

// The thread's body. It turns an exception from the turn into a stored ending and then records the
// outcome and the time taken, whichever way the turn went.
void run(const Work& w) {
  const auto started = Clock::now();
  assistant_router::TurnStats stats;
  stats.tool = "read_file";
  try {
    stats.outcome = run_turn(w);
  } catch (const std::exception& failure) {
    const assistant_router::FailedTurn end = assistant_router::failed_turn(*w.chats, w.chat_id, failure.what());
    // The connection of run_turn is already closed by the unwinding, so a new one is opened. If
    // this fails too, the exception is dropped and the statistics are still recorded.
    try {
      data_lock::Connection db = w.chats->backend().open_store();
      assistant_router::write_failed(db.get(), w.reply_id, end, retention::now_utc());
      assistant_router::emit_row(*w.chats, db.get(), w.reply_id);
    } catch (const std::exception&) {
    }
    stats.outcome = end.by_person ? "stopped" : "failed";
  }
  stats.ms = static_cast<unsigned __int128>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
  assistant_router::record(stats);
}

// Starts the thread; a thread that cannot start fails its reply instead of leaving it "streaming".
void spawn(Work work) {
  // Copied before `work` is moved into the thread's function, because the path for a thread that
  // did not start still needs both.
  const auto chats = work.chats;
  const std::int64_t reply_id = work.reply_id;
  if (vx::spawn_background("assistant-file-turn", [w = std::move(work)] { run(w); })) return;
  try {
    data_lock::Connection db = chats->backend().open_store();
    // Refused because the application is closing, the turn ends as a stop; otherwise as a failure.
    const bool closing = vx::stopping();
    assistant_store::fail_tool_reply(db.get(), reply_id, closing ? "cancelled" : "error",
                                     closing ? std::nullopt : std::optional<std::string>(assistant_chat::kCouldNotAnswer),
                                     retention::now_utc());
    assistant_router::emit_row(*chats, db.get(), reply_id);
  } catch (const std::exception&) {
  }
}

// The ids file_payload stored, in their order. A missing or differently shaped payload gives an
// empty list, and entries that are not strings are skipped: ["a", 5, "b"] gives "a" and "b".
std::vector<std::string> stored_file_ids(const assistant_store::Message& message) {
  std::vector<std::string> ids;
  if (!message.payload || !message.payload->is_object()) return ids;
  const auto list = message.payload->find("fileIds");
  if (list == message.payload->end() || !list->is_array()) return ids;
  for (const auto& id : *list) {
    if (id.is_string()) ids.push_back(id.get<std::string>());
  }
  return ids;
}

}  // namespace

assistant_chat::SendReply on_send(const assistant_chat::ModeSend& send) {
  auto& chats = send.chats;
  sqlite3* db = send.db;
  // Looked up before the first write, so an exception here leaves the conversation as it was.
  const std::vector<assistant_files::Entry> entries = assistant_files::entries(send.args.file_ids);
  const std::int64_t offset = offset_of(chats.backend(), send.args.tz_offset_minutes);
  // A draft waiting for an answer is dropped: the files are the new request.
  if (const auto pending = assistant_router::load_pending(db, send.conversation, send.now)) {
    assistant_store::set_pending(db, send.conversation.id, std::nullopt);
    if (auto closed = assistant_router::close_question(db, *pending, "cancelled", std::nullopt, send.now))
      chats.emit_message(chats.shown(*closed));
  }
  const auto replaced = chats.stop_active(assistant_chat::kReplacedSentence, send.conversation.id);

  assistant_store::NewMessage user;
  user.role = "user";
  user.text = send.text;
  user.source = send.source;
  // The person's message is stored first because the reply's reply_to needs its id.
  const std::int64_t user_id = assistant_store::add_message(db, send.conversation.id, user, send.now);
  assistant_store::set_payload(db, user_id, file_payload(entries), false, send.now);
  // Only a conversation with an empty title that was not set gets an automatic one. For the stock
  // summarize text the first file's name is the source, which needs at least one entry. A title
  // that cannot be stored does not stop the send.
  if (send.conversation.title.empty() && !send.conversation.title_set) {
    const std::string source = send.text == kSummarizeThis ? entries.front().name : send.text;
    try {
      assistant_store::set_auto_title(db, send.conversation.id, assistant_context::conversation_title(source));
    } catch (const std::exception&) {
    }
  }
  assistant_tips::note_used(db, "file");

  assistant_store::NewMessage reply;
  reply.reply_to = user_id;
  reply.role = "assistant";
  reply.status = "streaming";
  reply.engine = assistant_router::engine_label(chats.backend());
  const std::int64_t reply_id = assistant_store::add_message(db, send.conversation.id, reply, send.now);
  assistant_store::set_payload(db, reply_id, reading_step(), false, send.now);

  const std::string chat_id = assistant_router::tool_chat_id(reply_id);
  std::shared_ptr<assistant_chat::ToolTurn> turn = chats.tool_turn(chat_id, send.conversation.id, reply_id);
  // Built before the thread starts, so the answer to the caller shows the rows as written here and
  // cannot race with the thread's own writes.
  assistant_chat::SendReply answer =
      assistant_router::reply_of(chats, db, send.conversation.id, user_id, reply_id, chat_id, replaced);
  spawn({chats.shared_from_this(), std::move(turn), send.conversation.id, user_id, reply_id, send.text, entries, offset,
         chat_id, send.args.start_anyway});
  return answer;
}

// Runs the same turn again into the existing reply row, with the text and file ids of the person's
// stored message. A complete or streaming reply is refused, as is any engine that is not local.
assistant_chat::TurnReply retry(assistant_chat::Chats& chats, sqlite3* db, const assistant_store::Message& message,
                                std::int64_t reply_id, bool start_anyway, std::optional<std::int64_t> offset_minutes) {
  const assistant_store::Message reply = assistant_store::get_message(db, reply_id);
  if (reply.status == "complete") throw vx::Failure("This reply is complete.");
  if (reply.status == "streaming") throw vx::Failure("This reply is still being written.");
  if (!chats.backend().engine().local())
    throw vx::Failure("Sending the file again needs a new \"Send this once\". Add the file and ask me again.");
  // Comes before begin_reply, so files that cannot be looked up leave the old reply untouched.
  const std::vector<assistant_files::Entry> entries = assistant_files::entries(stored_file_ids(message));
  const std::int64_t offset = offset_of(chats.backend(), offset_minutes);
  const std::string now = retention::now_utc();
  assistant_store::begin_reply(db, reply_id, assistant_router::engine_label(chats.backend()), now);
  assistant_store::set_payload(db, reply_id, reading_step(), false, now);
  const std::string chat_id = assistant_router::tool_chat_id(reply_id);
  std::shared_ptr<assistant_chat::ToolTurn> turn = chats.tool_turn(chat_id, message.conversation_id, reply_id);
  // The row is announced in its restarted state before the thread can change it.
  assistant_chat::TurnReply out{assistant_router::emit_row(chats, db, reply_id), chat_id, std::nullopt, "replace"};
  spawn({chats.shared_from_this(), std::move(turn), message.conversation_id, message.id, reply_id, message.text, entries,
         offset, chat_id, start_anyway});
  return out;
}

}  // namespace assistant_filework
