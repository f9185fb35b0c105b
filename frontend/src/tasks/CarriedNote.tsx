// A half-written completion note whose row left the list (the view changed, or the list was read again without
// it): the page shows it again with what was typed and the files picked, until it is saved or skipped. The
// completion's undo stays offered for what is left of its time.
import { useEffect, useState } from "react";
import { undoCompletion, UNDO_FAILED, type CompletionRecord } from "./completionUndo";
import { NoteBox } from "./NoteBox";
import { plainSentence } from "./plainSentence";
import { notifyTasksChanged, taskApi } from "./taskApi";
import type { AttachmentInput, Cheer, Task } from "./types";

export interface CarriedNote {
  task: Task;
  record: CompletionRecord;
  cheer: Cheer | null;
  line: string;
  files: AttachmentInput[];
  /** When the completion's undo stops being offered (ms since the epoch). */
  undoUntil: number;
}

export interface CarriedNotesProps {
  notes: readonly CarriedNote[];
  onNotice(text: string): void;
  /** The note was saved, skipped or its completion undone. */
  onDone(note: CarriedNote): void;
}

function Carried({ note, onNotice, onDone }: { note: CarriedNote; onNotice(text: string): void; onDone(): void }) {
  const [undoOffered, setUndoOffered] = useState(() => note.undoUntil > Date.now());
  useEffect(() => {
    if (!undoOffered) return;
    const timer = setTimeout(() => setUndoOffered(false), Math.max(0, note.undoUntil - Date.now()));
    return () => clearTimeout(timer);
  }, [undoOffered, note.undoUntil]);

  const undo = async () => {
    try {
      await undoCompletion(taskApi, note.record);
    } catch (reason) {
      onNotice(plainSentence(reason, UNDO_FAILED));
    }
    notifyTasksChanged();
    onDone();
  };
  return (
    <div className="tk-carried" data-task-id={note.task.id}>
      <p className="tk-carried-title">{note.task.title}</p>
      <NoteBox
        recordId={note.record.recordId}
        undoOffered={undoOffered}
        onUndo={() => void undo()}
        onFinish={onDone}
        cheer={note.cheer}
        firstLine={note.line}
        firstFiles={note.files}
        resumed
      />
    </div>
  );
}

export function CarriedNotes({ notes, onNotice, onDone }: CarriedNotesProps) {
  if (notes.length === 0) return null;
  return (
    <section className="tk-carried-notes" aria-label="Notes not saved yet">
      {notes.map((note) => (
        <Carried key={note.record.recordId} note={note} onNotice={onNotice} onDone={() => onDone(note)} />
      ))}
    </section>
  );
}
