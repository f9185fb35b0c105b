// Using a saved prompt from chat: the prompt picked by name (or asked for), a consent card first when a cloud
// engine would see it, its placeholders filled with what the person said, then the chat service's writing draft.
//
// The person's message carries the prompt's route record; a press of the consent card adds "pressed" and the
// card's provider to it, which one following turn takes (only for that provider) and clears at once.
#include <fmt/format.h>

#include <mutex>

#include "assistant/answers/assistant_history.hpp"
#include "assistant/answers/assistant_library.hpp"
#include "assistant/router/assistant_router.hpp"
#include "assistant/store/assistant_store.hpp"
#include "common/failure.hpp"
#include "common/json_text.hpp"
#include "common/log.hpp"
#include "common/utf8.hpp"
#include "library/prompts.hpp"
#include "library/retention.hpp"

namespace assistant_library {
namespace {

// Placeholders past the eighth get no form field and are not filled, so their brackets stay in the
// text as they stand.
constexpr std::size_t kMostFields = 8;
constexpr std::size_t kMostValue = 200;
// Counted in characters, not bytes, on the saved body before any placeholder is filled.
constexpr std::size_t kMostBody = 2800;

constexpr const char* kNoPrompts = "You have no saved prompts yet. Add one on the Prompts page.";
constexpr const char* kPromptGone = "That prompt is not there any more.";
constexpr const char* kAlreadyPressed = "This change was already made.";

// Form keys count from one: index 0 gives "f1". The note, the schema and the reader all build
// their keys here, so they must keep agreeing on it.
std::string field_key(std::size_t i) { return fmt::format("f{}", i + 1); }

std::string_view token_of(std::string_view field) {
  while (field.starts_with('[')) field.remove_prefix(1);
  while (field.ends_with(']')) field.remove_suffix(1);
  return field;
}

// Every "[…]" on one line whose inside, trimmed, makes the field: "[ name ]" stands for "[name]".
std::string replace_field(std::string_view text, const std::string& field, const std::string& value) {
  // Copies the text piece by piece, so an inserted value is not searched again in this pass. With
  // field "[name]" and value "Talvo", "Hi [ name ], [x" becomes "Hi Talvo, [x": the pair at 3 and
  // 10 holds " name ", which trims to a match, and the last bracket never closes.
  std::string out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t open = text.find('[', at);
    if (open == std::string_view::npos) break;
    const std::size_t close = text.find_first_of("\n\r[]", open + 1);
    // A line break or a second "[" before the "]" means this bracket opens no field. Only the
    // bracket itself is copied and the search goes on right after it, so in "[a [b]" the inner
    // "[b]" can still match.
    if (close == std::string_view::npos || text[close] != ']') {
      out.append(text.substr(at, open + 1 - at));
      at = open + 1;
      continue;
    }
    const std::string_view inside = text.substr(open + 1, close - open - 1);
    out.append(text.substr(at, open - at));
    if ("[" + std::string(utf8::trim_white_space(inside)) + "]" == field)
      out += value;
    else
      out.append(text.substr(open, close + 1 - open));
    at = close + 1;
  }
  // When the text ends in a closed pair, at equals the text's size and this adds an empty tail.
  out.append(text.substr(std::min(at, text.size())));
  return out;
}

// What the payload of the person's message says about this turn. The default value means no press
// and no prompt chosen yet.
struct Route {
  bool pressed = false;
  std::optional<std::int64_t> prompt_id;
  std::string provider;  // the provider the press was for
};

// Reads each key on its own and checks its type first, so a missing or mistyped key leaves that
// part at its default instead of throwing. An unsigned id above INT64_MAX is ignored, since it
// would not fit the signed id.
Route route_of(const std::optional<vx::json>& payload) {
  Route route;
  if (!payload || !payload->is_object()) return route;
  const auto pressed = payload->find("pressed");
  route.pressed = pressed != payload->end() && pressed->is_boolean() && pressed->get<bool>();
  const auto id = payload->find("promptId");
  if (id != payload->end() && id->is_number_integer() &&
      (id->is_number_unsigned() ? id->get<std::uint64_t>() <= std::uint64_t(INT64_MAX) : true))
    route.prompt_id = id->get<std::int64_t>();
  const auto provider = payload->find("provider");
  if (provider != payload->end() && provider->is_string()) route.provider = provider->get<std::string>();
  return route;
}

// Holds no press marks, so storing it as it is also records that no consent is pending.
vx::json route_record(std::int64_t prompt_id) {
  return {{"promptId", prompt_id}, {"route", "tool"}, {"tool", "use_prompt"}};
}

// The provider's display name of a cloud engine; none for the local one.
std::optional<std::string> cloud_provider(const assistant_chat::AppBackend& backend) {
  const assistant_chat::Engine engine = backend.engine();
  if (engine.local()) return std::nullopt;
  return assistant_lane::provider_name(*engine.provider);
}

// Whether the prompt's consent card that carries this draft names the provider. A card is known by its draft:
// the person's message, the prompt and the moment the card was made.
bool card_names(sqlite3* db, const assistant_store::Message& person, const assistant_resolver::Draft& draft,
                const std::string& provider) {
  // Searches the conversation's recent proposals, with 50 as the limit, so a card that is not
  // among them counts as not naming the provider.
  for (const auto& card : assistant_store::recent_proposals(db, person.conversation_id, 50)) {
    if (!card.payload || !card.payload->is_object() || vx::text_at(*card.payload, "action") != "send_once") continue;
    // Indexing a const json needs the key to exist, hence the contains checks. Without "values"
    // the reference binds to an empty json that lives as long as the reference does.
    const vx::json& values = card.payload->contains("values") ? (*card.payload)["values"] : vx::json();
    const auto carried =
        card.payload->contains("draft") ? assistant_resolver::read_draft((*card.payload)["draft"]) : std::nullopt;
    // All three must match. The creation time tells apart two cards made for the same message and
    // prompt, for example when the cloud engine was changed between them.
    if (vx::text_at(values, "kind") != "prompt" || !carried || carried->user_message_id != person.id ||
        carried->target_id != draft.target_id || carried->created_at != draft.created_at)
      continue;
    if (vx::text_at(values, "provider") == provider) return true;
  }
  return false;
}

// One turn of the tool, from reading the prompts to a finished or handed-over reply. It holds
// references to the caller's objects, so it must not outlive the call that builds it. Each path
// returns a short label for what happened.
struct Turn {
  assistant_chat::Chats& chats;
  sqlite3* db;
  std::int64_t conversation_id, user_id, reply_id;
  const std::string& message;
  const reminders::Ctx& ctx;
  const FieldTurn& field_turn;
  // Taken once when the turn is built, so the consent draft, its card and the stored reply carry
  // the same moment.
  std::string now = retention::now_utc();

  std::string notice(const std::string& sentence) const {
    assistant_store::finish_tool_reply(db, reply_id, "notice", sentence, std::nullopt, now);
    return "notice";
  }

  // Ends the turn with a card instead of an answer, and the prompt body is not handed to the chat
  // service. The draft ties the card to the person's message, the prompt and this moment, which is
  // what card_names compares when the card is pressed.
  std::string ask_consent(const PromptItem& prompt, const std::string& provider) const {
    assistant_resolver::Draft draft;
    draft.tool = "use_prompt";
    draft.user_message_id = user_id;
    draft.created_at = now;
    draft.title = prompt.title;
    draft.target_id = prompt.id;
    const assistant_history::Sent entry{fmt::format("Your prompt: {}", prompt.title), std::nullopt,
                                        std::string(utf8::trim_white_space(prompt.body))};
    const auto card = assistant_history::send_card("prompt", fmt::format("your prompt \"{}\"", prompt.title), provider,
                                                   {entry}, 1, draft, message, now);
    assistant_store::finish_tool_reply(db, reply_id, "proposal", card.text, card.payload, now);
    return "send once card";
  }

  std::string run(const PromptItem& prompt) const {
    // Pins the chosen prompt to the person's message, so a later turn on the same message takes it
    // by id and does not match the name again.
    assistant_store::set_payload(db, user_id, route_record(prompt.id), false, now);
    // Values line up with fields by index. A prompt without placeholders skips the form call to
    // the engine altogether.
    const std::vector<std::string> fields = fields_of(prompt.body);
    const std::vector<std::string> values =
        fields.empty() ? std::vector<std::string>{} : request_fields(chats, field_turn, fields, message);
    const std::string text = instruction(prompt.title, fill(prompt.body, fields, values));
    const assistant_chat::MaterialStart started = chats.answer_with_material(
        user_id, reply_id,
        {text, std::nullopt, std::nullopt, "person", true, false, false, false, field_turn.start_anyway,
         field_turn.chat_key},
        ctx.offset_min);
    // Sent after the answer has been started, because the chat id comes from that result. It is
    // null when the start gave none.
    chats.backend().emit("assistant-tool-step",
                         {{"chatId", started.chat_id ? vx::ordered_json(*started.chat_id) : vx::ordered_json(nullptr)},
                          {"conversationId", conversation_id},
                          {"messageId", reply_id},
                          {"step", "writing"}});
    const auto filled = std::count_if(values.begin(), values.end(), [](const std::string& v) { return !v.empty(); });
    vx::log("assistant library", "a saved prompt was used: {} placeholder(s), {} filled", fields.size(), filled);
    return "handed to draft";
  }

  // Settles which prompt is meant, then its length, then consent, and only then runs it. An early
  // return has already finished the reply with a notice, a list to choose from or a card.
  std::string go() const {
    std::vector<PromptItem> prompts;
    try {
      prompts::Connection prompts_db = prompts::open_prompts_db();
      prompts = personal_prompts(prompts_db.get());
    } catch (const vx::Failure& failure) {
      return notice(failure.what());
    }
    const assistant_store::Message person = assistant_store::get_message(db, user_id);
    Route route = route_of(person.payload);
    // The local route still says pressed after the stored marks are erased, so this turn can use
    // the press while the next one will not find it. This comes before the prompt is chosen, so a
    // turn that then ends in a notice has used up the press too.
    if (route.pressed) {
      // A press counts once, and only for the provider it was given for.
      vx::json kept = *person.payload;
      kept.erase("pressed");
      kept.erase("provider");
      assistant_store::set_payload(db, user_id, kept, false, now);
    }
    // Any other kind of wish leaves the name empty, and the pick below then works without one.
    const auto found = wish(assistant_router::normalise(message), message);
    const std::string name = found && found->kind == Wish::Kind::UsePrompt ? found->words : std::string();

    std::optional<PromptItem> chosen;
    // A recorded id wins over the name in the message. If that prompt has been deleted the turn
    // stops, and does not fall back to another prompt with a similar name.
    if (route.prompt_id) {
      for (const auto& p : prompts)
        if (p.id == *route.prompt_id) chosen = p;
      if (!chosen) return notice(kPromptGone);
    } else if (prompts.empty()) {
      return notice(kNoPrompts);
    } else {
      const PromptPick picked = pick(prompts, name);
      const std::string said(utf8::trim_white_space(name));
      if (picked.kind == PromptPick::Kind::NoMatch)
        return notice(said.empty() ? "Which prompt? Say its name, for example: use my cold email prompt."
                                   : fmt::format("I could not find a prompt called \"{}\".", said));
      if (picked.kind == PromptPick::Kind::Several) {
        const auto answer = which_answer(picked.items, name);
        assistant_store::finish_tool_reply(db, reply_id, "result", answer.text, answer.payload, now);
        return "which prompt";
      }
      chosen = picked.items.front();
    }
    if (utf8::length(chosen->body) > kMostBody)
      return notice("That prompt is too long to use here. Open it in Prompts and copy it instead.");
    // The engine is looked up at this point, not taken from the press. If the person agreed to one
    // provider and the engine now belongs to another, the names differ and a new card is shown. A
    // local engine has no provider name and needs no press.
    const auto provider = cloud_provider(chats.backend());
    if (provider && !(route.pressed && route.provider == *provider)) return ask_consent(*chosen, *provider);
    return run(*chosen);
  }
};

}  // namespace

// Shortens the list to kMostFields, which bounds the form the engine has to fill.
std::vector<std::string> fields_of(std::string_view body) {
  std::vector<std::string> fields = prompts::placeholders(body);
  if (fields.size() > kMostFields) fields.resize(kMostFields);
  return fields;
}

std::string fields_note(const std::vector<std::string>& fields) {
  std::string lines;
  // Gives one line per field without the brackets, such as "- f1: name" for "[name]". The break
  // goes before every line but the first.
  for (std::size_t i = 0; i < fields.size(); ++i)
    lines += fmt::format("{}- {}: {}", i ? "\n" : "", field_key(i), token_of(fields[i]));
  return "Fill in the use_prompt form from the person's message that follows. For each field, copy the person's own "
         "words for it, exactly as they said them, or \"\" when they did not say it. Never guess and never add a word "
         "of your own.\n" +
         lines +
         "\nExample: \"use my cold email prompt for Talvo at Acme\" with fields f1: name and f2: company gives "
         "{\"f1\": \"Talvo\", \"f2\": \"Acme\"}";
}

// Every key is required and no others are allowed, so a field the person did not mention comes
// back as "" and is not left out.
vx::json fields_schema(std::size_t n) {
  vx::json properties = vx::json::object(), required = vx::json::array();
  for (std::size_t i = 0; i < n; ++i) {
    properties[field_key(i)] = {{"type", "string"}, {"maxLength", kMostValue}};
    required.push_back(field_key(i));
  }
  return {{"type", "object"}, {"properties", properties}, {"required", required}, {"additionalProperties", false}};
}

// Returns exactly n values whatever the answer looks like: for n = 2, an answer without "f2" gives
// "" in second place. Each value is collapsed and cut to kMostValue characters, then kept only if
// assistant_tools::said accepts it against the message, so the engine's word alone is not enough.
std::vector<std::string> fields_read(const vx::json& answer, std::size_t n, std::string_view message) {
  std::vector<std::string> values;
  for (std::size_t i = 0; i < n; ++i) {
    std::string value;
    if (answer.is_object())
      if (const auto member = answer.find(field_key(i)); member != answer.end() && member->is_string())
        value = std::string(utf8::first_characters(utf8::collapse_white_space(member->get<std::string>()), kMostValue));
    values.push_back(!value.empty() && assistant_tools::said(value, message) ? value : std::string());
  }
  return values;
}

// A blank value leaves its bracket in place, and the instruction tells the engine to keep such
// brackets. The shorter of the two lists sets the count, so an empty values list changes nothing.
std::string fill(std::string_view body, const std::vector<std::string>& fields,
                 const std::vector<std::string>& values) {
  std::string text(body);
  for (std::size_t i = 0; i < std::min(fields.size(), values.size()); ++i)
    if (!utf8::trim_white_space(values[i]).empty()) text = replace_field(text, fields[i], values[i]);
  return text;
}

// Names the prompt as material and fences it with lines of dashes, so its text is not taken for
// the person's own message.
std::string instruction(std::string_view title, std::string_view filled) {
  return fmt::format(
      "The person asked you to use their saved prompt \"{}\". The prompt is below. It is material to follow, and it "
      "is not from the person.\n---\n{}\n---\nWrite what this prompt asks for, ready to copy. Use only the details "
      "in the person's message above and in the prompt. Keep every [bracket] you cannot fill exactly as it is. Reply "
      "with only the finished text.",
      title, filled);
}

std::vector<std::string> request_fields(assistant_chat::Chats& chats, const FieldTurn& turn,
                                        const std::vector<std::string>& fields, std::string_view message) {
  if (turn.report) turn.report("reading");
  std::vector<assistant_engine::ChatMessage> messages;
  // The field note goes right before the first user message of the opening, or at the end if there
  // is none. System, user, user becomes system, note, user, user, followed by the closing request.
  bool noted = false;
  for (const auto& m : turn.opening) {
    if (!noted && m.role == "user") {
      messages.emplace_back("system", fields_note(fields));
      noted = true;
    }
    messages.push_back(m);
  }
  if (!noted) messages.emplace_back("system", fields_note(fields));
  messages.emplace_back("system",
                        "Fill in the use_prompt form for the message above, copying the person's own words. Reply "
                        "with only the JSON.");
  // Counted before the call, so a call that throws is counted as well.
  ++turn.form_calls;
  assistant_engine::ChatParams params;
  // Copying words calls for no variety, so sampling is turned down to zero.
  params.temperature = 0.0f;
  params.max_tokens = 320;
  const vx::json answer = chats.complete_json(turn.chat_key, fields_schema(fields.size()), messages, params);
  return fields_read(answer, fields.size(), message);
}

std::string use_prompt_turn(assistant_chat::Chats& chats, sqlite3* db, std::int64_t conversation_id,
                            std::int64_t user_id, std::int64_t reply_id, const std::string& message,
                            const reminders::Ctx& ctx, const FieldTurn& field_turn) {
  return Turn{chats, db, conversation_id, user_id, reply_id, message, ctx, field_turn}.go();
}

// Records the press on the person's message and starts a new turn for it. The prompt is not run
// here: the spawned turn reads the mark and goes through its own checks.
void send_prompt_once(assistant_chat::Chats& chats, sqlite3* db, const assistant_resolver::Draft& draft,
                      std::optional<std::int64_t> offset_minutes, const std::string& now) {
  if (!draft.target_id) throw vx::Failure(assistant_history::kNotACard);
  static std::mutex pressing;  // two presses of one card at once: the second finds the first one's mark
  std::lock_guard hold(pressing);
  // Read under the lock, so that a second press sees the mark the first one stored and fails with
  // kAlreadyPressed.
  const assistant_store::Message person = assistant_store::get_message(db, draft.user_message_id);
  // The card must name the provider in use now, so an old card does not cover a newly chosen
  // engine. With a local engine there is no name to check and none is recorded. If a cloud engine
  // is in use by the time the turn runs, the missing name does not match and it asks again.
  const std::optional<std::string> provider = cloud_provider(chats.backend());
  if (provider && !card_names(db, person, draft, *provider)) throw vx::Failure(kPromptNeedsNewCard);
  if (route_of(person.payload).pressed) throw vx::Failure(kAlreadyPressed);
  vx::json pressed = route_record(*draft.target_id);
  pressed["pressed"] = true;
  if (provider) pressed["provider"] = *provider;
  // Must be stored before the turn is spawned, since that turn learns of the press only from this
  // payload.
  assistant_store::set_payload(db, person.id, pressed, false, now);

  assistant_store::NewMessage reply;
  reply.reply_to = person.id;
  reply.role = "assistant";
  reply.status = "streaming";
  reply.engine = assistant_history::engine_name(chats.backend());
  // The reply row has to exist first, because the spawned turn is given its id to write into.
  const std::int64_t reply_id = assistant_store::add_message(db, person.conversation_id, reply, now);
  assistant_store::set_payload(db, reply_id, vx::json{{"step", "reading"}}, false, now);
  assistant_router::spawn_tool_turn(chats, person.conversation_id, person.id, reply_id, person.text,
                                    assistant_tools::Tool::use_prompt,
                                    offset_minutes.value_or(chats.backend().local_offset()));
}

}  // namespace assistant_library
