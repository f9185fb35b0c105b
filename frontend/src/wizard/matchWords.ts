// Scores the practice dictation: the sentence's words are looked for in order among the heard words, so extra
// words are skipped, a heard word counts once, and punctuation or apostrophes never cause a miss.

export const practiceSentences = [
  "I left the window open, and now the whole room smells like rain.",
  "If the meeting runs late, please start without me and take notes.",
  "The recipe works much better if you let the dough rest, she said.",
  "We should probably leave a little earlier, because the traffic gets bad.",
] as const;

/** The share of a sentence's words that passes. */
export const PASS_MARK = 0.75;

export interface WordMatch {
  word: string;
  matched: boolean;
}

export function normaliseWords(text: string): string[] {
  return text
    .toLowerCase()
    .replace(/[^a-z0-9\s']/g, " ")
    .replace(/'/g, "")
    .split(/\s+/)
    .filter((piece) => piece.length > 0);
}

export function matchWords(sentence: string, typed: string): WordMatch[] {
  const heard = normaliseWords(typed);
  let cursor = 0;
  return sentence
    .split(/\s+/)
    .filter((word) => word.length > 0)
    .map((word) => {
      const piece = normaliseWords(word)[0];
      if (!piece) return { word, matched: false };
      const at = heard.indexOf(piece, cursor);
      if (at < 0) return { word, matched: false };
      cursor = at + 1;
      return { word, matched: true };
    });
}

export function scoreLine(matches: readonly WordMatch[]): string {
  const got = matches.filter((m) => m.matched).length;
  return `Got ${got} of ${matches.length} words.`;
}

export function passes(matches: readonly WordMatch[]): boolean {
  return matches.length >= 1 && matches.filter((m) => m.matched).length / matches.length >= PASS_MARK;
}
