#pragma once
// The task store's checks of single values: each gives the cleaned value or throws vx::Failure with the
// sentence the person sees. Texts are trimmed of Unicode white space first; none (or blank) in gives none out.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tasks {

// A real date ("That date is not a real date.") of the years a task's date can hold (kYearsHeld), or a clock time
// HH:MM ("That time is not a real time."). Every date that comes in is checked here; stored ones are read as they are.
std::optional<std::string> clean_date(const std::optional<std::string>& text);
std::optional<std::string> clean_time(const std::optional<std::string>& text);
// Control characters become spaces; 1 to 120 characters.
std::string clean_title(std::string_view text);
std::optional<std::string> clean_priority(const std::optional<std::string>& text);
std::optional<std::int64_t> clean_timebox(const std::optional<std::int64_t>& minutes);
std::optional<std::string> clean_follower(const std::optional<std::string>& text);
// A plan kind: "week" or "day".
std::string clean_kind(std::string_view text);
// "start" (also for blank) or "deadline"; none stays none.
std::optional<std::string> clean_base(const std::optional<std::string>& text);
// The reminder choices a task takes and their minutes before the moment it counts from.
struct LeadTime {
  const char* choice;
  std::int64_t minutes;
};
inline constexpr LeadTime kLeadTimes[] = {
    {"at_time", 0},        {"5_min_before", 5},   {"10_min_before", 10},   {"15_min_before", 15},
    {"30_min_before", 30}, {"1_hour_before", 60}, {"2_hours_before", 120}, {"day_before", 1440}};
// Minutes before the moment, or none for no reminder.
std::optional<std::int64_t> reminder_offset(std::string_view choice);
// "That is too long to keep with one task." past `limit` characters.
void check_len(std::string_view text, std::size_t limit);
// "The computer's time zone was not understood." beyond 960 minutes either way.
void check_offset_minutes(std::int64_t offset);

inline constexpr const char* kTooLong = "That is too long to keep with one task.";
inline constexpr const char* kYearsHeld = "A date can be from the year 1900 to 2200.";

}  // namespace tasks
