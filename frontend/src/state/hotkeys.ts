// The dictation shortcut choices of the Mac, in the order they are offered; ids are what set_hotkey takes.
export const dictationKeyChoices: { id: string; label: string }[] = [
  { id: "fn", label: "Fn" },
  { id: "cmd+shift+d", label: "⌘ ⇧ D" },
  { id: "right_cmd", label: "Right ⌘" },
  { id: "right_option", label: "Right ⌥" },
  { id: "right_shift", label: "Right ⇧" },
];

const SINGLE_KEYS = new Set(["fn", "right_cmd", "right_option", "right_shift"]);

export function isSingleKey(id: string): boolean {
  return SINGLE_KEYS.has(id);
}

export function hotkeyLabel(id: string): string | undefined {
  return dictationKeyChoices.find((choice) => choice.id === id)?.label;
}
