// The Goals view of the Tasks page: the goal list with its delete confirmation, a new goal made with its first
// tasks, the finished goals, and one goal's page with its status actions, edit and delete. It joins the page's
// views through `registerTasksView` when this module is loaded.
import { useEffect, useState } from "react";
import { Button } from "../../kit";
import { plainSentence } from "../plainSentence";
import { localToday, notifyGoalsChanged, notifyTasksChanged } from "../taskApi";
import { registerTasksView } from "../TasksPage";
import type { GoalSectionInputs } from "../page/taskHost";
import {
  GOAL_EXPLAINED,
  NEW_TASK_LINES_MAX,
  checkGoalName,
  createGoalButton,
  daysLeftText,
  deleteGoalBody,
  deleteGoalTitle,
  doneOfTotal,
  errorField,
  finishByFull,
  newTasksText,
} from "./goalLabels";
import { goalsApi, useGoalList, type FinishedGoal, type GoalCard, type GoalDetail } from "./goalsApi";
import "./goals.css";

type SectionView = { kind: "list" } | { kind: "new" } | { kind: "finished" } | { kind: "page"; id: number };

const LIST_UNREAD = "Your goals could not be read just now. Try again in a moment.";
const DELETE_FAILED = "The goal could not be deleted. Try again.";
const CREATE_FAILED = "The goal could not be made. Try again.";
const ACTION_FAILED = "That could not be saved. Try again.";

/** The first tasks typed for a new goal: one per line, blank lines dropped, at most 100. */
export function taskLines(text: string): string[] {
  return text
    .split(/\r\n|\r|\n/)
    .map((line) => line.replace(/^\s*(?:[-*•]|\d{1,3}[.)])\s+/, "").trim())
    .filter((line) => line !== "")
    .slice(0, NEW_TASK_LINES_MAX);
}

export function GoalSection(inputs: GoalSectionInputs) {
  const { list, failed, reload } = useGoalList(inputs.version);
  const [view, setView] = useState<SectionView>(() =>
    inputs.request.id !== null ? { kind: "page", id: inputs.request.id } : { kind: "list" },
  );
  useEffect(() => {
    if (inputs.request.counter === 0) return;
    setView(inputs.request.id !== null ? { kind: "page", id: inputs.request.id } : { kind: "list" });
  }, [inputs.request.counter, inputs.request.id]);

  const { onSubtitle } = inputs;
  useEffect(() => {
    if (view.kind === "list" && list) {
      const active = list.goals.filter((card) => card.goal.status === "active").length;
      onSubtitle(active ? `${active} active` : "");
    } else if (view.kind === "new") onSubtitle("New goal");
    else if (view.kind === "finished" && list)
      onSubtitle(list.finished.length === 1 ? "1 goal" : `${list.finished.length} goals`);
    return () => onSubtitle("");
  }, [view, list, onSubtitle]);

  const changed = () => {
    reload();
    inputs.onChanged();
  };
  if (view.kind === "new")
    return (
      <NewGoalFlow
        onCancel={() => setView({ kind: "list" })}
        onMade={(id) => {
          changed();
          setView({ kind: "page", id });
        }}
      />
    );
  if (view.kind === "page")
    return (
      <GoalPage
        id={view.id}
        version={inputs.version}
        onSubtitle={onSubtitle}
        onBack={() => setView({ kind: "list" })}
        onGone={() => {
          changed();
          setView({ kind: "list" });
        }}
        onChanged={changed}
      />
    );
  if (!list)
    return failed ? (
      <div className="gl-alert" role="alert">
        {LIST_UNREAD}{" "}
        <button type="button" className="pl-link" onClick={reload}>
          Try again
        </button>
      </div>
    ) : null;
  if (view.kind === "finished")
    return (
      <FinishedList
        finished={list.finished}
        onBack={() => setView({ kind: "list" })}
        onOpen={(id) => setView({ kind: "page", id })}
      />
    );
  return (
    <GoalListView
      cards={list.goals}
      finished={list.finished.length}
      onNew={() => setView({ kind: "new" })}
      onOpen={(id) => setView({ kind: "page", id })}
      onFinished={() => setView({ kind: "finished" })}
      onDeleted={() => {
        changed();
        inputs.onNotice("The goal is deleted. Its tasks stay.");
      }}
    />
  );
}

function GoalListView({
  cards,
  finished,
  onNew,
  onOpen,
  onFinished,
  onDeleted,
}: {
  cards: GoalCard[];
  finished: number;
  onNew(): void;
  onOpen(id: number): void;
  onFinished(): void;
  onDeleted(): void;
}) {
  const [confirming, setConfirming] = useState<number | null>(null);
  const finishedLink = finished > 0 && (
    <button type="button" className="pl-link gl-finished-link" onClick={onFinished}>
      Finished goals, {finished}
    </button>
  );
  if (cards.length === 0)
    return (
      <div className="gl-empty">
        <p>{GOAL_EXPLAINED}</p>
        <Button size="sm" variant="primary" onClick={onNew}>
          New goal
        </Button>
        {finishedLink}
      </div>
    );
  return (
    <div className="gl-list">
      <div className="gl-listhead">
        <span className="pl-sub">Nearest finish-by date first</span>
        <Button size="sm" variant="primary" onClick={onNew}>
          New goal
        </Button>
      </div>
      <ul aria-label="Your goals">
        {cards.map((card) => {
          const next = card.next[0];
          return (
            <li key={card.goal.id} className="gl-row">
              <button type="button" className="gl-open" onClick={() => onOpen(card.goal.id)}>
                <span className={`gl-flag gl-c-${card.goal.colour}`} aria-hidden="true" />
                <strong>{card.goal.name}</strong>
                <span className="pl-sub">
                  {card.goal.finishBy ? card.goal.finishBy : "No finish-by date"} ·{" "}
                  {card.goal.status === "paused" ? "Paused" : card.goal.finishBy ? daysLeftText(card.daysLeft) : "no pace shown"}
                </span>
                <span>
                  <b>{card.counts.done}</b> of {card.counts.total}
                </span>
                <span className="pl-sub">
                  {next ? `Next up: ${next.title}` : card.counts.total === 0 ? "No tasks yet" : "No open tasks"}
                  {card.counts.addedLater > 0 ? ` · ${card.counts.addedLater} added later` : ""}
                </span>
              </button>
              <Button
                size="sm"
                variant="quiet"
                icon="trash"
                iconOnly
                aria-label={`Delete the goal ${card.goal.name}`}
                onClick={() => setConfirming(confirming === card.goal.id ? null : card.goal.id)}
              />
              {confirming === card.goal.id && (
                <DeleteConfirm
                  id={card.goal.id}
                  name={card.goal.name}
                  taskCount={card.counts.total + card.counts.removed}
                  onKeep={() => setConfirming(null)}
                  onDeleted={() => {
                    setConfirming(null);
                    onDeleted();
                  }}
                />
              )}
            </li>
          );
        })}
      </ul>
      {finishedLink}
    </div>
  );
}

function DeleteConfirm({
  id,
  name,
  taskCount,
  onKeep,
  onDeleted,
}: {
  id: number;
  name: string;
  taskCount: number;
  onKeep(): void;
  onDeleted(): void;
}) {
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState("");
  const remove = async () => {
    if (busy) return;
    setBusy(true);
    try {
      await goalsApi.remove(id);
      notifyGoalsChanged();
      notifyTasksChanged();
      onDeleted();
    } catch (reason) {
      setProblem(plainSentence(reason, DELETE_FAILED));
    } finally {
      setBusy(false);
    }
  };
  return (
    <div role="alertdialog" aria-label="Delete this goal" className="gl-confirm">
      <strong>{deleteGoalTitle(name)}</strong>
      <p>{deleteGoalBody(taskCount)}</p>
      {problem && <p className="pl-problem">{problem}</p>}
      <Button size="sm" variant="danger" busy={busy} onClick={() => void remove()}>
        Delete goal
      </Button>
      <Button size="sm" variant="quiet" onClick={onKeep}>
        Keep it
      </Button>
    </div>
  );
}

function FinishedList({
  finished,
  onBack,
  onOpen,
}: {
  finished: FinishedGoal[];
  onBack(): void;
  onOpen(id: number): void;
}) {
  return (
    <div className="gl-list">
      <button type="button" className="pl-link" onClick={onBack}>
        All goals
      </button>
      {finished.length === 0 ? (
        <p>No finished goals yet.</p>
      ) : (
        <ul aria-label="Finished goals">
          {finished.map((f) => (
            <li key={f.goal.id} className="gl-row">
              <button type="button" className="gl-open" onClick={() => onOpen(f.goal.id)}>
                <span className={`gl-flag gl-c-${f.goal.colour}`} aria-hidden="true" />
                <strong>{f.goal.name}</strong>
                <span className="pl-sub">{f.summary}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
      <p className="pl-sub">Dates and counts only. A finished goal never grades you.</p>
    </div>
  );
}

function NewGoalFlow({ onCancel, onMade }: { onCancel(): void; onMade(id: number): void }) {
  const [name, setName] = useState("");
  const [finishBy, setFinishBy] = useState("");
  const [tasksText, setTasksText] = useState("");
  const [busy, setBusy] = useState(false);
  const [problem, setProblem] = useState<{ field: "name" | "finishBy" | null; text: string } | null>(null);
  const lines = taskLines(tasksText);
  const create = async () => {
    if (busy) return;
    const nameProblem = checkGoalName(name);
    if (nameProblem) return setProblem({ field: "name", text: nameProblem });
    setBusy(true);
    setProblem(null);
    try {
      const made = await goalsApi.create({
        name: name.trim(),
        finishBy: finishBy || null,
        colour: null,
        note: null,
        tasks: lines.map((title) => ({ title, source: "typed", sourceText: title })),
      });
      notifyGoalsChanged();
      notifyTasksChanged();
      onMade(made.goal.id);
    } catch (reason) {
      const text = plainSentence(reason, CREATE_FAILED);
      setProblem({ field: errorField(text), text });
    } finally {
      setBusy(false);
    }
  };
  return (
    <section className="gl-new" aria-label="New goal">
      <label>
        Goal name
        <input aria-label="Goal name" maxLength={200} value={name} onChange={(e) => setName(e.target.value)} />
      </label>
      {problem?.field === "name" && <p className="pl-problem">{problem.text}</p>}
      <label>
        Finish by
        <input type="date" aria-label="Finish by" value={finishBy} onChange={(e) => setFinishBy(e.target.value)} />
      </label>
      {problem?.field === "finishBy" && <p className="pl-problem">{problem.text}</p>}
      <label>
        First tasks, one on each line
        <textarea
          aria-label="First tasks, one on each line"
          rows={5}
          value={tasksText}
          onChange={(e) => setTasksText(e.target.value)}
        />
      </label>
      <p className="pl-sub">{newTasksText(lines.length)}</p>
      {problem && problem.field === null && <p className="pl-problem">{problem.text}</p>}
      <div className="pl-foot">
        <Button size="sm" variant="primary" busy={busy} onClick={() => void create()}>
          {createGoalButton(lines.length)}
        </Button>
        <Button size="sm" variant="quiet" onClick={onCancel}>
          Cancel
        </Button>
      </div>
    </section>
  );
}

function GoalPage({
  id,
  version,
  onSubtitle,
  onBack,
  onGone,
  onChanged,
}: {
  id: number;
  version: number;
  onSubtitle(text: string): void;
  onBack(): void;
  onGone(): void;
  onChanged(): void;
}) {
  const [detail, setDetail] = useState<GoalDetail | null>(null);
  const [problem, setProblem] = useState("");
  const [busy, setBusy] = useState(false);
  const [renaming, setRenaming] = useState<string | null>(null);
  const [confirming, setConfirming] = useState(false);
  const [round, setRound] = useState(0);
  useEffect(() => {
    let live = true;
    goalsApi.detail(id).then(
      (answer) => {
        if (!live) return;
        setDetail(answer);
        onSubtitle(answer.goal.name);
      },
      (reason) => live && setProblem(plainSentence(reason, LIST_UNREAD)),
    );
    return () => {
      live = false;
    };
  }, [id, version, round, onSubtitle]);

  const act = async (run: () => Promise<unknown>) => {
    if (busy) return;
    setBusy(true);
    setProblem("");
    try {
      await run();
      notifyGoalsChanged();
      setRound((r) => r + 1);
      onChanged();
    } catch (reason) {
      setProblem(plainSentence(reason, ACTION_FAILED));
    } finally {
      setBusy(false);
    }
  };
  if (!detail)
    return problem ? (
      <div className="gl-alert" role="alert">
        {problem}{" "}
        <button type="button" className="pl-link" onClick={onBack}>
          All goals
        </button>
      </div>
    ) : null;
  const { goal } = detail;
  const today = localToday();
  return (
    <section className="gl-page" aria-label={goal.name}>
      <button type="button" className="pl-link" onClick={onBack}>
        All goals
      </button>
      <div className="pl-head">
        {renaming === null ? (
          <h2 className="gl-name">
            <span className={`gl-flag gl-c-${goal.colour}`} aria-hidden="true" /> {goal.name}
          </h2>
        ) : (
          <span>
            <input aria-label="Goal name" value={renaming} onChange={(e) => setRenaming(e.target.value)} />
            <Button
              size="sm"
              variant="primary"
              onClick={() =>
                void act(() => goalsApi.update(goal.id, { name: renaming }).then(() => setRenaming(null)))
              }
            >
              Save
            </Button>
            <Button size="sm" variant="quiet" onClick={() => setRenaming(null)}>
              Cancel
            </Button>
          </span>
        )}
        <span className="gl-status" data-status={goal.status}>
          {goal.status === "done" ? "Finished" : goal.status === "paused" ? "Paused" : "Active"}
        </span>
      </div>
      <p className="pl-sub">
        {finishByFull(goal.finishBy, today)}
        {goal.finishBy && goal.status !== "done" ? ` · ${daysLeftText(detail.daysLeft)}` : ""}
      </p>
      <p>
        {doneOfTotal(detail.progress.tasksDone, detail.progress.tasksTotal)} tasks done ({detail.progress.percent}%)
      </p>
      <p className="pl-sub">{detail.pace.text}</p>
      {problem && (
        <p className="pl-problem" role="alert">
          {problem}
        </p>
      )}
      <div className="pl-foot">
        {goal.status === "active" && (
          <Button size="sm" variant="quiet" disabled={busy} onClick={() => void act(() => goalsApi.pause(goal.id))}>
            Pause
          </Button>
        )}
        {goal.status === "paused" && (
          <Button size="sm" variant="quiet" disabled={busy} onClick={() => void act(() => goalsApi.resume(goal.id))}>
            Resume
          </Button>
        )}
        {goal.status !== "done" ? (
          <Button size="sm" variant="quiet" disabled={busy} onClick={() => void act(() => goalsApi.finish(goal.id))}>
            Mark finished
          </Button>
        ) : (
          <Button size="sm" variant="quiet" disabled={busy} onClick={() => void act(() => goalsApi.reopen(goal.id))}>
            Reopen
          </Button>
        )}
        <Button size="sm" variant="quiet" disabled={busy} onClick={() => setRenaming(goal.name)}>
          Rename
        </Button>
        <Button size="sm" variant="quiet" disabled={busy} onClick={() => setConfirming(!confirming)}>
          Delete
        </Button>
      </div>
      {confirming && (
        <DeleteConfirm
          id={goal.id}
          name={goal.name}
          taskCount={detail.counts.total + detail.counts.removed}
          onKeep={() => setConfirming(false)}
          onDeleted={onGone}
        />
      )}
      {detail.groups.map((group) => (
        <div key={group.status} className="gl-group">
          <p className="pl-lbl">{group.label}</p>
          <ul aria-label={group.label}>
            {group.tasks.map((row) => (
              <li key={row.task.id}>
                {row.task.title}
                {row.addedLater && <span className="pl-sub"> · added later</span>}
              </li>
            ))}
          </ul>
        </div>
      ))}
    </section>
  );
}

registerTasksView({ id: "goals", label: "Goals", renderGoals: (inputs) => <GoalSection {...inputs} /> });
