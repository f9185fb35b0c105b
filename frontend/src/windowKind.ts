// Which view a window shows, read once from the query of its page address. Every window loads the same page; the
// creator of a small window sets one flag to "1". When several are set, the first in this order wins.
export type WindowKind = "palette" | "taskadd" | "notepopup" | "overlay" | "main";

const SMALL_WINDOWS: readonly Exclude<WindowKind, "main">[] = ["palette", "taskadd", "notepopup", "overlay"];

const LABELS: Record<WindowKind, string> = {
  palette: "prompt-palette",
  taskadd: "task-add",
  notepopup: "note-popup",
  overlay: "overlay",
  main: "main",
};

export function windowKindFromQuery(search: string): WindowKind {
  const query = new URLSearchParams(search);
  return SMALL_WINDOWS.find((flag) => query.get(flag) === "1") ?? "main";
}

/** The label that the creator of a window of this kind gives it. */
export function windowLabelOf(kind: WindowKind): string {
  return LABELS[kind];
}
