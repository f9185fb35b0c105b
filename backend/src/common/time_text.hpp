#pragma once
// The time of day in every text a person reads from the backend, on the computer's clock: the locale's 12 or 24
// hours, read once per process, the same choice the screens take from `get_24_hour_clock`, so that a reminder line,
// an assistant card and the screen around it write one clock. On a 12-hour clock a time reads "9:05 PM", on a
// 24-hour one "21:05". Texts that are read back as typed input, and the prompts to a model, keep their own forms.
#include <cstdint>
#include <optional>
#include <string>

namespace time_text {

// Whether the current locale writes the time of day on a 24-hour clock (read anew at each call).
bool locale_uses_24_hours();

// The clock of every text: the pinned one, else the locale's, read once.
bool hour24();

// Fixes the clock of every text (none: the locale's again); for tests of the texts in one form.
void pin_hour24(std::optional<bool> hour24);

// A minute of the day (any integer, brought into 0..1439) on the computer's clock: "9:05 PM" or "21:05".
std::string of_minute(std::int64_t minute);

// A minute of the day as a person types it in an example: "5pm" or "10:30am", or "17:00" on a 24-hour clock.
std::string as_typed(std::int64_t minute);

}  // namespace time_text
