// What macOS itself does when Fn is pressed, read from the system's keyboard settings; when it does something,
// holding Fn to dictate would set that off too, so the note says what and offers the Keyboard settings.
import { useEffect, useState } from "react";
import { Button, Icon } from "../kit";
import { invoke } from "../transport";

const WHAT_MACOS_DOES: Record<string, string> = {
  input_source: "changes the input source",
  emoji: "opens the emoji picker",
  dictation: "starts its own dictation",
  default: "may run its own Fn action",
};

export function FnKeyNote() {
  const [action, setAction] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    const read = () => {
      invoke<string>("fn_key_action").then(
        (answer) => live && setAction(answer),
        () => {}, // without an answer nothing is claimed
      );
    };
    read();
    window.addEventListener("focus", read);
    return () => {
      live = false;
      window.removeEventListener("focus", read);
    };
  }, []);
  const what = action ? WHAT_MACOS_DOES[action] : undefined;
  if (!what) return null;
  return (
    <div className="k-alert su-fn-note" role="status">
      <Icon name="info" size={15} />
      <div>
        <p>
          When you press Fn, macOS {what}. Set “Press 🌐 key to” to “Do Nothing” in Keyboard settings so that holding
          Fn only dictates.
        </p>
        <Button size="sm" onClick={() => invoke("open_keyboard_settings").catch(() => {})}>
          Open Keyboard settings
        </Button>
      </div>
    </div>
  );
}
