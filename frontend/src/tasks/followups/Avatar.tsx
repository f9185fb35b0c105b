// The small round mark of a follow-up voice: its letter on its colour, its label as the title.
import "./followups.css";
import { avatarClass, voiceLabel, voiceLetter } from "./followups";

export function Avatar({ voice, small = false }: { voice: string; small?: boolean }) {
  return (
    <span className={`fu-av ${avatarClass(voice)}${small ? " fu-av-sm" : ""}`} aria-hidden="true" title={voiceLabel(voice)}>
      {voiceLetter(voice)}
    </span>
  );
}
