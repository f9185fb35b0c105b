// What the palette page decides without the screen: when it is expanded, the highlighted stretches of a text,
// the texts of its empty states, notices and library hint, and the search it sends.
import type { Prompt } from "../prompts/promptsModel";

export const MAX_RESULTS = 40;
export const LIBRARY_COUNT_REST_MS = 150;
export const COPY_NOTICE_MS = 1300;
/** The search field's focus tries after mount or show: the first three 40 ms apart, the rest 120 ms apart. */
export const FOCUS_FIRST_MS = 20;
export const FOCUS_TRIES = 14;
export function focusRetryDelay(tryNumber: number): number {
  return tryNumber < 3 ? 40 : 120;
}

export type FacetColumn = "category" | "media_type";
export interface Facet {
  column: FacetColumn;
  values: string[];
}
export const NO_FACET: Facet = { column: "category", values: [] };

export const EMPTY_PALETTE = "My Palette is empty. Write a prompt, or save one from the Library, on the Prompts page.";
export const COPIED_NOTICE = "Copied to the clipboard";
export const NOTHING_TO_TYPE_INTO_NOTICE = "Nothing to type into, so it was copied instead";

export function isExpanded(state: { chipOpen: boolean; query: string; filter: string; browse: boolean }): boolean {
  return state.chipOpen || state.query.trim() !== "" || state.filter !== "" || state.browse;
}

export function allLabel(column: FacetColumn): string {
  return column === "category" ? "All categories" : "All types";
}

/** The filter choices of the chip menu: all first, then the facet's values. */
export function chipChoices(facet: Facet): string[] {
  return ["", ...facet.values];
}

/** The search request for the personal prompts. */
export function searchQuery(query: string, facet: Facet, filter: string): Record<string, unknown> {
  const request: Record<string, unknown> = { scope: "personal", text: query, limit: MAX_RESULTS };
  if (filter) request[facet.column] = filter;
  return request;
}

/** One text per search request: two requests alike ask for the same list. */
export function searchKey(request: Record<string, unknown>): string {
  return JSON.stringify(request);
}

export interface Stretch {
  text: string;
  hit: boolean;
}

/**
 * The text cut into plain and highlighted stretches: the query's words of two characters or more, found without
 * regard to case, earliest first (at one position the query's earlier word wins), each search going on after
 * the last match.
 */
export function highlightMatches(text: string, query: string): Stretch[] {
  const words = query
    .toLowerCase()
    .split(/\s+/)
    .filter((word) => Array.from(word).length >= 2);
  if (words.length === 0 || text.length !== text.toLowerCase().length) return text ? [{ text, hit: false }] : [];
  const lower = text.toLowerCase();
  const out: Stretch[] = [];
  let at = 0;
  while (at < text.length) {
    let best = -1;
    let bestWord = "";
    for (const word of words) {
      const found = lower.indexOf(word, at);
      if (found >= 0 && (best < 0 || found < best)) {
        best = found;
        bestWord = word;
      }
    }
    if (best < 0) break;
    if (best > at) out.push({ text: text.slice(at, best), hit: false });
    out.push({ text: text.slice(best, best + bestWord.length), hit: true });
    at = best + bestWord.length;
  }
  if (at < text.length) out.push({ text: text.slice(at), hit: false });
  return out;
}

/** What the list says when nothing was found: null when there is neither a query nor a filter (the palette is empty). */
export function nothingMatches(query: string, filter: string): string | null {
  const q = query.trim();
  if (!q && !filter) return null;
  const quoted = q ? ` \u201c${q}\u201d` : "";
  const joint = q && filter ? " in " : filter ? " " : "";
  return `Nothing on My Palette matches${quoted}${joint}${filter}.`;
}

export function libraryHint(count: number): string {
  return count === 1 ? "1 prompt in the Library matches" : `${count.toLocaleString("en-US")} prompts in the Library match`;
}

export function copiedNotice(mode: "insert" | "copy"): string {
  return mode === "copy" ? COPIED_NOTICE : NOTHING_TO_TYPE_INTO_NOTICE;
}

/** A media type worth a badge: set, and not plain text. */
export function typeBadge(prompt: Pick<Prompt, "media_type">): string | null {
  const type = prompt.media_type.trim();
  return type && type.toLowerCase() !== "text" ? type : null;
}
