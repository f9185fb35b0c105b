// The box that asks how a finished task went: an optional line and files, saved as the completion note of the
// round; it offers the completion's undo and goes away by itself after 6 s unless the person turns to it.
import { useEffect, useRef, useState } from "react";
import { useBackendEvent } from "../frame/useBackendEvent";
import { Button, enterSaves } from "../kit";
import { invoke } from "../transport";
import { sizeText } from "./archive";
import { plainSentence } from "./plainSentence";
import { HelpCard, useSafetyGuard } from "./safetyGuard";
import { taskApi } from "./taskApi";
import type { AttachmentInput, Cheer } from "./types";

export const NOTE_BOX_CLOSES_MS = 6000;
export const EARLY_FOCUS_MS = 250;
export const MAX_FILES = 10;
const NOTE_NOT_SAVED = "The note could not be saved. Try again, or press Esc to skip it.";

export interface NoteBoxProps {
  recordId: number;
  undoOffered: boolean;
  onUndo(): void;
  onFinish(): void;
  cheer?: Cheer | null;
  firstLine?: string;
  firstFiles?: AttachmentInput[];
  /** A note shown again after its row left: the person already turned to it, so it does not close by itself. */
  resumed?: boolean;
  /** Called with true or false whenever the line or the files become non-empty or empty. */
  onWords?(hasWords: boolean): void;
  /** Called with the line and the files on every change, so the host can keep them. */
  onNote?(line: string, files: AttachmentInput[]): void;
}

/** Whether a note holds anything worth keeping. */
export function hasWords(line: string, files: readonly AttachmentInput[]): boolean {
  return line.trim() !== "" || files.length > 0;
}

async function pickPaths(): Promise<string[] | null> {
  const chosen = await (invoke as unknown as (name: string, args: unknown) => Promise<unknown>)("plugin:dialog|open", {
    multiple: true,
    directory: false,
  });
  if (chosen === null || chosen === undefined) return [];
  if (typeof chosen === "string") return [chosen];
  return Array.isArray(chosen) ? chosen.filter((p): p is string => typeof p === "string") : null;
}

export function NoteBox({
  recordId,
  undoOffered,
  onUndo,
  onFinish,
  cheer,
  firstLine = "",
  firstFiles = [],
  resumed = false,
  onWords,
  onNote,
}: NoteBoxProps) {
  const [line, setLine] = useState(firstLine);
  const [files, setFiles] = useState<AttachmentInput[]>(firstFiles);
  const [problem, setProblem] = useState("");
  const [saving, setSaving] = useState(false);
  const touched = useRef(resumed);
  const dictating = useRef(false);
  const shownAt = useRef(Date.now());
  const field = useRef<HTMLInputElement>(null);
  const finished = useRef(false);
  const guard = useSafetyGuard(line, () => setLine(""));

  const finish = () => {
    if (finished.current) return;
    finished.current = true;
    onFinish();
  };

  useEffect(() => {
    shownAt.current = Date.now();
    field.current?.focus();
    const timer = setTimeout(() => {
      if (!touched.current && !dictating.current) finish();
    }, NOTE_BOX_CLOSES_MS);
    return () => clearTimeout(timer);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => onNote?.(line, files), [line, files, onNote]);
  const worded = hasWords(line, files);
  const wordedBefore = useRef<boolean | null>(null);
  useEffect(() => {
    if (wordedBefore.current === worded) return;
    wordedBefore.current = worded;
    onWords?.(worded);
  }, [worded, onWords]);

  const touch = () => {
    touched.current = true;
  };
  const onFocus = () => {
    if (Date.now() - shownAt.current >= EARLY_FOCUS_MS) touch();
  };

  useBackendEvent("dictation-start", () => {
    dictating.current = true;
    touch();
    const active = document.activeElement as HTMLElement | null;
    const editing = active && (active.isContentEditable || ["INPUT", "TEXTAREA"].includes(active.tagName));
    if (!editing && document.hasFocus() && field.current) {
      field.current.focus();
      const end = field.current.value.length;
      field.current.setSelectionRange(end, end);
    }
  });
  useBackendEvent("dictation-stop", () => (dictating.current = false));
  useBackendEvent("dictation-cancelled", () => (dictating.current = false));

  const attach = async () => {
    touch();
    setProblem("");
    let paths: string[] | null;
    try {
      paths = await pickPaths();
    } catch {
      paths = null;
    }
    if (paths === null) {
      setProblem("The file could not be attached. Try again.");
      return;
    }
    const fresh = paths.filter((p, i) => paths!.indexOf(p) === i && !files.some((f) => f.storedPath === p));
    if (files.length + fresh.length > MAX_FILES) {
      setProblem("A note can keep up to 10 files.");
    } else {
      const added: AttachmentInput[] = [];
      for (const path of fresh) {
        try {
          const picked = await taskApi.inspectFile(path);
          added.push({ kind: "file", name: picked.name, storedPath: path, size: picked.size });
        } catch (reason) {
          setProblem(plainSentence(reason, "That file could not be attached."));
        }
      }
      setFiles((list) => [...list, ...added]);
    }
    field.current?.focus();
  };

  const save = async () => {
    if (saving || guard.card) return;
    const note = line.trim();
    if (note === "" && files.length === 0) return finish();
    setSaving(true);
    setProblem("");
    if (!(await guard.ensureSafe(line))) {
      setSaving(false);
      return;
    }
    try {
      await taskApi.addNote(recordId, note, files);
      finish();
    } catch (reason) {
      setProblem(plainSentence(reason, NOTE_NOT_SAVED));
    } finally {
      setSaving(false);
    }
  };

  // Escape skips from anywhere in the box; Enter saves only from the line, so that Enter on Undo, on "Attach a
  // file" or on "Leave out" presses that button.
  const onKeyDown = (e: React.KeyboardEvent) => {
    touch();
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      finish();
    }
  };

  if (guard.card) {
    return (
      <div className="tk-notebox">
        <HelpCard card={guard.card} onOkay={finish} />
      </div>
    );
  }
  return (
    <div className="tk-notebox" onPointerDown={touch} onKeyDown={onKeyDown} data-testid="note-box">
      {cheer?.text?.trim() && (
        <p className="tk-cheer">
          <span>{cheer.text}</span> <span className="tk-tag">AI assistant</span>
        </p>
      )}
      <label className="tk-notebox-label">
        <span>
          Done. How did it go? <span className="tk-dim">(optional)</span>
        </span>
        <span className="tk-notebox-row">
          <input
            ref={field}
            className="k-input"
            value={line}
            maxLength={20000}
            placeholder="A line about how it went"
            onFocus={onFocus}
            onChange={(e) => setLine(e.target.value)}
            onKeyDown={enterSaves(() => void save())}
          />
          <Button variant="quiet" icon="clip" iconOnly aria-label="Attach a file" title="Attach a file" onClick={attach} />
        </span>
      </label>
      {files.length > 0 && (
        <>
          <ul className="tk-files">
            {files.map((f) => (
              <li key={f.storedPath}>
                <span>{f.name}</span> <span className="tk-dim">{sizeText(f.size)}</span>
                <Button
                  variant="quiet"
                  size="sm"
                  aria-label={`Leave out ${f.name}`}
                  onClick={() => setFiles((list) => list.filter((x) => x.storedPath !== f.storedPath))}
                >
                  Leave out
                </Button>
              </li>
            ))}
          </ul>
          <p className="tk-dim">A copy of each file is kept in this app. Your own file stays where it is.</p>
        </>
      )}
      {problem && (
        <p className="tk-problem" role="alert">
          {problem}
        </p>
      )}
      <p className="tk-notebox-foot">
        Enter saves, Esc skips.
        {undoOffered && (
          <button type="button" className="tk-link" onClick={onUndo}>
            Undo
          </button>
        )}
      </p>
    </div>
  );
}
