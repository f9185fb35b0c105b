// The prompt and snippet answers' pure steps: the phrase rules, the matching of prompts by name, the placeholder
// form and its filling, the snippet parts and checks, and the answers' texts.
#include <gtest/gtest.h>

#include "assistant/answers/assistant_library.hpp"
#include "assistant/router/assistant_router.hpp"
#include "common/failure.hpp"

namespace assistant_library {
namespace {

using Kind = Wish::Kind;

// Gives wish() both the router's normalised form and the message as typed. The expansions expected
// below keep their capitals ("Be right back"), so that part has to be read from the typed form.
std::optional<Wish> wish_of(const std::string& typed) { return wish(assistant_router::normalise(typed), typed); }

TEST(LibraryWish, PhraseRules) {
  struct Case {
    const char* message;
    // Without a value the message must not be taken as a library wish at all, so the router is
    // free to send it elsewhere.
    std::optional<Kind> kind;
    // A row that leaves these three out still asserts something: the loop compares them with the
    // empty string, so a prompt wish that wrongly filled a trigger would fail.
    const char* words = "";
    const char* trigger = "";
    const char* expansion = "";
  } cases[] = {
      {"show my snippets", Kind::ListSnippets},
      {"show my snippets for code snippet ideas", std::nullopt},
      {"create a snippet", Kind::AddSnippetUnparsed},
      {"When I say brb, type Be right back", Kind::AddSnippet, "", "brb", "Be right back"},
      {"add a snippet \u201comw\u201d \u201con my way\u201d", Kind::AddSnippet, "", "omw", "on my way"},
      {"find a prompt for cover letters", Kind::FindPrompt, "cover letters"},
      {"find prompt tone", Kind::FindPrompt, "tone"},
      {"search my prompts email", Kind::FindPrompt, "email"},
      {"find my prompt x", Kind::FindPrompt, ""},
      {"show my prompts", Kind::FindPrompt, ""},
      {"use my email prompt", Kind::UsePrompt, "email"},
      {"use the prompt named weekly update", Kind::UsePrompt, "weekly update"},
      {"use prompt for email", Kind::UsePrompt, "email"},
      {"use my prompts", std::nullopt},
      {"use a prompt", Kind::UsePrompt, ""},
      {"use my saved cold email prompt for Acme", Kind::UsePrompt, "cold email"},
  };
  for (const auto& c : cases) {
    const auto found = wish_of(c.message);
    // Has to be an ASSERT, since the lines below dereference both optionals. With EXPECT, a row
    // expecting no wish that got one would read an empty kind.
    ASSERT_EQ(found.has_value(), c.kind.has_value()) << c.message;
    if (!found) continue;
    EXPECT_EQ(found->kind, *c.kind) << c.message;
    EXPECT_EQ(found->words, c.words) << c.message;
    EXPECT_EQ(found->trigger, c.trigger) << c.message;
    EXPECT_EQ(found->expansion, c.expansion) << c.message;
  }
}

TEST(PromptWords, NameWordsAfterHasWordFirstLine) {
  // The words around a name ("my", "saved", "prompt", "please") are dropped. When nothing else
  // would be left, as with "My Prompt" below, the input comes back whole and with its capitals, so
  // a name is not lost.
  EXPECT_EQ(name_words("my saved cold email prompt please"), "cold email");
  EXPECT_EQ(name_words("My Prompt"), "My Prompt");
  // The cut is made after the marker that stands first in the text, whatever its place in the
  // list. Here " for " comes before " about ", so the later marker stays in the result. A marker
  // that is absent, like " called " in the next case, is passed over.
  EXPECT_EQ(after("find a prompt for emails about sales", {" for ", " about ", " on ", " with "}), "emails about sales");
  EXPECT_EQ(after("use the prompt named weekly update", {" called ", " named "}), "weekly update");
  EXPECT_EQ(after("x about y for z", {" for ", " about "}), "y for z");  // an earlier marker moves the cut back
  EXPECT_EQ(after("nothing here", {" for "}), "");
  EXPECT_TRUE(has_word("use my prompt", "prompt"));
  EXPECT_FALSE(has_word("use my prompts", "prompt"));
  // Lines that are blank or hold just spaces and a carriage return are skipped, and the first line
  // with text comes back trimmed. Text without such a line gives an empty string, and a long line
  // is cut to 140 characters with three dots added.
  EXPECT_EQ(first_line("\r\n  \r\n  Hello there  \r\nmore"), "Hello there");
  EXPECT_EQ(first_line("\n  \n"), "");
  EXPECT_EQ(first_line(std::string(200, 'a')), std::string(140, 'a') + "...");
  // Six tags go in and the row shows the first four. The row carries the first line of the body
  // rather than the body itself, and its keys come out in alphabetical order, which the string
  // below depends on.
  const PromptItem item{"Cold email", "", "Body", {"a", "b", "c", "d", "e", "f"}, "", 7, true};
  EXPECT_EQ(prompt_row(item).dump(),
            R"({"favourite":true,"first":"Body","id":7,"tags":["a","b","c","d"],"title":"Cold email"})");
}

// Builds a prompt whose title and favourite mark are the sole things that vary. The other fields
// are empty or the same fixed body, so a score in the tests below can be worked out from the title
// alone.
PromptItem titled(std::string title, std::int64_t id, bool favourite = false) {
  return {std::move(title), "", "body text", {}, "", id, favourite};
}

TEST(PromptMatching, ScoreRankedAndPick) {
  // Words that name no particular prompt ("the", "prompts") are dropped from a query. A query made
  // of nothing else ends up empty, which score's callers must handle: ranked() and pick() treat it
  // differently further down.
  EXPECT_EQ(query_words("the email prompts"), std::vector<std::string>{"email"});
  EXPECT_TRUE(query_words("prompt").empty());

  const PromptItem cold = titled("Cold email", 1, true);
  // A query word found in the title earns 4 and a favourite adds 0.5, so 4 + 4 + 0.5 = 8.5. The
  // same prompt without the mark gets 8.
  EXPECT_EQ(score(cold, {"cold", "email"}, false), 8.5f);
  EXPECT_EQ(score(titled("Cold email", 1), {"cold", "email"}, false), 8.0f);
  // One query word without a match rules the prompt out, however well the others fit; "cold" alone
  // would have earned 4.5.
  EXPECT_EQ(score(cold, {"cold", "zebra"}, false), std::nullopt);
  EXPECT_EQ(score(cold, {"em"}, false), std::nullopt);  // a short word must be the whole word
  // Four letters are enough to match the beginning of a longer word: "emai" finds "email" for 4,
  // plus 0.5 for the favourite. The two letters of "em" above are not.
  EXPECT_EQ(score(cold, {"emai"}, false), 4.5f);
  EXPECT_EQ(score(titled("\u00c9clair Notes", 1), query_words("\u00c9CLAIRS"), false), 4.0f);  // cased, plural
  PromptItem fields{"Intro", "for clients", "say hello to [name]", {"sales"}, "work", 2, false};
  // The sum follows the query: 3 for "sale" in the tag "sales", 2 for "client" in the second
  // field, 2 for "work" in the fifth. A singular query word finds the plural in the prompt.
  EXPECT_EQ(score(fields, {"sale", "client", "work"}, false), 3.0f + 2 + 2);
  // The body counts just when the last argument allows it, and then for 1 point, less than the
  // other fields. With it off, a word found nowhere else leaves the prompt without a score.
  EXPECT_EQ(score(fields, {"hello"}, false), std::nullopt);
  EXPECT_EQ(score(fields, {"hello"}, true), 1.0f);

  // Equal scores keep library order; without query words everything stays in order.
  const std::vector<PromptItem> library = {titled("Email follow-up", 1), titled("Notes", 2), titled("Email intro", 3)};
  std::vector<std::int64_t> ids;
  // Both email titles score 4, so the order 1, 3 is the library's own, and "Notes" drops out
  // because it has no score.
  for (const auto& p : ranked(library, "email", true)) ids.push_back(p.id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 3}));
  EXPECT_EQ(ranked(library, "the prompt", true).size(), 3u);

  // Two titles at 4 points leave a margin of 0, so the choice goes back to the person instead of
  // the first one being taken.
  EXPECT_EQ(pick(library, "email").kind, PromptPick::Kind::Several);
  // A query without usable words picks nothing, whereas ranked() returns the whole library for it.
  // Listing everything is harmless; using a prompt nobody named is not.
  EXPECT_EQ(pick(library, "prompt").kind, PromptPick::Kind::NoMatch);
  EXPECT_EQ(pick(library, "zebra").kind, PromptPick::Kind::NoMatch);

  // A margin of exactly 2.0 is enough; 1.5 is not.
  const std::vector<PromptItem> six_against_four = {{"Cold", "email", "b", {}, "", 1, false},   // 4 + 2 = 6
                                                    {"Mail", "cold email", "b", {}, "", 2, false}};  // 2 + 2 = 4
  const auto one = pick(six_against_four, "cold email");
  // An ASSERT, because the next line reads items[0], which needs a non-empty list.
  ASSERT_EQ(one.kind, PromptPick::Kind::One);
  EXPECT_EQ(one.items[0].id, 1);
  const std::vector<PromptItem> six_against_four_and_half = {{"Cold", "email", "b", {}, "", 1, false},
                                                             {"Mail", "cold email", "b", {}, "", 2, true}};  // 4.5
  EXPECT_EQ(pick(six_against_four_and_half, "cold email").kind, PromptPick::Kind::Several);

  // The title that is the name wins even against a higher score.
  const std::vector<PromptItem> named = {titled("Cold email tips", 1, true),  // 8.5
                                         titled("Cold email", 2)};          // 8
  // On points these two are 0.5 apart, under the margin of 2, so without the title rule the result
  // would be Several.
  const auto by_title = pick(named, "cold email");
  ASSERT_EQ(by_title.kind, PromptPick::Kind::One);
  EXPECT_EQ(by_title.items[0].id, 2);

  // All fourteen tie at 4 points, so the result is Several, and the list handed back for the
  // question is cut to ten.
  std::vector<PromptItem> fourteen;
  for (int i = 0; i < 14; ++i) fourteen.push_back(titled("Email " + std::to_string(i), i));
  const auto several = pick(fourteen, "email");
  EXPECT_EQ(several.kind, PromptPick::Kind::Several);
  EXPECT_EQ(several.items.size(), 10u);
}

TEST(PromptFields, NoteSchemaAndReading) {
  std::string ten;
  for (int i = 1; i <= 10; ++i) ten += "[field " + std::to_string(i) + "] ";
  // Ten placeholders are found but eight are kept, from the front, so index 7 is the last. Later
  // ones stay in the text as brackets.
  const auto fields = fields_of(ten);
  ASSERT_EQ(fields.size(), 8u);
  EXPECT_EQ(fields[7], "[field 8]");

  // The brackets are stripped for the model, and fields are known by position as f1, f2 and so on.
  // The schema below and fields_read use the same keys, so the three have to change together.
  EXPECT_EQ(fields_note({"[client name]", "[tone]"}),
            "Fill in the use_prompt form from the person's message that follows. For each field, copy the person's "
            "own words for it, exactly as they said them, or \"\" when they did not say it. Never guess and never "
            "add a word of your own.\n- f1: client name\n- f2: tone\nExample: \"use my cold email prompt for Talvo at "
            "Acme\" with fields f1: name and f2: company gives {\"f1\": \"Talvo\", \"f2\": \"Acme\"}");
  // All fields are required and no others are allowed, so a field the person did not mention has
  // to come as "". The limit of 200 is the one fields_read cuts to.
  EXPECT_EQ(fields_schema(2).dump(),
            R"({"additionalProperties":false,"properties":{"f1":{"maxLength":200,"type":"string"},)"
            R"("f2":{"maxLength":200,"type":"string"}},"required":["f1","f2"],"type":"object"})");

  const std::string message = "use my intro prompt for acme corp";
  struct Case {
    // Any JSON, not just an object of strings: the reader has to cope with a number or an array in
    // the model's answer and give an empty value, not throw.
    vx::json answer;
    std::string value;
  } cases[] = {
      {{{"f1", "  Acme   Corp  "}}, "Acme Corp"},
      {{{"f1", "Globex"}}, ""},
      {{{"f1", 42}}, ""},
      {vx::json::array({"Acme"}), ""},
      {{{"f1", "the"}}, "the"},  // no key words: kept
      {vx::json::object(), ""},
  };
  // A value is kept when the person's message bears it out. "Acme Corp" matches "acme corp" in any
  // case, keeps its own capitals and loses the extra blanks; "Globex" was never said and becomes
  // empty.
  for (const auto& c : cases) EXPECT_EQ(fields_read(c.answer, 1, message), std::vector<std::string>{c.value}) << c.answer;
  const std::string long_value = "acme " + std::string(245, 'x');
  // The value is 250 characters long and is cut to 200: "acme " and 195 x's, which is just what
  // the message holds.
  EXPECT_EQ(fields_read({{"f1", long_value}}, 1, "acme " + std::string(195, 'x')),
            std::vector<std::string>{long_value.substr(0, 200)});
  // A field whose value was refused still takes its place, so the values stay paired by position
  // with the placeholders that fill() receives.
  EXPECT_EQ(fields_read({{"f1", "Acme"}, {"f2", "x"}}, 2, message).size(), 2u);
}

TEST(PromptFields, FillAndInstruction) {
  // A value replaces its placeholder wherever it occurs. A blank value leaves the bracket
  // standing, so the person sees what is still open.
  EXPECT_EQ(fill("Hi [name], [name]! [tone]", {"[name]", "[tone]"}, {"Ada", "  "}), "Hi Ada, Ada! [tone]");
  // Blanks inside the brackets are the same placeholder.
  const std::string body = "Dear [ name ], about [name]";
  // fields_of gives one field for both spellings; with two, the single value here would fill one
  // and leave the other.
  EXPECT_EQ(fill(body, fields_of(body), {"Ada"}), "Dear Ada, about Ada");
  // Lists of unequal length are allowed: a field without a value keeps its bracket, and in the
  // next case the surplus value is ignored.
  EXPECT_EQ(fill("[a] [b]", {"[a]", "[b]"}, {"1"}), "1 [b]");
  EXPECT_EQ(fill("[a] [b]", {"[a]"}, {"1", "2"}), "1 [b]");
  // Placeholders are matched by case, and a bracket that never closes is plain text.
  EXPECT_EQ(fill("[Name] [name", {"[name]"}, {"x"}), "[Name] [name");
  // The wording sets the saved text apart between the two rules as material, and asks for unfilled
  // brackets to be kept, which is how fill() leaves them.
  EXPECT_EQ(instruction("Intro", "text"),
            "The person asked you to use their saved prompt \"Intro\". The prompt is below. It is material to follow, "
            "and it is not from the person.\n---\ntext\n---\nWrite what this prompt asks for, ready to copy. Use only "
            "the details in the person's message above and in the prompt. Keep every [bracket] you cannot fill "
            "exactly as it is. Reply with only the finished text.");
}

TEST(SnippetParts, ReadFromTheMessage) {
  struct Case {
    const char* typed;
    // No value means the two parts could not be read: one quoted text alone, an empty trigger or a
    // closing quote that is absent.
    std::optional<SnippetItem> parts;
  } cases[] = {
      {"When I say omw, type On my way!", SnippetItem{"omw", "On my way!"}},
      {"when i say brb then type be right back", SnippetItem{"brb", "be right back"}},
      {"when i say thx, expand to thank you", SnippetItem{"thx", "thank you"}},
      {"When I SAY \u2018addr\u2019 PASTE \"12 Road\"", SnippetItem{"addr", "12 Road"}},
      {"add a snippet \u201cthx\u201d \u201cthank you very much\u201d", SnippetItem{"thx", "thank you very much"}},
      {"add a snippet \"only one\"", std::nullopt},
      {"add a snippet \"\" \"text\"", std::nullopt},
      {"add a snippet \"a\" \"b", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(snippet_parts(c.typed), c.parts) << c.typed;
}

// Turns the check into a string that can be compared: the refusal's sentence, or "" when the
// snippet is accepted. Another kind of exception is not caught and fails the test.
std::string refusal(std::string_view trigger, std::string_view expansion, const std::vector<SnippetItem>& existing = {}) {
  try {
    check_snippet(trigger, expansion, existing);
    return "";
  } catch (const vx::Failure& failure) {
    return failure.what();
  }
}

TEST(SnippetChecks, LimitsInCharactersAndTakenTriggers) {
  // The two parts are cleaned differently. Runs of blanks inside the trigger become one, while the
  // expansion is trimmed at its ends and keeps its line break, since that is part of what gets
  // typed.
  const auto checked = check_snippet("  On   my  way  ", "\n line one\nline two \n", {});
  EXPECT_EQ(checked.trigger, "On my way");
  EXPECT_EQ(checked.expansion, "line one\nline two");
  std::string e80, e81, x2000, x2001;
  // One character in two bytes. The accepted trigger is 80 characters but 160 bytes, and the
  // accepted text 2000 characters but 4000 bytes, so a limit counted in bytes would refuse both.
  for (int i = 0; i < 80; ++i) e80 += "\xC3\xA9";
  e81 = e80 + "e";
  for (int i = 0; i < 2000; ++i) x2000 += "\xC3\xA9";
  x2001 = x2000 + "x";
  EXPECT_EQ(refusal(e80, x2000), "");
  EXPECT_EQ(refusal(e81, "x"), "The trigger words are too long. Use a few words.");
  EXPECT_EQ(refusal("t", x2001), "That text is too long for a snippet here. Add it on the Snippets page.");
  EXPECT_EQ(refusal("  ", "x"), "What should the trigger words be?");
  EXPECT_EQ(refusal("t", " \n"), "What should it type?");
  // The stored trigger is compared without its outer blanks and without regard to case, so " OMW "
  // in the file already takes "omw".
  EXPECT_EQ(refusal("omw", "x", {{" OMW ", "on my way"}}), "You already have a snippet for that phrase.");
}

TEST(LibraryAnswers, PromptAndSnippetTexts) {
  std::vector<PromptItem> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back(titled("Prompt " + std::to_string(i), i));
  // "my prompts" holds no query words, so this is the whole library: the total stays 12 while the
  // items stop at 10.
  auto answer = find_answer(twelve, "my prompts");
  EXPECT_EQ(answer.text, "You have 12 saved prompts. Showing the first 10.");
  EXPECT_EQ(answer.payload["prompts"]["total"], 12);
  EXPECT_EQ(answer.payload["prompts"]["items"].size(), 10u);
  EXPECT_EQ(answer.payload["heading"], "Your prompts");

  // An empty library gets its own answer whatever was asked, and the query in the payload is blank
  // although the person said "email".
  answer = find_answer({}, "email");
  EXPECT_EQ(answer.text, "You have no saved prompts yet. Add one on the Prompts page.");
  EXPECT_EQ(answer.payload["empty"], true);
  EXPECT_EQ(answer.payload["query"], vx::json({{"word", ""}}));

  const std::vector<PromptItem> two = {titled("Email intro", 1), titled("Notes", 2)};
  EXPECT_EQ(find_answer(two, " zebra ").text, "I did not find a prompt for \"zebra\". You have 2 saved prompts.");
  EXPECT_EQ(find_answer({titled("Notes", 2)}, "zebra").text, "I did not find a prompt for \"zebra\". You have 1 saved prompt.");
  EXPECT_EQ(find_answer(two, "email").text, "1 prompt fits \"email\".");
  // "prompt" is dropped and "1" remains, so this is a search and the heading differs from that of
  // the plain list.
  EXPECT_EQ(find_answer(twelve, "prompt 1").payload["heading"], "Prompts that fit");
  EXPECT_EQ(find_answer({titled("Notes", 2)}, "").text, "You have 1 saved prompt.");

  // The list is taken as already narrowed down: "Notes" counts among the 2 although it has no
  // "email" in it. The name in the example sentence is the first item's title.
  const auto which = which_answer(two, " email ");
  EXPECT_EQ(which.text, "2 fit \"email\". Say the name of the one you want, for example: use my Email intro prompt.");
  EXPECT_EQ(which.payload["tool"], "use_prompt");
  EXPECT_EQ(which.payload["prompts"]["items"].size(), 2u);

  std::vector<SnippetItem> snippets(21, SnippetItem{"on my way", "On my way!\nSee you"});
  answer = snippets_answer(snippets);
  EXPECT_EQ(answer.text, "You have 21 snippets. Showing the first 20.");
  EXPECT_EQ(answer.payload["snippets"]["items"].size(), 20u);
  // The row shows the first line of the expansion. Its word count of 3 does not cover the whole
  // expansion, which has five words over two lines.
  EXPECT_EQ(answer.payload["snippets"]["items"][0].dump(), R"({"first":"On my way!","trigger":"on my way","words":3})");
  EXPECT_EQ(snippets_answer({snippets[0]}).text, "You have 1 snippet.");
  EXPECT_EQ(snippets_answer({}).text, "You have no snippets yet.");
  EXPECT_EQ(snippets_answer({}).payload["empty"], true);
}

}  // namespace
}  // namespace assistant_library
