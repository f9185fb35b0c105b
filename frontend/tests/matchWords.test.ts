import { describe, expect, it } from "vitest";
import { matchWords, passes, practiceSentences, scoreLine } from "../src/wizard/matchWords";

const missed = (sentence: string, typed: string) =>
  matchWords(sentence, typed)
    .filter((m) => !m.matched)
    .map((m) => m.word);

describe("matchWords", () => {
  it.each([
    {
      case: "the first sentence without punctuation and without one word",
      sentence: practiceSentences[0],
      typed: "i left the window open and now the room smells like rain",
      score: "Got 12 of 13 words.",
      missed: ["whole"],
      pass: true,
    },
    {
      case: "an apostrophe in the sentence",
      sentence: "I don't know.",
      typed: "I dont know",
      score: "Got 3 of 3 words.",
      missed: [],
      pass: true,
    },
    {
      case: "an apostrophe in what was heard",
      sentence: "I dont know",
      typed: "I don't know!",
      score: "Got 3 of 3 words.",
      missed: [],
      pass: true,
    },
    {
      case: "words out of order match only in order",
      sentence: "one two three four",
      typed: "four three two one",
      score: "Got 1 of 4 words.",
      missed: ["two", "three", "four"],
      pass: false,
    },
    {
      case: "extra heard words are skipped and a heard word counts once",
      sentence: "the cat the hat",
      typed: "so the big cat sat on a hat",
      score: "Got 3 of 4 words.",
      missed: ["the"], // the one heard "the" was used by the first
      pass: true,
    },
    {
      case: "an empty box matches nothing",
      sentence: practiceSentences[1],
      typed: "   ",
      score: "Got 0 of 12 words.",
      missed: practiceSentences[1].split(" "),
      pass: false,
    },
  ])("$case", ({ sentence, typed, score, missed: words, pass }) => {
    const matches = matchWords(sentence, typed);
    expect(scoreLine(matches)).toBe(score);
    expect(missed(sentence, typed)).toEqual(words);
    expect(passes(matches)).toBe(pass);
  });

  it("keeps the sentence's words as written", () => {
    expect(matchWords("Rain, she said.", "rain she said").map((m) => m.word)).toEqual(["Rain,", "she", "said."]);
  });
});
