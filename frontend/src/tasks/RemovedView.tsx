// The Removed view: what was removed, with the days left before it is erased, Restore, Delete now and Delete all.
import { useCallback, useEffect, useState } from "react";
import { Button } from "../kit";
import { daysLeftText, deleteAllQuestion, deleteOneQuestion, restoredNotice } from "./archive";
import { plainSentence } from "./plainSentence";
import { notifyTasksChanged, taskApi } from "./taskApi";
import type { RemovedItem } from "./types";

export interface RemovedViewProps {
  /** Raised by the page when its tasks changed, and when the page is shown again. */
  version: number;
  onNotice(text: string, undo?: () => void): void;
}

type Asking = { kind: "one"; id: number } | { kind: "all" } | null;

export function RemovedView({ version, onNotice }: RemovedViewProps) {
  const [items, setItems] = useState<RemovedItem[] | null>(null);
  const [failed, setFailed] = useState(false);
  const [problem, setProblem] = useState("");
  const [busy, setBusy] = useState(false);
  const [asking, setAsking] = useState<Asking>(null);

  const load = useCallback(() => {
    taskApi.removedList().then(
      (list) => {
        setItems(list);
        setFailed(false);
      },
      () => setFailed(true),
    );
  }, []);
  useEffect(load, [load, version]);

  const run = async (call: () => Promise<unknown>, fallback: string, notice?: string, undo?: () => Promise<unknown>) => {
    setBusy(true);
    setProblem("");
    try {
      await call();
      if (notice) onNotice(notice, undo && (() => void undo().then(() => (notifyTasksChanged(), load()))));
      notifyTasksChanged();
      load();
    } catch (reason) {
      setProblem(plainSentence(reason, fallback));
    } finally {
      setBusy(false);
      setAsking(null);
    }
  };

  const erase = (ids: number[]) =>
    run(
      () => taskApi.eraseRemoved(ids),
      "That could not be deleted. Try again.",
      ids.length === 1 ? "Deleted for good." : `Deleted ${ids.length} tasks for good.`,
    );

  if (failed)
    return (
      <p className="tk-problem" role="alert">
        Removed tasks could not be read just now. Try again in a moment.{" "}
        <button type="button" className="tk-link" onClick={load}>
          Try again
        </button>
      </p>
    );
  if (!items) return <section className="tk-removed" aria-busy="true" />;
  if (items.length === 0) return <p className="tk-empty">Nothing has been removed.</p>;

  return (
    <section className="tk-removed" aria-label="Removed">
      <ul className="tk-list">
        {items.map((item) => {
          const t = item.task;
          const facts = [
            item.withSubtasks ? (item.withSubtasks === 1 ? "with 1 sub-task" : `with ${item.withSubtasks} sub-tasks`) : "",
            item.files ? (item.files === 1 ? "1 file" : `${item.files} files`) : "",
            t.kind === "reminder" ? "Reminder" : "",
            t.category ?? "",
          ].filter((f) => f !== "");
          return (
            <li key={t.id} className="tk-row" data-task-id={t.id}>
              <div className="tk-row-main">
                <div className="tk-row-body">
                  <span className="tk-title">{t.title}</span>
                  <span className="tk-facts">
                    <span className={item.daysLeft <= 3 ? "tk-soon" : ""}>{daysLeftText(item.daysLeft)}</span>
                    {facts.length > 0 && ` · ${facts.join(" · ")}`}
                  </span>
                </div>
                <Button
                  size="sm"
                  disabled={busy}
                  aria-label={`Restore ${t.title}`}
                  onClick={() =>
                    void run(
                      () => taskApi.restore(t.id),
                      "That task could not be restored. Try again.",
                      restoredNotice(t.title, item.withSubtasks),
                      () => taskApi.remove(t.id),
                    )
                  }
                >
                  Restore
                </Button>
                <Button
                  size="sm"
                  variant="quiet"
                  disabled={busy}
                  aria-label={`Delete ${t.title} now`}
                  onClick={() => setAsking({ kind: "one", id: t.id })}
                >
                  Delete now
                </Button>
              </div>
              {asking?.kind === "one" && asking.id === t.id && (
                <Confirm
                  question={deleteOneQuestion(item)}
                  action="Delete"
                  busy={busy}
                  onYes={() => void erase([t.id])}
                  onNo={() => setAsking(null)}
                />
              )}
            </li>
          );
        })}
      </ul>
      {problem && (
        <p className="tk-problem" role="alert">
          {problem}
        </p>
      )}
      <button type="button" className="tk-link" disabled={busy} onClick={() => setAsking({ kind: "all" })}>
        Delete all
      </button>
      {asking?.kind === "all" && (
        <Confirm
          question={deleteAllQuestion(items)}
          action="Delete all"
          busy={busy}
          onYes={() => void erase(items.map((i) => i.task.id))}
          onNo={() => setAsking(null)}
        />
      )}
    </section>
  );
}

function Confirm({ question, action, busy, onYes, onNo }: { question: string; action: string; busy: boolean; onYes(): void; onNo(): void }) {
  return (
    <div className="tk-confirm" role="alertdialog" aria-label={question} onKeyDown={(e) => e.key === "Escape" && onNo()}>
      <p>{question}</p>
      <Button size="sm" variant="danger" disabled={busy} onClick={onYes}>
        {action}
      </Button>
      <Button size="sm" autoFocus onClick={onNo}>
        Keep
      </Button>
    </div>
  );
}
