/*
 * Provides the crisis help card, the person's region, per-day concern flags and a 64-bit text
 * hash. Region text is reduced to a code that picks the card's helplines and danger line, while
 * noted concerns are read back by day number. The signal list and the computer's region live in
 * function-local statics, made on first use and shared by every caller.
 */
#include "assistant/chat/assistant_chat.hpp"

#include <algorithm>
#include <cstdlib>

namespace assistant_chat {
namespace {

vx::DaySignalList& day_signals() {
  static vx::DaySignalList list(32);
  return list;
}

vx::json regions_json() {
  vx::json out = vx::json::array();
  for (auto [code, name] : {std::pair{"IN", "India"}, {"US", "United States"}, {"CA", "Canada"},
                            {"GB", "United Kingdom"}, {"IE", "Ireland"}, {"AU", "Australia"}, {"", "Other countries"}})
    out.push_back({{"code", code}, {"name", name}});
  return out;
}

}  // namespace

vx::json safety_card(const std::string& region_text, bool someone_else) {
  std::string region = assistant_safety::region_from_locale(region_text);
  // An unsupported region becomes empty, so the helplines, the danger line and the card's "region"
  // agree, and the value matches the "Other countries" entry, whose code is also empty.
  if (!assistant_safety::supported_region(region)) region.clear();
  vx::json lines = vx::json::array();
  for (const auto& line : assistant_safety::helplines(region)) lines.push_back(assistant_safety::helpline_json(line));
  return {
      {"heading", "It sounds like things are really hard right now."},
      {"body",
       "I am a computer program, and I cannot give you the help you deserve. People who can are ready to listen "
       "right now. It is free, private, and you do not have to be sure it is serious enough."},
      {"lines", std::move(lines)},
      {"danger", assistant_safety::crisis_danger_line(region)},
      {"pleaseCall",
       "If you feel you cannot cope, or you are thinking of hurting yourself, please call and tell them what you are "
       "feeling. It helps. Do not think twice."},
      {"someoneElse", someone_else ? vx::json(kSomeoneElse) : vx::json(nullptr)},
      {"moreNumbers", "More numbers for other countries"},
      {"directoryUrl", assistant_safety::kDirectoryUrl},
      {"imOkay", "I am okay, back to my tasks"},
      {"pausedNote", "Follow-ups from everyone are paused for today."},
      {"region", region},
      {"regions", regions_json()},
  };
}

std::string system_region() {
  static const std::string region = [] {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* value = std::getenv(name);
      if (!value) continue;
      std::string found = assistant_safety::region_from_locale(value);
      // A variable that is set but gives no region does not end the search; the next name is
      // tried.
      if (!found.empty()) return found;
    }
    return std::string();
  }();
  return region;
}

std::string region(const std::optional<std::string>& locale) {
  std::string own = system_region();
  if (!own.empty() || !locale) return own;
  return assistant_safety::region_from_locale(*locale);
}

void note_signal(std::int64_t day, assistant_safety::Concern concern) {
  using assistant_safety::Concern;
  // At most one flag is true: Crisis gives {false, false, true}, and a concern outside these three
  // notes the day with all flags false.
  day_signals().note(day, {concern == Concern::Stress, concern == Concern::Personal, concern == Concern::Crisis});
}

DaySignals signals_for_day(std::int64_t day) { return day_signals().find(day).value_or(DaySignals{}); }

}  // namespace assistant_chat

namespace assistant_chat {
namespace {

// b must stay within 1 to 63, since a shift by 64 is undefined; the rounds use 13, 16, 17, 21 and
// 32.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0 = 0x736f6d6570736575ULL, v1 = 0x646f72616e646f6dULL, v2 = 0x6c7967656e657261ULL,
                v3 = 0x7465646279746573ULL;
  // The order matters: each comma-separated step uses the values the previous one has just
  // changed.
  void round() {
    v0 += v1, v1 = rotl(v1, 13), v1 ^= v0, v0 = rotl(v0, 32);
    v2 += v3, v3 = rotl(v3, 16), v3 ^= v2;
    v0 += v3, v3 = rotl(v3, 21), v3 ^= v0;
    v2 += v1, v1 = rotl(v1, 17), v1 ^= v2, v2 = rotl(v2, 32);
  }
  void compress(std::uint64_t m) {
    v3 ^= m;
    round();  // one compression round
    v0 ^= m;
  }
};

}  // namespace

std::uint64_t hash_of(std::string_view text) {
  // The keys are zero, so the state starts from the constants alone; the byte 0xFF closes the text.
  std::string bytes(text);
  bytes.push_back('\xFF');
  SipState s;
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t at = 0; at < whole; at += 8) {
    std::uint64_t m = 0;
    // Reading from the highest index down puts the first byte lowest on any host. The unsigned
    // cast stops bytes of 0x80 and above from sign-extending over the others.
    for (int i = 7; i >= 0; --i) m = (m << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    s.compress(m);
  }
  // The top byte holds the length modulo 256, marker included, and the at most seven leftover
  // bytes fill the positions below it. For "ab" the bytes are 61 62 FF, so the last word is
  // 0x0300000000FF6261.
  std::uint64_t last = static_cast<std::uint64_t>(bytes.size() & 0xFF) << 56;
  for (std::size_t i = whole; i < bytes.size(); ++i)
    last |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * (i - whole));
  s.compress(last);
  // This 0xFF is SipHash's own finalisation constant, separate from the byte appended to the text.
  s.v2 ^= 0xFF;
  for (int i = 0; i < 3; ++i) s.round();  // three finalisation rounds
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace assistant_chat
