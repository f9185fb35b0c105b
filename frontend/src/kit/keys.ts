// Enter in a one-line field that saves: the key handler sits on the field itself and takes only an Enter whose
// target is that field, so an Enter on a button beside it (Undo, Attach, the microphone) presses that button.
import type { KeyboardEvent } from "react";

/** Whether this is an Enter the field it was handled on should act on: its own, and no input method composing. */
export function isFieldEnter(event: KeyboardEvent<HTMLElement>): boolean {
  return event.key === "Enter" && event.target === event.currentTarget && !event.nativeEvent.isComposing;
}

/** The key handler of a field where Enter saves: `save` runs on the field's own Enter, which goes no further. */
export function enterSaves(save: () => void) {
  return (event: KeyboardEvent<HTMLElement>): void => {
    if (!isFieldEnter(event)) return;
    event.preventDefault();
    save();
  };
}
