// The Completed view: search over done tasks, grouped by month, each with its completion note and files and a
// Reopen action.
import { useCallback, useEffect, useRef, useState } from "react";
import { Button, OverflowMenu, showToast } from "../kit";
import { groupByMonth, markWords, shortParentTitle, sizeText, type Piece } from "./archive";
import { dateLabel } from "./labels";
import { plainSentence } from "./plainSentence";
import { localDay } from "../history/format";
import { wallOfStamp } from "../state/clock";
import { localToday, notifyTasksChanged, taskApi } from "./taskApi";
import type { Attachment, CompletedHit, Task } from "./types";

export const SEARCH_WAIT_MS = 200;

function Marked({ pieces }: { pieces: Piece[] }) {
  return (
    <>
      {pieces.map((p, i) => (p.marked ? <mark key={i}>{p.text}</mark> : <span key={i}>{p.text}</span>))}
    </>
  );
}

function doneWords(doneAt: string, today: string): string {
  const day = localDay(wallOfStamp(doneAt));
  return day === today ? "Done today" : `Done ${dateLabel(day, today)}`;
}

function FileLine({ file, onChanged, onProblem }: { file: Attachment; onChanged(): void; onProblem(t: string): void }) {
  const [asking, setAsking] = useState(false);
  const present = file.kind === "file" && file.present;
  const question = present
    ? `Delete the app's copy of ${file.name}? The original stays where it is.`
    : `Remove ${file.name} from this task?`;
  const size = sizeText(file.size);
  return (
    <li className={present ? "tk-file" : "tk-file tk-dim"}>
      {present ? (
        <button
          type="button"
          className="tk-link"
          aria-label={`Open ${file.name}${size ? `, ${size}` : ""}`}
          onClick={() => taskApi.openAttachment(file.id).catch(() => onProblem("The file could not be opened."))}
        >
          {file.name} <span className="tk-dim">{size}</span>
        </button>
      ) : (
        <span
          title={
            file.kind === "file"
              ? "Only the name was kept. A backup holds the names of attached files and not the files, so this one did not come back."
              : undefined
          }
        >
          {file.name} {file.kind === "file" && <span>not on this computer</span>}
        </span>
      )}
      <Button
        variant="quiet"
        size="sm"
        icon="x"
        iconOnly
        aria-label={present ? `Delete the app's copy of ${file.name}` : `Remove ${file.name} from this task`}
        onClick={() => setAsking(true)}
      />
      {asking && (
        <span className="tk-confirm" role="alertdialog" onKeyDown={(e) => e.key === "Escape" && setAsking(false)}>
          {question}
          <Button
            size="sm"
            variant="danger"
            onClick={() =>
              taskApi.removeAttachment(file.id).then(
                () => {
                  setAsking(false);
                  onChanged();
                },
                () => onProblem("The file could not be taken off. Try again."),
              )
            }
          >
            Delete
          </Button>
          <Button size="sm" autoFocus onClick={() => setAsking(false)}>
            Keep
          </Button>
        </span>
      )}
    </li>
  );
}

export function CompletedView({ onReopened }: { onReopened?(): void }) {
  const [query, setQuery] = useState("");
  const [hits, setHits] = useState<CompletedHit[] | null>(null);
  const [done, setDone] = useState<Map<number, Task>>(new Map());
  const [problem, setProblem] = useState("");
  const first = useRef(true);
  const today = localToday();

  const search = useCallback(async (text: string) => {
    try {
      const [found, list] = await Promise.all([
        taskApi.searchCompleted(text.trim()),
        taskApi.list({ view: "done", limit: 500 }).catch(() => null),
      ]);
      setHits(found);
      if (list) setDone(new Map(list.rows.map((t) => [t.id, t])));
      setProblem("");
    } catch {
      setProblem("Completed tasks could not be read just now. Try again in a moment.");
    }
  }, []);

  useEffect(() => {
    if (first.current) {
      first.current = false;
      void search(query);
      return;
    }
    const timer = setTimeout(() => void search(query), SEARCH_WAIT_MS);
    return () => clearTimeout(timer);
  }, [query, search]);

  const reopen = async (id: number) => {
    try {
      await taskApi.setStatus(id, "todo");
      showToast("Reopened");
      notifyTasksChanged();
      void search(query);
      onReopened?.();
    } catch (reason) {
      setProblem(plainSentence(reason, "That task could not be reopened. Try again."));
    }
  };

  const count = hits?.length ?? 0;
  return (
    <section className="tk-completed" aria-label="Completed">
      <div className="tk-search">
        <input
          className="k-input"
          placeholder="Search completed tasks"
          aria-label="Search completed tasks"
          maxLength={200}
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={(e) => e.key === "Escape" && setQuery("")}
        />
        <span className="tk-dim">{count === 1 ? "1 completed task" : `${count} completed tasks`}</span>
      </div>
      {problem && (
        <p className="tk-problem" role="alert">
          {problem}
        </p>
      )}
      {hits && hits.length === 0 && (
        <div className="tk-empty">
          {query.trim() ? (
            <>
              <p>No completed task matches "{query.trim()}".</p>
              <p className="tk-dim">The search looks in titles, notes and the notes you add when a task is done.</p>
            </>
          ) : (
            <>
              <p>Nothing completed yet.</p>
              <p className="tk-dim">Tick a task and it is kept here, with any note you add.</p>
            </>
          )}
        </div>
      )}
      {hits &&
        groupByMonth(hits).map((group) => (
          <div key={group.label} className="tk-month">
            <h3>{group.label}</h3>
            <ul className="tk-list">
              {group.hits.map((hit) => {
                const task = done.get(hit.taskId);
                const noteLine = (hit.note ?? "").split("\n").find((l) => l.trim() !== "");
                const facts = [
                  doneWords(hit.doneAt, today),
                  task?.parentTitle ? `Sub-task of ${shortParentTitle(task.parentTitle)}` : "",
                  hit.category ?? "",
                  task?.began === "logged" ? "logged afterwards" : "",
                ].filter((f) => f !== "");
                return (
                  <li key={hit.taskId} className="tk-row tk-row-done" data-task-id={hit.taskId}>
                    <div className="tk-row-main">
                      <span className="tk-circle tk-circle-done" aria-hidden="true" />
                      <div className="tk-row-body">
                        <span className="tk-title">
                          <Marked pieces={markWords(hit.title, query)} />
                        </span>
                        <span className="tk-facts">{facts.join(" · ")}</span>
                        {noteLine && (
                          <span className="tk-note-line">
                            <Marked pieces={markWords(noteLine, query)} />
                          </span>
                        )}
                        {hit.attachments.length > 0 && (
                          <ul className="tk-files">
                            {hit.attachments.map((file) => (
                              <FileLine key={file.id} file={file} onChanged={() => void search(query)} onProblem={setProblem} />
                            ))}
                          </ul>
                        )}
                      </div>
                      <OverflowMenu
                        label="More actions for this task"
                        items={[{ id: "reopen", label: "Reopen", onSelect: () => void reopen(hit.taskId) }]}
                      />
                    </div>
                  </li>
                );
              })}
            </ul>
          </div>
        ))}
    </section>
  );
}
