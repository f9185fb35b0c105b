// The card window's view: in this build it shows the no-target note that delivery sends with "no-target-result".
import { useCallback, useState } from "react";
import { NoteCard } from "../cards/NoteCard";
import { readNotePayload, type NotePayload } from "../cards/noteCardModel";
import { useBackendEvent } from "../main/useBackendEvent";

export function NotePopupView() {
  const [note, setNote] = useState<NotePayload | null>(null);
  useBackendEvent("no-target-result", (payload) => {
    const read = readNotePayload(payload);
    if (read) setNote(read);
  });
  const closed = useCallback(() => setNote(null), []);
  return (
    <div className="small-window" data-window="notepopup">
      {note && <NoteCard note={note} onClosed={closed} />}
    </div>
  );
}
