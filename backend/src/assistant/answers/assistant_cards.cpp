#include "assistant/answers/assistant_cards.hpp"

namespace assistant_cards {

// The cards are not built yet: a reply shows none.
std::optional<vx::ordered_json> results(sqlite3*, const reminders::Ctx&, const std::optional<assistant_tools2::Seen>&,
                                        const std::vector<std::int64_t>&) {
  return std::nullopt;
}

}  // namespace assistant_cards
