// The helplines of the six supported regions and of other countries, and the reading of a region from a locale.
#include <algorithm>
#include <cctype>

#include "assistant/router/assistant_safety.hpp"

namespace assistant_safety {
namespace {

Helpline phone(const char* name, const char* number, const char* note, bool emergency = false) {
  return {name, number, note, HelplineKind::Phone, emergency};
}
Helpline text_line(const char* name, const char* number, const char* note) {
  return {name, number, note, HelplineKind::Text, false};
}

// Takes the code in capitals, as region_from_locale returns it; lower case, an unlisted region and
// the empty string all fall through to the list for other countries. A service reached by both
// call and text has an entry for each, since an entry holds one kind.
std::vector<Helpline> lines_of(std::string_view region) {
  if (region == "IN")
    return {phone("Tele-MANAS", "14416", "Free, 24 hours, in many languages"),
            phone("Tele-MANAS", "1-800-891-4416", "The same service, toll free"),
            phone("Emergency services", "112", "If you are in danger now", true)};
  if (region == "US")
    return {phone("988 Suicide and Crisis Lifeline", "988", "Call. Free, 24 hours"),
            text_line("988 Suicide and Crisis Lifeline", "988", "Text. Free, 24 hours"),
            phone("Emergency services", "911", "If you are in danger now", true)};
  if (region == "CA")
    return {phone("9-8-8 Suicide Crisis Helpline", "988", "Call. Free, 24 hours"),
            text_line("9-8-8 Suicide Crisis Helpline", "988", "Text. Free, 24 hours"),
            phone("Emergency services", "911", "If you are in danger now", true)};
  if (region == "GB")
    return {phone("Samaritans", "116 123", "Free, 24 hours"),
            phone("Emergency services", "999", "If you are in danger now", true)};
  if (region == "IE")
    return {phone("Samaritans", "116 123", "Free, 24 hours"),
            phone("Emergency services", "112", "Or 999. If you are in danger now", true)};
  if (region == "AU")
    return {phone("Lifeline", "13 11 14", "24 hours"),
            phone("Emergency services", "000", "If you are in danger now", true)};
  // The emergency entry is kept here with an empty number, because no single number fits every
  // country; crisis_danger_line tests for that emptiness.
  return {{"Find a helpline", kDirectoryHost, "Free, private helplines for many countries. Opens in your browser.",
           HelplineKind::Web, false},
          phone("Your local emergency number", "", "If you are in danger now", true)};
}

// The size test comes first so that both indexes are valid, also for an empty candidate. The casts
// keep a negative char out of std::isalpha, where it would be undefined, and the 0x80 bound
// rejects letters that a single-byte C locale could accept.
bool two_ascii_letters(std::string_view part) {
  return part.size() == 2 && std::isalpha(static_cast<unsigned char>(part[0])) &&
         std::isalpha(static_cast<unsigned char>(part[1])) && static_cast<unsigned char>(part[0]) < 0x80 &&
         static_cast<unsigned char>(part[1]) < 0x80;
}

const char* kind_name(HelplineKind kind) {
  switch (kind) {
    case HelplineKind::Text: return "text";
    case HelplineKind::Web: return "web";
    case HelplineKind::Phone: break;
  }
  return "phone";
}

}  // namespace

// Compares exactly: "GB" is found, while "gb", "UK" and "en-GB" are not, so a locale has to pass
// through region_from_locale first.
bool supported_region(std::string_view region) {
  static constexpr std::string_view kRegions[] = {"IN", "US", "CA", "GB", "IE", "AU"};
  return std::find(std::begin(kRegions), std::end(kRegions), region) != std::end(kRegions);
}

std::string region_from_locale(std::string_view locale) {
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!locale.empty() && blank(locale.front())) locale.remove_prefix(1);
  while (!locale.empty() && blank(locale.back())) locale.remove_suffix(1);
  // Drops encoding and modifier before the split, so "en_US.UTF-8" becomes "en_US" and the hyphen
  // of "UTF-8" is not taken for a separator.
  locale = locale.substr(0, locale.find_first_of("@."));
  std::vector<std::string_view> parts;
  while (!locale.empty()) {
    const std::size_t cut = locale.find_first_of("_-");
    // Empty pieces are skipped, so "_US" leaves the single part "US" and is read as a bare code.
    if (cut != 0) parts.push_back(locale.substr(0, cut));
    locale = cut == std::string_view::npos ? std::string_view() : locale.substr(cut + 1);
  }
  std::string_view candidate;
  if (parts.size() == 1) {
    candidate = parts[0];
  } else {
    // With several parts the first is the language and is passed over: "zh-Hant-TW" skips "zh",
    // rejects "Hant" for its length and takes "TW". The min keeps the start iterator in bounds
    // when there are no parts.
    auto found = std::find_if(parts.begin() + std::min<std::size_t>(1, parts.size()), parts.end(), two_ascii_letters);
    if (found != parts.end()) candidate = *found;
  }
  if (!two_ascii_letters(candidate)) return "";
  std::string region{static_cast<char>(std::toupper(static_cast<unsigned char>(candidate[0]))),
                     static_cast<char>(std::toupper(static_cast<unsigned char>(candidate[1])))};
  // The lists are keyed by "GB", so "uk" and "en-UK" both become "GB" here.
  return region == "UK" ? "GB" : region;
}

std::vector<Helpline> helplines(std::string_view locale_or_region) {
  return lines_of(region_from_locale(locale_or_region));
}

std::string crisis_danger_line(std::string_view locale_or_region) {
  // "en-GB" stops at the entry with 999; an unlisted region has an emergency entry without a
  // number and so reaches the general sentence.
  for (const Helpline& line : helplines(locale_or_region))
    if (line.emergency && !line.number.empty()) return "If you are in danger now, call " + line.number + ".";
  return "If you are in danger now, call your local emergency number.";
}

vx::json helpline_json(const Helpline& line) {
  return {{"name", line.name},
          {"number", line.number},
          {"note", line.note},
          {"kind", kind_name(line.kind)},
          {"emergency", line.emergency}};
}

}  // namespace assistant_safety
