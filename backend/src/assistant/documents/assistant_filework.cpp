// The prepared-text cache, the file card and counted-result payloads, and the one-time send of a file card.
#include "assistant/documents/assistant_filework.hpp"

#include <fmt/format.h>
#include <openssl/sha.h>

#include <atomic>
#include <mutex>

#include "common/failure.hpp"
#include "common/log.hpp"
#include "library/retention.hpp"

namespace assistant_filework {
namespace {

// Keeps the text taken from files in memory between the showing of a card and the press that sends
// it. prepared_put stores the text and returns a key and a digest, file_card writes both into the
// card's payload, and send_once reads them back to take the text out and start an answer. The
// entries and the clock sit in one cache shared by all threads, and its mutex is held by each
// function that touches them.
constexpr std::size_t kMostKept = 6;
constexpr auto kKeptFor = std::chrono::seconds(86'400);
constexpr const char* kNeedsNewCard =
    "Sending the file again needs a new \"Send this once\". Add the file and ask me again.";
constexpr const char* kNoLongerKept = "I no longer have the text of this file. Add the file and ask me again.";

struct Entry {
  std::string key;
  std::string material;
  std::string digest;
  std::chrono::steady_clock::time_point kept_at;
  vx::json chip;
};

// The mutex guards both the entries and the clock. The clock is called with the mutex held, so a
// replacement clock must not call back into this cache.
struct Cache {
  std::mutex mutex;
  std::vector<Entry> entries;  // oldest first
  std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };
};

Cache& cache() {
  static Cache* instance = new Cache();  // outlives the threads that may still use it at exit
  return *instance;
}

std::atomic<std::uint64_t> sequence{0};

bool expired(const Entry& e, std::chrono::steady_clock::time_point now) {
  // The age is cut down to whole seconds: 86,399.9 seconds still counts as kept, and 86,400 is
  // expired.
  return std::chrono::duration_cast<std::chrono::seconds>(now - e.kept_at) >= kKeptFor;
}

// Gives an empty string for a missing key, a value that is not a string or a parent that is not an
// object, so a malformed payload does not throw here.
std::string text_at(const vx::json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string digest_of(std::string_view text) {
  unsigned char hash[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), hash);
  std::string out;
  // Keeps the first 12 bytes of the SHA-256 hash, which makes 24 hex characters.
  for (int i = 0; i < 12; ++i) out += fmt::format("{:02x}", hash[i]);
  return out;
}

void set_prepared_clock(std::function<std::chrono::steady_clock::time_point()> clock) {
  auto& c = cache();
  std::lock_guard lock(c.mutex);
  c.clock = std::move(clock);
}

Kept prepared_put(std::string material, vx::json chip) {
  // The digest must be taken before material is moved into the entry below.
  const std::string digest = digest_of(material);
  // The sequence number keeps keys apart even when the same text is prepared twice.
  const std::string key = fmt::format("send-{}-{}", sequence.fetch_add(1) + 1, digest.substr(0, 8));
  auto& c = cache();
  std::lock_guard lock(c.mutex);
  const auto now = c.clock();
  // Old entries are cleared out here alone. The lookups merely skip them, so an expired text stays
  // in memory until the next put.
  std::erase_if(c.entries, [&](const Entry& e) { return expired(e, now); });
  c.entries.push_back({key, std::move(material), digest, now, std::move(chip)});
  while (c.entries.size() > kMostKept) c.entries.erase(c.entries.begin());
  return {key, digest};
}

// Returns copies, so the caller can use them after the lock is gone, and leaves the entry in
// place, unlike prepared_take.
std::optional<PreparedText> prepared_get(const std::string& key, const std::string& digest) {
  auto& c = cache();
  std::lock_guard lock(c.mutex);
  const auto now = c.clock();
  for (const auto& e : c.entries) {
    if (e.key != key || e.digest != digest || expired(e, now)) continue;
    // Hashes the stored text again, so the text handed out is the one the card's digest was made
    // from.
    if (digest_of(e.material) != digest) continue;
    return PreparedText{e.material, e.chip};
  }
  return std::nullopt;
}

// Takes the kept text out (so that two presses send it at most once); `put_back` returns it if no answer starts.
std::optional<Entry> prepared_take(const std::string& key, const std::string& digest) {
  auto& c = cache();
  std::lock_guard lock(c.mutex);
  const auto now = c.clock();
  for (auto it = c.entries.begin(); it != c.entries.end(); ++it) {
    if (it->key != key || it->digest != digest || expired(*it, now) || digest_of(it->material) != digest) continue;
    // The entry is moved out before the erase, which would destroy it, and the function returns at
    // once because the erase invalidates the iterator.
    Entry taken = std::move(*it);
    c.entries.erase(it);
    return taken;
  }
  return std::nullopt;
}

void put_back(Entry entry) {
  auto& c = cache();
  std::lock_guard lock(c.mutex);
  // The entry goes to the back and so is the last to be pushed out by the size limit, but it keeps
  // its old kept_at, so its day is not extended. If the cache has filled up meanwhile, the front
  // entry makes room.
  c.entries.push_back(std::move(entry));
  while (c.entries.size() > kMostKept) c.entries.erase(c.entries.begin());
}

void prepared_drop(const std::string& key) {
  auto& c = cache();
  std::lock_guard lock(c.mutex);
  std::erase_if(c.entries, [&](const Entry& e) { return e.key == key; });
}

std::string what_words(const assistant_filecount::Plan& plan) {
  std::string out = "the text of ";
  for (std::size_t i = 0; i < plan.picked.size(); ++i) {
    // Two picks named a.pdf and b.txt with parts X and Y read "the text of a.pdf (X) and b.txt
    // (Y)".
    out += fmt::format("{}{} ({})", i ? " and " : "", plan.picked[i].name, plan.picked[i].parts);
  }
  return out;
}

assistant_history::Card file_card(const assistant_filecount::Plan& plan, const std::string& provider, const Kept& kept,
                                  std::uint64_t words, const assistant_resolver::Draft& draft, const std::string& text,
                                  const std::string& now) {
  const std::string what = what_words(plan);
  auto card = assistant_history::send_card("file", what, provider, {}, plan.picked.size(), draft, text, now);
  card.payload["lines"] = vx::json::array(
      {{{"label", "Goes to"}, {"value", provider}, {"note", fmt::format("{}'s own privacy terms apply to what it receives.", provider)}},
       {{"label", "What"},
        {"value", fmt::format("Your message and {}, about {} words", what, assistant_filecount::group(static_cast<double>(words)))},
        {"note", "The file itself is not sent, only this text, and only once."}}});
  std::vector<std::string> parts;
  bool whole = true;
  for (const auto& p : plan.picked) {
    parts.push_back(p.parts);
    // One file picked in part is enough to bring up the warning, which then lists the parts of
    // every picked file.
    whole = whole && p.all;
  }
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) joined += (i ? "; " : "") + parts[i];
  card.payload["warnings"] = whole ? vx::json::array() : vx::json::array({fmt::format("Only part of the file is sent: {}.", joined)});
  // send_once reads key, digest, provider and count from here, and is_file_card reads kind, so
  // these names must change together.
  card.payload["values"] = {{"kind", "file"},           {"what", what},         {"provider", provider},
                            {"count", plan.picked.size()}, {"entries", vx::json::array()}, {"key", kept.key},
                            {"digest", kept.digest},    {"words", words}};
  return card;
}

// Fields with nothing to say are written as null or empty and not left out, so the payload has the
// same keys for each count.
vx::json counts_payload(const std::vector<std::string>& lines, const vx::json& chip) {
  return {{"tool", "read_file"}, {"heading", "What I counted"}, {"rows", vx::json::array()},
          {"earlier", vx::json::array()}, {"goals", nullptr}, {"goal", nullptr}, {"reminders", nullptr},
          {"slots", nullptr}, {"week", nullptr}, {"info", nullptr}, {"query", nullptr}, {"empty", false},
          {"counts", {{"lines", lines}}}, {"read", chip}};
}

bool is_file_card(const vx::json& payload) {
  if (!payload.is_object() || text_at(payload, "action") != "send_once") return false;
  const auto values = payload.find("values");
  return values != payload.end() && text_at(*values, "kind") == "file";
}

void send_once(assistant_chat::Chats& chats, sqlite3* db, const vx::json& payload, const assistant_resolver::Draft& draft,
               std::optional<std::int64_t> offset_minutes) {
  const vx::json values = payload.is_object() && payload.contains("values") ? payload["values"] : vx::json::object();
  const std::string key = text_at(values, "key"), digest = text_at(values, "digest"), provider = text_at(values, "provider");
  const assistant_chat::Engine engine = chats.backend().engine();
  // The person agreed to one named provider, so another one needs a new card. The test comes
  // before the text is taken, which leaves the entry in the cache when it fails. A local engine
  // skips it.
  if (!engine.local() && assistant_lane::provider_name(*engine.provider) != provider) throw vx::Failure(kNeedsNewCard);
  // Taking the entry out is what settles a double press: the second one finds nothing and fails on
  // the next line.
  std::optional<Entry> kept = prepared_take(key, digest);
  if (!kept) throw vx::Failure(kNoLongerKept);
  try {
    const assistant_store::Message message = assistant_store::get_message(db, draft.user_message_id);
    assistant_store::NewMessage reply;
    reply.reply_to = message.id;
    reply.role = "assistant";
    reply.status = "streaming";
    reply.engine = assistant_chat::engine_name(engine);
    const std::int64_t reply_id = assistant_store::add_message(db, message.conversation_id, reply, retention::now_utc());
    // The text and chip are copied and not moved, because the catch block needs the entry whole to
    // put it back.
    assistant_chat::Material material{kept->material, std::nullopt, kept->chip, "file", false, false, true, true};
    const assistant_chat::MaterialStart started = chats.answer_with_material(message.id, reply_id, std::move(material), offset_minutes);
    if (!started.chat_id) throw vx::Failure(assistant_history::not_started_sentence(started.start));
    chats.backend().emit("assistant-tool-step", {{"conversationId", message.conversation_id}, {"messageId", reply_id},
                                                 {"step", "writing"}, {"chatId", *started.chat_id}});
    // The count is used for the log line alone, so a missing or odd value becomes 0 and does not
    // fail the send.
    const auto count = values.contains("count") && values["count"].is_number_unsigned() ? values["count"].get<std::uint64_t>() : 0;
    vx::log("assistant files", "sent the text of {} file(s) once, after a press", count);
  } catch (...) {
    put_back(std::move(*kept));  // no answer started: the card may be pressed again
    throw;
  }
}

}  // namespace assistant_filework
