// The eight colours that goals and task categories are painted with, in their order, and how an id is drawn: a
// palette id through its stylesheet variable, anything else in the neutral ink.
export const PALETTE = [
  { id: "blue", label: "Blue" },
  { id: "green", label: "Green" },
  { id: "amber", label: "Amber" },
  { id: "violet", label: "Violet" },
  { id: "rose", label: "Rose" },
  { id: "teal", label: "Teal" },
  { id: "olive", label: "Olive" },
  { id: "slate", label: "Slate" },
] as const;

export type PaletteId = (typeof PALETTE)[number]["id"];

export const PALETTE_IDS: readonly PaletteId[] = PALETTE.map((entry) => entry.id);

export const isPaletteId = (value: unknown): value is PaletteId =>
  typeof value === "string" && (PALETTE_IDS as readonly string[]).includes(value);

export function paletteColour(id: string | null | undefined): string {
  return isPaletteId(id) ? `var(--cat-${id})` : "var(--ink-3)";
}

/** A new category's colour: the first one no category uses, else the next in turn. */
export function newCategoryColour(used: readonly (string | null | undefined)[]): PaletteId {
  return PALETTE_IDS.find((id) => !used.includes(id)) ?? PALETTE_IDS[used.length % PALETTE_IDS.length];
}
