// The Import page: voice notes and recordings dropped on the window or chosen in the file dialog are transcribed
// one at a time by the same engine as dictation, and each result shows here (and lands in History).
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { Button, PageHeader, showToast } from "../kit";
import type { PageContext } from "../frame/pageContext";
import { useBackendEvent } from "../frame/useBackendEvent";
import { machineWord } from "../platform";
import { invoke } from "../transport";
import {
  AUDIO_EXTENSIONS,
  STATUS_LABEL,
  addPaths,
  finishProcessing,
  markProcessing,
  nextToStart,
  preview,
  type DonePayload,
  type ImportRow,
} from "./importList";
import { BackupImport } from "./BackupImport";
import "./import.css";

interface SpeechEngine {
  engine: string;
}

interface DesktopDialog {
  invoke(name: string, args: unknown): Promise<unknown>;
}

/** The system's file dialog for several audio files; an empty list when it was cancelled. */
async function chooseFiles(): Promise<string[]> {
  const shell = window.__voxmereShell as DesktopDialog | undefined;
  const args = { multiple: true, filters: [{ name: "Audio", extensions: AUDIO_EXTENSIONS }] };
  const picked = shell
    ? await shell.invoke("plugin:dialog|open", args)
    : await (invoke as unknown as (name: string, a: unknown) => Promise<unknown>)("plugin:dialog|open", args);
  if (Array.isArray(picked)) return picked.filter((p): p is string => typeof p === "string");
  return typeof picked === "string" ? [picked] : [];
}

function EngineLine({ engine }: { engine: string | null }) {
  const cloud = engine === "groq";
  return (
    <p className="import-engine">
      Runs the same way dictation always does. Currently using <strong>{cloud ? "Groq (cloud)" : "the on-device model"}</strong>
      , the same engine your Settings page already has configured. Change it there, not here.
      {!cloud && ` Nothing about this file leaves your ${machineWord}.`}
    </p>
  );
}

function RowView({ row, onRemove }: { row: ImportRow; onRemove: () => void }) {
  const [open, setOpen] = useState(false);
  const [copied, setCopied] = useState(false);
  const copy = () => {
    invoke("copy_text_to_clipboard", { text: row.text ?? "" }).then(
      () => {
        setCopied(true);
        showToast("Copied");
      },
      (reason) => showToast(String(reason)),
    );
  };
  return (
    <li className={`import-row import-${row.status}`} data-status={row.status}>
      <div className="import-row-head">
        <span className="import-name">{row.name}</span>
        <span className="import-status">{STATUS_LABEL[row.status]}</span>
        {row.status === "done" && (
          <Button size="sm" variant="secondary" onClick={copy}>
            {copied ? "Copied" : "Copy"}
          </Button>
        )}
        <button type="button" className="import-remove" aria-label="Remove from the list" title="Remove from the list" onClick={onRemove}>
          ×
        </button>
      </div>
      {row.status === "error" && <p className="import-message">{row.message}</p>}
      {row.status === "done" && (
        <button type="button" className="import-preview" aria-expanded={open} onClick={() => setOpen(!open)}>
          {open ? row.text : preview(row.text ?? "")}
        </button>
      )}
      {row.status === "done" && open && (
        <p className="import-note">
          {row.saveError !== undefined ? row.saveError : "Also saved to History, marked as imported from this file."}
        </p>
      )}
    </li>
  );
}

export function ImportPage({ below }: PageContext & { below?: ReactNode }) {
  const page = useRef<HTMLElement>(null);
  const [rows, setRows] = useState<ImportRow[]>([]);
  const [engine, setEngine] = useState<string | null>(null);

  useEffect(() => {
    invoke<SpeechEngine>("get_speech_engine").then((answer) => setEngine(answer.engine), () => setEngine("whisper"));
  }, []);

  const take = useCallback((paths: string[]) => setRows((current) => addPaths(current, paths)), []);

  useEffect(() => {
    const next = nextToStart(rows);
    if (!next) return;
    setRows((current) => markProcessing(current, next.id));
    invoke("import_audio_file", { path: next.path }).catch((reason) =>
      setRows((current) => finishProcessing(current, { error: String(reason) })),
    );
  }, [rows]);

  useBackendEvent<DonePayload>("import-done", (done) => setRows((current) => finishProcessing(current, { done })));
  useBackendEvent<string>("import-error", (error) => setRows((current) => finishProcessing(current, { error })));
  // The window's drop: the shell hands over the dropped files' paths; only the shown page takes them.
  useBackendEvent<{ paths?: string[] }>("window-drop", (drop) => {
    const shown = page.current !== null && page.current.getClientRects().length > 0;
    if (shown && Array.isArray(drop?.paths)) take(drop.paths);
  });

  const browse = () => {
    chooseFiles().then(take, (reason) => showToast(String(reason)));
  };

  return (
    <section className="import-page" ref={page}>
      <PageHeader title="Import" />
      <p className="import-intro">
        Two things arrive here. Drop in a voice note or a recording and get the text back through the same engine your dictation
        uses, or bring across everything you already said in another dictation app. Either way it lands in History like any
        dictation.
      </p>
      <EngineLine engine={engine} />
      <div
        className="import-drop"
        role="button"
        tabIndex={0}
        onClick={browse}
        onKeyDown={(e) => {
          if (e.key === "Enter" || e.key === " ") {
            e.preventDefault();
            browse();
          }
        }}
      >
        <p>
          Drop a file here, or <em>browse</em>
        </p>
        <p className="import-help">WhatsApp and Telegram voice notes, Voice Memos, MP3, WAV, FLAC. One or several at once.</p>
      </div>
      {rows.length > 0 && (
        <ul className="import-list">
          {rows.map((row) => (
            <RowView key={row.id} row={row} onRemove={() => setRows((current) => current.filter((r) => r.id !== row.id))} />
          ))}
        </ul>
      )}
      <BackupImport />
      {below}
    </section>
  );
}
