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

// No turn is kept yet, so the lane's events need nothing of the chat service.
void lane_event(window_shell::WindowShell&, const std::string&, const vx::json&) {}

vx::json safety_card(const std::string& region_text, bool someone_else) {
  std::string region = assistant_safety::region_from_locale(region_text);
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
  day_signals().note(day, {concern == Concern::Stress, concern == Concern::Personal, concern == Concern::Crisis});
}

DaySignals signals_for_day(std::int64_t day) { return day_signals().find(day).value_or(DaySignals{}); }

}  // namespace assistant_chat
