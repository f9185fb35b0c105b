// The Prompts page's records and rules that need no screen: the prompt record as the backend sends it, the
// shelves, the failure codes, tag splitting, placeholder chips, the picture shrink rule, the art of a prompt and
// the numbering that lets only the latest request update the page.
import type { IconName } from "../icons";

export interface Variable {
  token: string;
  label: string;
  description: string;
  example: string;
}

export interface PromptExample {
  image: string;
  caption: string;
  kind: string;
}

/** One prompt as the store sends it (snake_case keys). */
export interface Prompt {
  id: number;
  origin: "user" | "saved" | "library" | string;
  title: string;
  summary: string;
  body: string;
  variables: Variable[];
  overview: string;
  media_type: string;
  category: string;
  workflow_stage: string;
  industry: string;
  techniques: string[];
  works_with: string[];
  tags: string[];
  skill_level: string;
  estimated_time: string;
  access_level: string;
  sort: number;
  source: string;
  source_id: number | null;
  slug: string;
  source_url: string;
  source_modified_at: string;
  favourite: boolean;
  use_count: number;
  last_used_at: string | null;
  created_at: string;
  updated_at: string;
  image: string;
  audience: string;
  examples: PromptExample[];
  locked: boolean;
}

export interface PromptPage {
  rows: Prompt[];
  total: number;
}

export interface LibraryStatus {
  count: number;
  imported_at: string;
  personal_count: number;
  refresh_due: boolean;
}

export interface Progress {
  done: number;
  total: number;
  phase: string;
}

export type Tab = "personal" | "library";
export type View = "grid" | "list";

export const TYPES = ["Text", "Image", "Video", "Audio", "Voice", "Multimodal"] as const;
export const GRID_PAGE = 24;
export const LIST_PAGE = 25;
export const SHELF_ROWS = 8;
export const SEARCH_REST_MS = 200;
export const DELETE_PENDING_MS = 4000;
export const VIEW_KEY = "prompts.library.view";

export interface ShelfFilter {
  category?: string;
  audience?: string;
  media_type?: string;
}

export interface Shelf {
  id: string;
  title: string;
  note?: string;
  filter: ShelfFilter;
  picture?: boolean;
}

const PICTURE_SHELVES = [
  "Clothing and apparel",
  "Product shots",
  "Portraits and people",
  "Beauty and skincare",
  "Jewelry and watches",
  "Scenes and styles",
  "Logos and brand art",
];

export const SHELVES: readonly Shelf[] = [
  {
    id: "everyday",
    title: "Every day",
    note: "The handful of things anyone asks an AI to do, written for someone speaking rather than typing.",
    filter: { category: "Everyday" },
  },
  {
    id: "coding",
    title: "For coding",
    note: "Reviewing, debugging and shipping the work an assistant already wrote.",
    filter: { audience: "Developers" },
  },
  { id: "writing", title: "Writing and marketing", filter: { audience: "Writers and marketers" } },
  { id: "business", title: "Running the business", filter: { audience: "Founders and managers" } },
  {
    id: "servers",
    title: "Servers and deployment",
    note: "Provisioning, deploying, backups, monitoring and the incident at two in the morning.",
    filter: { audience: "Servers and deployment" },
  },
  { id: "research", title: "Research and analysis", filter: { audience: "Analysts" } },
  ...PICTURE_SHELVES.map((title) => ({
    id: `img-${title}`,
    title,
    filter: { category: title, media_type: "Image" },
    picture: true,
  })),
];

const CODE_SENTENCES: Record<string, string> = {
  "library-locked": "This prompt's text is not on this computer. Save it to My Palette to use it.",
  "library-not-arrived": "This prompt's text has not arrived yet. Check for new prompts.",
};

/** The sentence to show for a command's failure: the codes in words, any other failure as it stands. */
export function failureSentence(failure: unknown): string {
  const text = String(failure);
  return CODE_SENTENCES[text] ?? text;
}

/** A comma-separated field as a list: each piece trimmed, empty pieces dropped. */
export function splitList(text: string): string[] {
  return text
    .split(",")
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "");
}

/** The placeholder chips of a text: [tokens] with a letter, trimmed, distinct, in order of first appearance. */
export function placeholderChips(text: string): string[] {
  const chips: string[] = [];
  for (const match of text.matchAll(/\[([A-Za-z0-9 _-]{1,40})\]/g)) {
    if (!/[A-Za-z]/.test(match[1])) continue;
    const chip = `[${match[1].trim()}]`;
    if (!chips.includes(chip)) chips.push(chip);
  }
  return chips;
}

/** The size a picture is shrunk to: longest side at most 512, never enlarged, at least 1 × 1. */
export function shrinkSize(width: number, height: number): { width: number; height: number } {
  const scale = Math.min(1, 512 / Math.max(width, height, 1));
  return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

/** PNG when any pixel is not fully opaque, else JPEG; `rgba` holds four bytes per pixel. */
export function shrinkFormat(rgba: ArrayLike<number>): { type: "image/png" | "image/jpeg"; quality?: number } {
  for (let at = 3; at < rgba.length; at += 4) if (rgba[at] < 255) return { type: "image/png" };
  return { type: "image/jpeg", quality: 0.86 };
}

export function isWebLink(value: string): boolean {
  return /^https?:\/\//i.test(value);
}

/**
 * Where a picture field is shown from: a web link as it is (never while Offline Lock is on), a stored name from
 * the picture folder through the shell, or nothing while the folder is not known yet.
 */
export function pictureSource(
  value: string,
  folderKnown: boolean,
  offline: boolean,
  stored: (name: string) => string,
): string | null {
  if (!value) return null;
  if (isWebLink(value)) return offline ? null : value;
  return folderKnown ? stored(value) : null;
}

const TYPE_ICONS: Record<string, IconName> = {
  text: "file",
  image: "image",
  video: "play",
  audio: "wave",
  voice: "mic",
  multimodal: "layers",
};

export type Art = { kind: "picture"; value: string } | { kind: "monogram"; letter: string } | { kind: "icon"; icon: IconName };

/** The art of a prompt: its picture, else a monogram for a text prompt with a title, else its type's icon. */
export function artOf(prompt: Pick<Prompt, "image" | "media_type" | "title">): Art {
  if (prompt.image) return { kind: "picture", value: prompt.image };
  const type = prompt.media_type.toLowerCase();
  const title = prompt.title.trim();
  if ((type === "" || type === "text") && title) return { kind: "monogram", letter: Array.from(title)[0].toUpperCase() };
  return { kind: "icon", icon: TYPE_ICONS[type] ?? "bubble" };
}

/** The examples in the order they are shown: inputs before outputs. */
export function orderedExamples(examples: readonly PromptExample[]): PromptExample[] {
  return [...examples.filter((e) => e.kind !== "output"), ...examples.filter((e) => e.kind === "output")];
}

/** An example's caption unless it only says what went in or what came out. */
export function exampleCaption(caption: string): string | null {
  const plain = caption.trim().toLowerCase();
  if (!plain || plain === "what went in" || plain === "what came out") return null;
  return caption;
}

export function plural(n: number, word: string): string {
  return `${n.toLocaleString()} ${word}${n === 1 ? "" : "s"}`;
}

export function pageCount(total: number, pageSize: number): number {
  return Math.max(1, Math.ceil(total / pageSize));
}

/** Numbers requests so that only the answer to the latest one is applied. */
export function latestRequests() {
  let latest = 0;
  return {
    next(): number {
      latest += 1;
      return latest;
    },
    isLatest(n: number): boolean {
      return n === latest;
    },
  };
}

/** The form of the editor, built from a prompt or empty for a new one. */
export interface EditorForm {
  id: number | null;
  title: string;
  summary: string;
  body: string;
  media_type: string;
  category: string;
  tags: string;
  works_with: string;
  overview: string;
  image: string;
  audience: string;
  examples: PromptExample[];
}

export function formOf(prompt: Prompt | null): EditorForm {
  if (!prompt)
    return {
      id: null,
      title: "",
      summary: "",
      body: "",
      media_type: "Text",
      category: "",
      tags: "",
      works_with: "",
      overview: "",
      image: "",
      audience: "",
      examples: [],
    };
  return {
    id: prompt.id,
    title: prompt.title,
    summary: prompt.summary,
    body: prompt.body,
    media_type: prompt.media_type || "Text",
    category: prompt.category,
    tags: prompt.tags.join(", "),
    works_with: prompt.works_with.join(", "),
    overview: prompt.overview,
    image: prompt.image,
    audience: prompt.audience,
    examples: prompt.examples,
  };
}

/** Whether the editor opens with its details shown: an edited prompt that has any of them. */
export function detailsOpenFor(prompt: Prompt | null): boolean {
  if (!prompt) return false;
  return Boolean(
    prompt.summary || prompt.category || prompt.tags.length || prompt.works_with.length || prompt.overview || prompt.image,
  );
}

/** The `input` of save_prompt for a form. */
export function saveInput(form: EditorForm) {
  return {
    id: form.id,
    title: form.title,
    summary: form.summary,
    body: form.body,
    media_type: form.media_type,
    category: form.category,
    tags: splitList(form.tags),
    works_with: splitList(form.works_with),
    overview: form.overview,
    image: form.image,
    audience: form.audience,
    examples: form.examples,
  };
}
