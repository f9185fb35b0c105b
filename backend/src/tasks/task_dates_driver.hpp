#pragma once
// The one entry point of the when-phrase grammar. The driver cuts the line into tokens, takes phrases greedily
// from the left, decides which of them belong to a deadline, drops phrases whose times contradict each other and
// settles one due moment, one deadline, one length, one reminder and one repeat. Contradictions never fail: they
// leave the contested field empty and mark the reading unsure. The recognised stretches, the leftover date-like
// words and the cleaned title are cut from the same hits (task_dates_title.cpp).
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "tasks/task_dates_tokens.hpp"

namespace task_dates {

// `clock_at` is this computer's clock (a UTC minute) when the caller read `now` from it, where it did: on the second
// pass of a repeated hour the wall clock alone reads as the first, and a counted moment ("in 10 minutes") counts
// from the real moment instead.
Found parse(std::string_view text, Civil today, Hm now, const ParseOptions& options,
            std::optional<std::int64_t> clock_at = std::nullopt);

// What the text step needs of the driver's hits.
struct HitMarks {
  bool content = false;  // the hit says something
  bool clash = false;    // its time contradicts the others'
};
struct TextParts {
  std::vector<Span> spans;
  std::vector<std::string> leftover;
  std::string title;
};
TextParts spans_and_title(std::string_view text, const std::vector<Tok>& toks, const std::vector<Hit>& hits,
                          const std::vector<HitMarks>& marks, bool remind_asked, const class Cx& cx);

}  // namespace task_dates
