// Stored cards as the screen sees them: old cards and questions marked on the copy, internal keys removed.
#include <gtest/gtest.h>

#include "assistant/drafts/assistant_proposals.hpp"

namespace {

// Passes stored messages through mark_for_screen and checks the payload that comes back. A message
// is built from a kind, payload text and a creation stamp, and the current time is handed over as
// text, so results depend on the gap between two strings and not on a clock. Proposals and
// questions are marked in different ways, while the removal of internal keys also reaches plain
// chat messages.
assistant_store::Message message(const std::string& kind, const char* payload, const std::string& created) {
  assistant_store::Message m;
  m.kind = kind;
  m.created_at = created;
  m.payload = vx::json::parse(payload);
  return m;
}

// Compared word for word, and also used to seed a payload that already carries the warning.
constexpr const char* kSentence = "This was proposed more than a day ago. Check it, then confirm again.";

TEST(MarkForScreen, OldPendingCardsAndOpenQuestions) {
  // The keys draft, words and undo must be gone from the result; the exact dump below shows that
  // only status and warnings remain.
  const char* pending = R"({"status":"pending","warnings":[],"draft":{},"words":"x","undo":{}})";
  auto fresh = assistant_proposals::mark_for_screen(message("proposal", pending, "2026-01-01 10:00:00"),
                                                    "2026-01-02 10:00:00");
  EXPECT_EQ(fresh.payload->dump(), R"({"status":"pending","warnings":[]})");  // exactly a day: still pending
  auto old = assistant_proposals::mark_for_screen(message("proposal", pending, "2026-01-01 10:00:00"),
                                                  "2026-01-02 10:00:01");
  EXPECT_EQ((*old.payload)["expired"], true);
  EXPECT_EQ((*old.payload)["warnings"], vx::json::array({kSentence}));
  // Marked once; the payload's own stamp wins over the message's; an unreadable stamp is never old.
  auto again = message("proposal", R"({"status":"pending","warnings":[]})", "2026-01-01 10:00:00");
  (*again.payload)["warnings"].push_back(kSentence);
  EXPECT_EQ((*assistant_proposals::mark_for_screen(again, "2026-03-01 00:00:00").payload)["warnings"].size(), 1u);
  // Its own stamp is 12 hours old at the time given, while the message's is two months old, so
  // using the wrong one would mark it expired.
  auto own = message("proposal", R"({"status":"pending","createdAt":"2026-02-28 12:00:00"})", "2026-01-01 10:00:00");
  EXPECT_FALSE(assistant_proposals::mark_for_screen(own, "2026-03-01 00:00:00").payload->contains("expired"));
  auto bad = message("proposal", R"({"status":"pending","warnings":[]})", "yesterday");
  EXPECT_FALSE(assistant_proposals::mark_for_screen(bad, "2026-03-01 00:00:00").payload->contains("expired"));
  // Age matters only while a proposal is pending; these four are years old and stay unmarked.
  for (const char* status : {"applied", "failed", "cancelled", "undone"}) {
    auto done = message("proposal", (std::string(R"({"status":")") + status + "\"}").c_str(), "2020-01-01 00:00:00");
    EXPECT_FALSE(assistant_proposals::mark_for_screen(done, "2026-03-01 00:00:00").payload->contains("expired"));
  }

  auto open = message("question", R"({"status":"open"})", "2026-01-01 10:00:00");
  // A question has its status replaced, where a proposal gets a separate expired key.
  EXPECT_EQ((*assistant_proposals::mark_for_screen(open, "2026-01-03 10:00:00").payload)["status"], "expired");
  auto answered = message("question", R"({"status":"answered"})", "2026-01-01 10:00:00");
  EXPECT_EQ((*assistant_proposals::mark_for_screen(answered, "2026-01-03 10:00:00").payload)["status"], "answered");
  auto chat = message("chat", R"({"private":1,"shown":2})", "2026-01-01 10:00:00");
  EXPECT_EQ(assistant_proposals::mark_for_screen(chat, "2026-01-03 10:00:00").payload->dump(), R"({"shown":2})");
}

}  // namespace
