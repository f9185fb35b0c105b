// "Waiting for you" on the Tasks page: the fired reminders nobody has answered, each answered in place with Done,
// Later or Not now. A task with open sub-tasks asks first; a completed task shows its note box with the undo of
// the completion for six seconds. The list keeps the order in which reminders first appeared.
import { clockText, inPersonsClock } from "../../state/clock";
import { useCallback, useEffect, useRef, useState } from "react";
import { Button, Icon } from "../../kit";
import { invoke } from "../../transport";
import { completionRecord, completeTask, takeBack, UNDO_FAILED, UNDO_OFFERED_MS, type CompletionRecord } from "../completionUndo";
import { NoteBox } from "../NoteBox";
import { plainSentence } from "../plainSentence";
import { localToday, notifyTasksChanged, offsetMinutes, taskApi } from "../taskApi";
import type { Cheer, CompleteReply, GoalRef } from "../types";
import { focusOnceShown } from "../undoFocus";
import { noticeGoalFinished } from "../goalNotice";
import { useMainPerson } from "../mainPerson";
import { Avatar } from "./Avatar";
import { AI_TAG, followUpVoice, foldList, laterChoices, minuteOfDay, NOT_NOW_TEXT, openSubtasksText, reminderChips, reminderMovedText, sentenceDay } from "./followups";
import { followUps, type WaitingReminder } from "./followUpOps";
import { saidFor } from "./reminderTexts";
import { useMenuDismiss } from "./useMenuDismiss";
import { useReloads } from "./useReloads";

const SAVE_FAILED = "That could not be saved. Try again.";

interface Thread {
  reminderId: number;
  taskId: number;
  title: string;
  phase: "working" | "children" | "noted";
  busy: boolean;
  problem: string;
  openSubtasks: number;
  record?: CompletionRecord;
  undoable: boolean;
  cheer?: Cheer | null;
}

export interface WaitingListProps {
  onNotice(text: string, undo?: () => void): void;
}

export function WaitingList({ onNotice }: WaitingListProps) {
  const [list, setList] = useState<WaitingReminder[]>([]);
  const [threads, setThreads] = useState<Map<number, Thread>>(new Map());
  const [expanded, setExpanded] = useState(false);
  const [laterFor, setLaterFor] = useState<number | null>(null);
  const laterWrap = useRef<HTMLDivElement>(null);
  useMenuDismiss(laterFor !== null, () => setLaterFor(null), laterWrap);
  const order = useRef<number[]>([]);
  const mainPerson = useMainPerson();
  const live = useRef(true);
  useEffect(() => () => void (live.current = false), []);

  const reload = useCallback(() => {
    followUps.waiting().then(
      (entries) => {
        if (!live.current || !Array.isArray(entries)) return;
        for (const e of entries) if (!order.current.includes(e.reminderId)) order.current.push(e.reminderId);
        const ids = new Set(entries.map((e) => e.reminderId));
        setList(entries);
        setThreads((all) => new Map([...all].filter(([id, t]) => ids.has(id) || t.phase === "noted" || t.busy)));
      },
      () => {},
    );
  }, []);
  useEffect(reload, [reload]);
  useReloads(reload, ["task-reminder", "tasks-unhandled"]);

  const put = (id: number, change: Partial<Thread> | null, base?: Thread) =>
    setThreads((all) => {
      const next = new Map(all);
      if (change === null) next.delete(id);
      else next.set(id, { ...(base ?? all.get(id)!), ...change });
      return next;
    });
  const answered = () => {
    notifyTasksChanged();
    reload();
  };

  const thread = (e: WaitingReminder): Thread =>
    threads.get(e.reminderId) ?? {
      reminderId: e.reminderId,
      taskId: e.taskId,
      title: e.title,
      phase: "working",
      busy: false,
      problem: "",
      openSubtasks: 0,
      undoable: false,
    };

  const fail = (t: Thread, reason: unknown) => put(t.reminderId, { busy: false, problem: plainSentence(reason, SAVE_FAILED) }, t);

  const doneItem = async (t: Thread) => {
    await followUps.done(t.reminderId, false).then(async (reply) => {
      let time = "09:00";
      try {
        time = (await taskApi.get(t.taskId)).task.dueTime ?? "09:00";
      } catch {
        // no time known: the morning
      }
      put(t.reminderId, null);
      const next = reply.nextDueDate ? `Done. Next: ${sentenceDay(reply.nextDueDate, localToday())}, ${clockText(time)}` : "Done.";
      onNotice(next, () =>
        void invoke("reminder_item_undo_taken", { id: t.taskId, tzOffsetMinutes: offsetMinutes() })
          .then(() => undone(t.taskId))
          .catch(() => onNotice("That could not be undone.")),
      );
      answered();
    });
  };

  const doneTask = async (t: Thread, withChildren: boolean) => {
    const detail = await taskApi.get(t.taskId);
    let record: CompletionRecord, cheer: Cheer | null = null, goal: GoalRef | null = null;
    if (detail.task.repeatId) {
      const result = await completeTask(taskApi, detail.task, withChildren);
      if (!result.done) return put(t.reminderId, { busy: false, phase: "children", openSubtasks: result.openSubtasks }, t);
      record = result.record;
      cheer = result.reply.cheer;
      goal = result.reply.goalFinished;
    } else {
      const children = withChildren
        ? detail.subtasks.filter((s) => s.status !== "done" && s.status !== "removed").map((s) => ({ id: s.id, status: s.status }))
        : [];
      const done = await followUps.done(t.reminderId, withChildren);
      if (!done.done) return put(t.reminderId, { busy: false, phase: "children", openSubtasks: done.openSubtasks }, t);
      const reply: CompleteReply = { ...done, recordId: null };
      record = completionRecord(detail.task, reply, children);
      cheer = done.cheer;
      goal = done.goalFinished;
    }
    put(t.reminderId, { busy: false, phase: "noted", record, cheer, undoable: true }, t);
    window.setTimeout(() => live.current && put(t.reminderId, { undoable: false }), UNDO_OFFERED_MS);
    // The goal notice's undo takes the completion back quietly and drops this thread with it.
    if (goal) void noticeGoalFinished(goal, () => void takeBack(taskApi, record, true).then(() => put(t.reminderId, null)));
    answered();
  };

  // The pressed Undo goes with its notice or note box: the reminder it took back takes the focus once it is listed
  // again, the list until then.
  const refocus = (taskId: number) => focusOnceShown(`.fu-waiting [data-task="${taskId}"] .fu-wait-buttons button`, ".fu-waiting");
  const undone = (taskId: number) => {
    answered();
    refocus(taskId);
  };

  const answer = async (e: WaitingReminder, how: "done" | "children" | "later" | "not_now", choice?: string) => {
    const t = { ...thread(e), busy: true, problem: "" };
    put(e.reminderId, {}, t);
    setLaterFor(null);
    try {
      if (how === "done" && e.kind === "reminder") return await doneItem(t);
      if (how === "done" || how === "children") return await doneTask(t, how === "children");
      if (how === "later") {
        const reply = await followUps.later(e.reminderId, choice!);
        put(e.reminderId, null);
        const undo =
          reply.newReminderId !== null
            ? () => void followUps.undoLater(e.reminderId, reply.newReminderId!).then(() => undone(e.taskId), () => onNotice("That could not be undone."))
            : undefined;
        onNotice(reminderMovedText(reply.newDate, reply.newTime, localToday()), undo);
        return answered();
      }
      await followUps.notNow(e.reminderId);
      put(e.reminderId, null);
      onNotice(NOT_NOW_TEXT, () => void followUps.undoNotNow(e.reminderId).then(() => undone(e.taskId), () => onNotice("That could not be undone.")));
      answered();
    } catch (reason) {
      fail(t, reason);
    }
  };

  const undoNoted = async (t: Thread) => {
    if (!t.record) return;
    put(t.reminderId, { undoable: false });
    try {
      await takeBack(taskApi, t.record);
      put(t.reminderId, null);
      notifyTasksChanged();
      refocus(t.taskId);
    } catch (reason) {
      put(t.reminderId, { problem: plainSentence(reason, UNDO_FAILED) });
    }
  };

  const byOrder = [...list].sort((a, b) => order.current.indexOf(a.reminderId) - order.current.indexOf(b.reminderId));
  const notedOnly = [...threads.values()].filter((t) => t.phase === "noted" && !list.some((e) => e.reminderId === t.reminderId));
  if (!byOrder.length && !threads.size) return null;
  const busy = (e: WaitingReminder) => {
    const phase = threads.get(e.reminderId)?.phase;
    return phase === "children" || phase === "noted";
  };
  const { shown, hidden } = foldList(byOrder, expanded, busy);
  const minute = minuteOfDay();

  const row = (e: WaitingReminder) => {
    const t = threads.get(e.reminderId);
    const said = saidFor(e.reminderId);
    const voice = e.kind === "reminder" ? null : said ? said.character : followUpVoice(null, mainPerson);
    const noted = t?.phase === "noted";
    return (
      <li key={e.reminderId} className="fu-wait-item" data-task={e.taskId}>
        {voice ? <Avatar voice={voice} small /> : <span className="fu-av fu-av-bell" aria-hidden="true"><Icon name="bell" size={16} /></span>}
        <div className="fu-wait-text">
          <div className={noted ? "fu-wait-title fu-done" : "fu-wait-title"}>{e.title}</div>
          <div className="fu-wait-meta">{reminderChips(e).join(" · ")}</div>
          {said && (
            <div className="fu-wait-said">
              {inPersonsClock(said.text)} <span className="fu-ai">{AI_TAG}</span>
            </div>
          )}
          {t?.phase === "children" && (
            <div className="fu-wait-children">
              {openSubtasksText(t.openSubtasks)}{" "}
              <Button size="sm" disabled={t.busy} onClick={() => void answer(e, "children")}>
                Finish them too
              </Button>
              <Button size="sm" variant="quiet" onClick={() => put(e.reminderId, null)}>
                Not yet
              </Button>
            </div>
          )}
          {t?.problem && <div role="alert" className="fu-problem">{t.problem}</div>}
        </div>
        {!noted && t?.phase !== "children" && (
          <div className="fu-wait-buttons" ref={laterFor === e.reminderId ? laterWrap : undefined}>
            <Button size="sm" variant="primary" disabled={t?.busy} aria-label={`Done: ${e.title}`} onClick={() => void answer(e, "done")}>
              Done
            </Button>
            <Button
              size="sm"
              disabled={t?.busy}
              aria-label={`Later: ${e.title}`}
              aria-expanded={laterFor === e.reminderId}
              onClick={() => setLaterFor(laterFor === e.reminderId ? null : e.reminderId)}
            >
              Later
            </Button>
            {e.kind !== "reminder" && (
              <Button size="sm" variant="quiet" disabled={t?.busy} aria-label={`Not now: ${e.title}`} onClick={() => void answer(e, "not_now")}>
                Not now
              </Button>
            )}
            {laterFor === e.reminderId && (
              <ul className="fu-menu" role="menu" aria-label="When should it remind you again?">
                {laterChoices(minute).map((c) => (
                  <li key={c.id} role="none">
                    <button type="button" role="menuitem" onClick={() => void answer(e, "later", c.id)}>
                      {c.label}
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </div>
        )}
        {noted && t?.record && (
          <NoteBox
            recordId={t.record.recordId}
            undoOffered={t.undoable}
            onUndo={() => void undoNoted(t)}
            onFinish={() => put(e.reminderId, null)}
            cheer={t.cheer ?? null}
          />
        )}
      </li>
    );
  };

  return (
    <section className="fu-waiting" aria-label="Waiting for you" tabIndex={-1}>
      <h2 className="fu-waiting-head">
        Waiting for you <span className="fu-count">{list.length}</span>
      </h2>
      <ul className="fu-wait-list">
        {shown.map(row)}
        {notedOnly.map((t) =>
          row({ reminderId: t.reminderId, taskId: t.taskId, title: t.title, time: "", fireAt: "", firedAt: "", missed: false, snoozed: false, moment: "", status: "done", lengthMin: null, kind: "task" }),
        )}
      </ul>
      {hidden > 0 && (
        <button type="button" className="fu-more" onClick={() => setExpanded(true)}>
          {hidden === 1 ? "Show 1 more" : `Show ${hidden} more`}
        </button>
      )}
      {expanded && byOrder.length > 3 && (
        <button type="button" className="fu-more" onClick={() => setExpanded(false)}>
          Show fewer
        </button>
      )}
    </section>
  );
}
