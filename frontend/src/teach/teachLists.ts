// The list rules of the Vocabulary and Snippets pages: what an add refuses, what a delete takes away, and the
// small texts that count things. Each change makes a new list; the pages send it whole to the backend.

export interface Snippet {
  trigger: string;
  expansion: string;
}

/** "1 term", "2 terms", "0 snippets". */
export function countTitle(count: number, noun: string): string {
  return `${count} ${noun}${count === 1 ? "" : "s"}`;
}

/** The tooltip of a term's usage count. */
export function usageTooltip(count: number): string {
  return `Typed in ${count} dictation${count === 1 ? "" : "s"}`;
}

/** The list with the typed term added, or null when there is nothing to add (blank, or there in another case). */
export function withTerm(terms: readonly string[], typed: string): string[] | null {
  const term = typed.trim();
  if (!term) return null;
  const lower = term.toLowerCase();
  if (terms.some((held) => held.toLowerCase() === lower)) return null;
  return [...terms, term];
}

/** The usage answer ([term, count] pairs) as a map; anything else gives nothing. */
export function usageMap(answer: unknown): Record<string, number> | null {
  if (!Array.isArray(answer)) return null;
  const map: Record<string, number> = {};
  for (const pair of answer) {
    if (Array.isArray(pair) && typeof pair[0] === "string" && typeof pair[1] === "number") map[pair[0]] = pair[1];
  }
  return map;
}

/** The words of a trigger: runs between white space. */
export function triggerWords(trigger: string): number {
  return trigger.split(/\s+/).filter(Boolean).length;
}

export const DUPLICATE_TRIGGER = "You already have a snippet for that phrase.";

export type SnippetAdd = { kind: "nothing" } | { kind: "duplicate" } | { kind: "added"; list: Snippet[] };

/** Adding a snippet from the two inputs: both must hold something, and the trigger must be new in any case. */
export function addSnippet(list: readonly Snippet[], triggerInput: string, expansionInput: string): SnippetAdd {
  const trigger = triggerInput.trim();
  const expansion = expansionInput.trim();
  if (!trigger || !expansion) return { kind: "nothing" };
  const lower = trigger.toLowerCase();
  if (list.some((held) => held.trigger.toLowerCase() === lower)) return { kind: "duplicate" };
  return { kind: "added", list: [...list, { trigger, expansion }] };
}

/** The list without every snippet of exactly this trigger. */
export function withoutTrigger(list: readonly Snippet[], trigger: string): Snippet[] {
  return list.filter((held) => held.trigger !== trigger);
}

/** Only well-formed snippets of an answer. */
export function snippetList(answer: unknown): Snippet[] | null {
  if (!Array.isArray(answer)) return null;
  return answer.filter(
    (s): s is Snippet => !!s && typeof s === "object" && typeof s.trigger === "string" && typeof s.expansion === "string",
  );
}

/** How long a first press on delete waits for the second. */
export const DELETE_DISARM_MS = 4000;
