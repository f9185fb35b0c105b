// The dictation shortcut choices, named by the keys of a PC keyboard, in the order they are offered; ids are what
// set_hotkey takes. A PC keyboard does not report its Fn key to the system, so "fn" is offered only to someone
// who already has it stored, so that their choice still shows and they can move to another.
export const BACKUP_SHORTCUT = "Super+Shift+D";

const FN_CHOICE = { id: "fn", label: "Fn" };

export const dictationKeyChoices: { id: string; label: string }[] = [
  { id: "cmd+shift+d", label: BACKUP_SHORTCUT },
  { id: "right_cmd", label: "Right Super" },
  { id: "right_option", label: "Right Alt" },
  { id: "right_shift", label: "Right Shift" },
];

/** The choices to show while `current` is the stored one. */
export function dictationKeyChoicesFor(current: string | null): { id: string; label: string }[] {
  return current === FN_CHOICE.id ? [FN_CHOICE, ...dictationKeyChoices] : dictationKeyChoices;
}

const SINGLE_KEYS = new Set(["fn", "right_cmd", "right_option", "right_shift"]);

export function isSingleKey(id: string): boolean {
  return SINGLE_KEYS.has(id);
}

export function hotkeyLabel(id: string): string | undefined {
  return dictationKeyChoicesFor(id).find((choice) => choice.id === id)?.label;
}
