// The composer: Enter sends what was typed (Shift+Enter starts a new line); a refusal shows its sentence and the
// text stays. Attach picks files through the shell's dialog, or takes the files dropped on the window while the
// composer is shown; each becomes a chip that can be taken off again.
import { useRef, useState, type KeyboardEvent } from "react";
import { useBackendEvent } from "../frame/useBackendEvent";
import { Button, Icon, isFieldEnter } from "../kit";
import { isPlainSentence, plainSentence } from "../tasks/plainSentence";
import { invoke } from "../transport";

export interface Attached {
  id: string;
  name: string;
}

export interface ComposerProps {
  busy: boolean;  // nothing can be sent yet
  onSend(text: string, fileIds: string[]): Promise<string | null>;  // the refusal's sentence, or null when sent
}

type Loose = (name: string, args: unknown) => Promise<unknown>;

async function pickPaths(): Promise<string[]> {
  const chosen = await (invoke as unknown as Loose)("plugin:dialog|open", { multiple: true, directory: false });
  if (typeof chosen === "string") return [chosen];
  return Array.isArray(chosen) ? chosen.filter((p): p is string => typeof p === "string") : [];
}

/**
 * The sentence an attach refusal shows. The backend names the kinds it reads with their extensions in brackets,
 * as in "Word (.docx)"; those brackets are words for the person, not code, so they do not make the sentence raw.
 */
export function attachRefusal(reason: unknown): string {
  const fallback = "That file could not be added.";
  const text = typeof reason === "string" ? reason : reason instanceof Error ? reason.message : "";
  return isPlainSentence(text.replace(/ \(\.[a-z]{2,5}\)/g, "")) ? text : plainSentence(reason, fallback);
}

function baseName(path: string): string {
  return path.split(/[\\/]/).pop() || path;
}

export function Composer({ busy, onSend }: ComposerProps) {
  const [text, setText] = useState("");
  const [files, setFiles] = useState<Attached[]>([]);
  const [problem, setProblem] = useState<string | null>(null);
  const [sending, setSending] = useState(false);

  const send = async () => {
    if (sending || busy) return;
    setSending(true);
    const refusal = await onSend(text, files.map((f) => f.id));
    setSending(false);
    setProblem(refusal);
    if (refusal === null) {
      setText("");
      setFiles([]);
    }
  };

  // Every file is offered on its own: one the backend refuses does not keep the others from being attached.
  const attachPaths = async (paths: string[]) => {
    setProblem(null);
    for (const path of paths) {
      try {
        const answer = (await invoke("assistant_file_attach", { path })) as { id?: string; name?: string } | string;
        const id = typeof answer === "string" ? answer : answer?.id;
        if (id) setFiles((list) => [...list, { id, name: (typeof answer === "object" && answer.name) || baseName(path) }]);
      } catch (reason) {
        setProblem(attachRefusal(reason));
      }
    }
  };
  const attach = () =>
    pickPaths().then(attachPaths, (reason) => setProblem(plainSentence(reason, "That file could not be added.")));

  // The shell hands files dropped on the window over with their paths; only a composer on the shown page takes them.
  const root = useRef<HTMLDivElement>(null);
  useBackendEvent<{ paths?: unknown }>("window-drop", (drop) => {
    const shown = root.current !== null && root.current.getClientRects().length > 0;
    const paths = Array.isArray(drop?.paths) ? drop.paths.filter((p): p is string => typeof p === "string") : [];
    if (shown && paths.length > 0) void attachPaths(paths);
  });

  const forget = (id: string) => {
    setFiles((list) => list.filter((f) => f.id !== id));
    void invoke("assistant_file_forget", { id }).catch(() => {});
  };

  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (isFieldEnter(e) && !e.shiftKey) {
      e.preventDefault();
      void send();
    }
  };

  return (
    <div className="as-composer" ref={root}>
      {files.length > 0 && (
        <ul className="as-chips">
          {files.map((file) => (
            <li key={file.id} className="as-chip">
              <span>{file.name}</span>
              <button type="button" aria-label={`Remove ${file.name}`} onClick={() => forget(file.id)}>
                <Icon name="x" />
              </button>
            </li>
          ))}
        </ul>
      )}
      {problem && (
        <div className="as-problem" role="alert">
          {problem}
        </div>
      )}
      <div className="as-compose-row">
        <Button size="sm" variant="quiet" aria-label="Attach files" onClick={() => void attach()}>
          <Icon name="clip" />
        </Button>
        <textarea
          className="as-input"
          aria-label="Message"
          placeholder="Ask anything, or ask for a piece of writing"
          value={text}
          rows={2}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={onKey}
        />
        <Button size="sm" variant="primary" disabled={sending || busy} onClick={() => void send()}>
          Send
        </Button>
      </div>
    </div>
  );
}
