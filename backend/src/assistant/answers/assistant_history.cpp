#include "assistant/answers/assistant_history.hpp"

#include <fmt/format.h>

#include "assistant/chat/assistant_chat.hpp"
#include "assistant/store/assistant_store.hpp"
#include "common/failure.hpp"
#include "common/utf8.hpp"

namespace assistant_history {
namespace {

constexpr std::int64_t kCardLifeSeconds = 86'400;
constexpr std::size_t kWordsKept = 2000;

bool cut_warning(const std::string& kind, const std::vector<Sent>& entries) {
  if (kind != "history" || entries.size() < 2) return false;
  return std::any_of(entries.begin(), entries.end(), [](const Sent& e) { return e.text.ends_with("..."); });
}

vx::json line(const std::string& label, const std::string& value, const vx::json& note) {
  return {{"label", label}, {"value", value}, {"note", note}};
}

}  // namespace

Card send_card(const std::string& kind, const std::string& what, const std::string& provider,
               const std::vector<Sent>& entries, std::uint64_t count, const assistant_resolver::Draft& draft,
               const std::string& words, const std::string& now) {
  const std::int64_t expires = assistant_store::stamp_secs(now).value_or(0) + kCardLifeSeconds;
  vx::json listed = vx::json::array();
  for (const auto& e : entries) listed.push_back({{"label", e.label}, {"app", vx::or_null(e.app)}, {"text", e.text}});
  vx::json card = {
      {"action", "send_once"},
      {"status", "pending"},
      {"title", "Send this once?"},
      {"heading", "What would be sent:"},
      {"lines", vx::json::array({line("Goes to", provider, fmt::format("{}'s own privacy terms apply to what it receives.", provider)),
                                 line("What", "Your message and " + what, nullptr)})},
      {"items", vx::json::array()},
      {"warnings", cut_warning(kind, entries) ? vx::json::array({"Long dictations are cut to fit."}) : vx::json::array()},
      {"button", "Send this once"},
      {"defaultButton", "apply"},
      {"doneText", "Sent once. It will ask again next time."},
      {"cancelledText", "Canceled. Nothing was sent."},
      {"values", {{"kind", kind}, {"what", what}, {"provider", provider}, {"count", count}, {"entries", listed}}},
      {"createdAt", now},
      {"expiresAt", assistant_store::stamp_of(expires)},
      {"expired", false},
      {"appliedAt", nullptr},
      {"result", nullptr},
      {"canUndo", false},
      {"undoUntil", nullptr},
      {"error", nullptr},
      {"draft", vx::json::parse(assistant_resolver::to_json(draft).dump())},
      {"words", std::string(utf8::first_characters(words, kWordsKept))}};
  return {fmt::format("This would send {} to {}. Send this once?", what, provider), std::move(card)};
}

std::optional<std::string> refusal_text(const std::optional<assistant_lane::StartReply>& start) {
  if (!start || !start->message) return std::nullopt;
  return start->message;
}

std::optional<Wish> wish(std::string_view) { return std::nullopt; }

std::optional<std::string> retry(assistant_chat::Chats&, const assistant_store::Message&, std::int64_t, std::int64_t,
                                 std::int64_t) {
  throw vx::Failure("That answer is not available in this build yet.");
}

std::string not_started_sentence(const std::optional<assistant_lane::StartReply>& start) {
  return refusal_text(start).value_or(assistant_chat::kCouldNotAnswer);
}

void send_once(assistant_chat::Chats&, sqlite3*, const vx::json&, const assistant_resolver::Draft&,
               std::optional<std::int64_t>, const std::string&) {
  throw vx::Failure("This card cannot be used in this build yet.");
}

}  // namespace assistant_history
