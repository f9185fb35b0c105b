/*
 * Checks what goes into an assistant request: the message list kept in its token budget, the
 * system message, the time and language notes, and the small text rules for titles, drafts and
 * rewrites. The build tests give build_styled a request and a counter, then read back the
 * messages, the token total, the oldest item kept and whether older ones were left out. The other
 * tests call text functions with fixed input and compare whole sentences or their ends. Days are
 * counted from 1 January 1970 and minutes from midnight and both are passed in, so no result
 * depends on the clock.
 */
#include "assistant/chat/assistant_context.hpp"

#include <gtest/gtest.h>

#include "common/utf8.hpp"

namespace assistant_context {
namespace {

// One token per character, so budgets can be reasoned about from text lengths.
std::uint32_t per_character(const std::string& text) { return static_cast<std::uint32_t>(utf8::length(text)); }

// The fixed day and minute keep the time note the same length in each request built here, which
// the budget arithmetic needs. Minute 600 is the 10:00 AM expected further down.
Request request_with(std::vector<Item> items) {
  Request request;
  request.items = std::move(items);
  request.day = 20000;
  request.minute = 600;
  return request;
}

// For requests that are expected to build. On a refusal the sentence is reported first, then
// std::get throws and ends the test, so a caller does not go on with an empty result.
Built built_of(const Request& request) {
  auto result = build_styled(request, per_character);
  if (auto* sentence = std::get_if<std::string>(&result)) ADD_FAILURE() << *sentence;
  return std::get<Built>(result);
}

TEST(AssistantContextBuild, SummaryFloorKeepsCoveredItemsOutAndNotCountedAsLeftOut) {
  std::vector<Item> items;
  // Ids 38 to 45, with the person's on even numbers. With the floor at 40, items 38, 39 and 40 are
  // covered and 41 is the oldest one sent.
  for (std::int64_t id = 38; id <= 45; ++id) items.push_back({id % 2 ? "assistant" : "user", "short", id});
  Request request = request_with(items);
  request.summary = "  They talked about the garden.  ";
  request.summary_upto = 40;
  const Built built = built_of(request);
  ASSERT_EQ(built.oldest_id, 41);
  // Covered items are represented by the summary, so dropping them does not count as leaving
  // something out.
  EXPECT_FALSE(built.left_out);
  ASSERT_GE(built.messages.size(), 2u);
  EXPECT_EQ(built.messages[1].content, "Summary of the earlier conversation:\nThey talked about the garden.");
  // system, summary, five items (41..45) and the time note
  EXPECT_EQ(built.messages.size(), 8u);
}

TEST(AssistantContextBuild, BudgetStopsAtTheFirstOlderItemThatDoesNotFitAndMarksTheRestLeftOut) {
  Request base = request_with({{"user", "x", 1}});
  // An item costs its characters plus 8. Taking 1 + 8 off the total of a one-item request leaves
  // the cost of the system message and the time note.
  const std::uint32_t fixed = built_of(base).tokens - 1 - 8;  // what is counted besides the one item
  const std::size_t room = kBudget - fixed;
  // newest 100 + 8, then one too big for what is left, then a small one that would fit but is never tried
  Request request = request_with({{"user", "tiny", 1},
                                  {"assistant", std::string(room - 108 - 8 + 1, 'b'), 2},
                                  {"user", std::string(100, 'c'), 3}});
  // Item 3 costs 108, which leaves room - 108, and item 2 costs one more than that. Item 1 would
  // cost only 12 but is not tried, so the messages sent have no gap in the middle.
  const Built built = built_of(request);
  EXPECT_EQ(built.oldest_id, 3);
  EXPECT_TRUE(built.left_out);
  EXPECT_EQ(built.tokens, fixed + 108);

  // One character less brings item 2 to exactly room - 108. The total then equals kBudget, which
  // shows that the limit itself is still allowed.
  request.items[1].text = std::string(room - 108 - 8, 'b');  // now it fits exactly
  const Built fitting = built_of(request);
  EXPECT_EQ(fitting.oldest_id, 2);
  EXPECT_EQ(fitting.tokens, kBudget);
  EXPECT_TRUE(fitting.left_out);  // the tiny one no longer fits
}

TEST(AssistantContextBuild, RefusesNothingAndANewestMessageOverTheBudget) {
  Request empty = request_with({});
  EXPECT_EQ(std::get<std::string>(build_styled(empty, per_character)), kNothingToAnswer);
  // The newest item alone uses up the budget before its extra 8 are added. The older "hi" would
  // fit, but answering it instead would be wrong, so the whole request is refused.
  Request big = request_with({{"user", "hi", 1}, {"user", std::string(kBudget, 'a'), 2}});
  EXPECT_EQ(std::get<std::string>(build_styled(big, per_character)), kTooLong);
}

TEST(AssistantContextBuild, OrdersClosingMessagesAndPutsTheTimeNoteAfterTheLastUserMessage) {
  Request request = request_with({{"user", "write a note to Ana", 5}, {"assistant", "Dear Ana,", 6}});
  // The closing user text comes after all items and becomes the last user message, so the time
  // note follows it and not item 5. The closing assistant text stays at the very end, behind the
  // note.
  request.closing_user = "Rewrite the text above.";
  request.closing_assistant = "Dear Ana, thanks";
  const Built built = built_of(request);
  std::vector<std::string> roles;
  // System messages carry no source and show as "-", so one list checks both the order and the
  // origin of the messages.
  for (const auto& m : built.messages) roles.push_back(m.role + ":" + m.source.value_or("-"));
  EXPECT_EQ(roles, (std::vector<std::string>{"system:-", "user:person", "assistant:assistant", "user:person",
                                             "system:-", "assistant:assistant"}));
  EXPECT_EQ(built.messages[3].content, "Rewrite the text above.");
  EXPECT_EQ(built.messages[4].content.rfind("It is 10:00 AM on ", 0), 0u);
  EXPECT_EQ(built.messages.back().content, "Dear Ana, thanks");

  // With no user message to follow, the time note goes to the end.
  Request no_user = request_with({{"assistant", "Hello", 1}});
  EXPECT_EQ(built_of(no_user).messages.back().content.rfind("It is ", 0), 0u);
}

TEST(AssistantContextSystem, DayZeroStudentWithSharing) {
  Facts facts;
  facts.share = true;
  facts.person_name = "Mira";
  // The role is stored as a key and written out in words: "student" becomes "studying".
  facts.role = "student";
  const std::string text = system_message(facts, 0);
  EXPECT_EQ(text.rfind("You are Nelka, the assistant built into Voxmere", 0), 0u);
  const std::string tail =
      "\n\nWhat the person has told you:\n- Their name: Mira\n- What fills their days: studying\n\nToday is Thursday 1 "
      "January 1970.";
  // Compares only the end of the text. A text shorter than the tail would make the subtraction
  // wrap and substr throw, which also fails the test.
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(AssistantContextSystem, SharingOffLeavesOutThePersonAndTheAppFacts) {
  Facts facts;
  facts.assistant_name = " Ada ";
  facts.person_name = "Mira";
  facts.about = "Likes tea";
  // The second fact is blank and must leave no empty bullet; the last check of this test sees the
  // date follow directly after the first fact.
  facts.app_facts = {"Has a dog called Pip", "  "};
  // A role that is not known gives no line at all, even with sharing on.
  facts.role = "astronaut";
  EXPECT_EQ(system_message(facts, 0).find("Their name"), std::string::npos);
  EXPECT_EQ(system_message(facts, 0).find("Pip"), std::string::npos);
  facts.share = true;
  const std::string shared = system_message(facts, 0);
  EXPECT_NE(shared.find("You are Ada,"), std::string::npos);
  EXPECT_EQ(shared.find("What fills their days"), std::string::npos);
  EXPECT_NE(shared.find("\n\nFacts from the app:\n- Has a dog called Pip\n\nToday"), std::string::npos);
}

TEST(AssistantContextSystem, DatesBeforeAndAfter1970) {
  // Days before 1970 are negative, and in C++ -1 % 7 is -1, so the weekday must be brought back
  // into range. Day 0 is a Thursday, which makes day -1 a Wednesday.
  EXPECT_EQ(date_words(-1), "Wednesday 31 December 1969");
  EXPECT_EQ(date_words(-719468), "Wednesday 1 March 0");
  // 2000 is a leap year although it is a century, because it divides by 400.
  EXPECT_EQ(date_words(11016), "Tuesday 29 February 2000");
}

TEST(AssistantContextNotes, TimeOfDay) {
  // Midnight and noon both read as 12. Minute 785 is 13 hours and 5 minutes, so it needs the hour
  // less 12 and a zero before the 5.
  EXPECT_EQ(time_note(0, 0, false, ""), "It is 12:00 AM on Thursday.");
  EXPECT_EQ(time_note(0, 720, false, ""), "It is 12:00 PM on Thursday.");
  EXPECT_EQ(time_note(0, 785, false, ""), "It is 1:05 PM on Thursday.");
  // The flag marks a writing request and adds a further sentence to the note.
  EXPECT_NE(time_note(0, 785, true, "").find(" The message above asks for a piece of writing."), std::string::npos);
}

TEST(AssistantContextNotes, Languages) {
  const std::string tail =
      " You support English only for now. Reply in simple English, starting with this one short line: \"I work in "
      "English.\"";
  struct Case {
    // No value means that the message needs no language note.
    std::string text;
    std::optional<std::string> note;
  };
  // A note comes from the script of the letters or from a request that names a language.
  // Devanagari is named as a script, since several languages share it. "in the drawer" has the
  // "in" of such a request but no language after it, and digits say nothing about language.
  const std::vector<Case> cases = {
      {"\u0BB5\u0BA3\u0B95\u0BCD\u0B95\u0BAE\u0BCD ok", "The person wrote in Tamil." + tail},
      {"\u0928\u092E\u0938\u094D\u0924\u0947", "The person wrote in Devanagari script." + tail},
      {"\u041F\u0440\u0438\u0432\u0435\u0442", "The person wrote in a language other than English." + tail},
      {"please translate this into hindi", "The person asked for Hindi." + tail},
      {"say it in Tamil please", "The person asked for Tamil." + tail},
      {"put it in the drawer", std::nullopt},
      {"12345 !!", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(language_note(c.text), c.note) << c.text;
}

TEST(AssistantContextWords, EstimatesWordsAndPhrases) {
  EXPECT_EQ(estimate_tokens("Hello"), 2u);
  // Digits cost one token each, while the five letters of "Hello" cost two together.
  EXPECT_EQ(estimate_tokens("2025"), 4u);
  EXPECT_EQ(estimate_tokens("a,b"), 2u);
  // Six code points cost two tokens each, which gives 12.
  EXPECT_EQ(estimate_tokens("\u0928\u092E\u0938\u094D\u0924\u0947"), 12u);
  EXPECT_EQ(estimate_tokens(""), 0u);
  // Words are put in lower case. The apostrophe inside "don't" stays, while the quotes around
  // 'now' go.
  EXPECT_EQ(words_of("Don't STOP, 'now'!"), (std::vector<std::string>{"don't", "stop", "now"}));
  // A phrase must match the first words in the same order. Four words are beyond what is compared,
  // so the last case fails although its words are equal.
  EXPECT_TRUE(starts_with_any({"can", "i", "write"}, {"can i"}));
  EXPECT_FALSE(starts_with_any({"i", "can"}, {"can i"}));
  EXPECT_FALSE(starts_with_any({"a", "b", "c", "d"}, {"a b c d"}));
}

TEST(AssistantContextTitles, ConversationTitles) {
  // Blank lines are skipped, and the title ends at the question mark, which is dropped.
  EXPECT_EQ(conversation_title("  \n \nwhat is on today? and more"), "What is on today");
  // Ten words are cut to six and the dots show that more followed.
  EXPECT_EQ(conversation_title("one two three four five six seven eight nine ten"), "One two three four five six...");
  // A question mark in first place does not end the title, as nothing would be left before it.
  EXPECT_EQ(conversation_title("?why not"), "?why not");
  EXPECT_EQ(conversation_title("plan the week,"), "Plan the week");
  EXPECT_EQ(conversation_title(""), "");
  // A single long word has no gap to cut at, so the limit of 80 characters applies inside it.
  EXPECT_EQ(utf8::length(conversation_title(std::string(100, 'x'))), 80u);
}

TEST(AssistantContextTitles, WritingRequests) {
  struct Case {
    const char* text;
    bool draft;
  };
  // Neither a writing verb nor a kind of text is enough alone: "what should i write" asks for
  // advice and "i got a nice email today" tells something. A name at the front does not hide the
  // request, and the fourth case from the end has its verb in Hindi with Latin letters.
  for (const Case& c : std::vector<Case>{{"what should i write", false},
                                          {"Nelka, write a note to Ana", true},
                                          {"could you make me a short bio for my website", true},
                                          {"i got a nice email today", false},
                                          {"make it friendlier please", true},
                                          {"likho ek message", true},
                                          {"a quick email for me about lunch", true},
                                          {"", false}})
    EXPECT_EQ(is_draft_request(c.text), c.draft) << c.text;
}

TEST(AssistantContextTitles, DraftTitles) {
  struct Case {
    const char* text;
    const char* title;
    const char* kind;
  };
  // The topic after "about" stays out of the title and names get capitals. A messaging app counts
  // as the kind "message", "them" names nobody and is dropped, and a request without a known kind
  // falls back to "Draft" and "text".
  for (const Case& c : std::vector<Case>{{"write an email to my manager about friday", "Email to my manager", "email"},
                                          {"draft a reply for tamsin", "Reply for Tamsin", "reply"},
                                          {"send a whatsapp to Oskar Lund", "Message to Oskar Lund", "message"},
                                          {"write something", "Draft", "text"},
                                          {"email to them", "Email", "email"}}) {
    const DraftTitle title = draft_title(c.text);
    EXPECT_EQ(title.title, c.title) << c.text;
    EXPECT_EQ(title.kind, c.kind) << c.text;
  }
}

TEST(AssistantContextTitles, RedoInstructions) {
  // The tone key is replaced by its own wording, runs of spaces shrink to one, and a full stop is
  // added to the change.
  EXPECT_EQ(redo_instruction("warmer", "mention  the   deadline"),
            "Rewrite the text above. Make it warmer and friendlier. Change: mention the deadline. Keep every other "
            "detail as it is, add nothing new, and reply with only the new text.");
  EXPECT_EQ(redo_instruction(std::nullopt, " "),
            "Rewrite the text above. Keep every other detail as it is, add nothing new, and reply with only the new "
            "text.");
  // An unknown tone is ignored. The change already ends in "!", so it gets no full stop.
  EXPECT_EQ(redo_instruction("louder", "Say hi!"),
            "Rewrite the text above. Change: Say hi! Keep every other detail as it is, add nothing new, and reply with "
            "only the new text.");
}

}  // namespace
}  // namespace assistant_context
