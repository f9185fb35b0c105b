// The "Reminders" section at the top of the task list: today's reminder items with a tick box ("Done for now"),
// Later while one of their reminders waits, Edit, Pause and Delete. Its notices go to the page's notice strip.
import { useCallback, useEffect, useRef, useState } from "react";
import { Button, Icon } from "../../kit";
import { invoke } from "../../transport";
import type { RepeatRule } from "../phrases/answer";
import { repeatWords } from "../phrases/answer";
import { afterTaking, formFromItem, ITEM_TEXTS, ITEM_TIME_WITHOUT, itemPatch, removedSentence, type ItemForm } from "../phrases/reminderItems";
import { plainSentence } from "../plainSentence";
import { localToday, notifyTasksChanged, offsetMinutes, taskApi } from "../taskApi";
import { focusOnceShown } from "../undoFocus";
import type { Task } from "../types";
import { laterChoices, minuteOfDay, reminderMovedText } from "./followups";
import { followUps } from "./followUpOps";
import { ItemEditor, itemOf } from "./RemindersView";
import { useMenuDismiss } from "./useMenuDismiss";
import { useReloads } from "./useReloads";
import "./followups.css";

const SAVE_FAILED = "That could not be saved. Try again.";

interface ListReply {
  items: { task: Task; repeat: RepeatRule | null; nextDate: string | null; nextTime: string | null }[];
}

const takenToday = (task: Task, today: string) => (task.lastTaken?.local ?? "").startsWith(today);
const timeOf = (task: Task) => task.dueTime ?? ITEM_TIME_WITHOUT;
const lowerFirst = (text: string) => text.charAt(0).toLowerCase() + text.slice(1);

export function RemindersSection({ items, onNotice }: { items: Task[]; onNotice(text: string, undo?: () => void): void }) {
  const [repeats, setRepeats] = useState<Map<number, RepeatRule | null>>(new Map());
  const [waiting, setWaiting] = useState<Map<number, number>>(new Map());
  const [busy, setBusy] = useState<number | null>(null);
  const [laterFor, setLaterFor] = useState<number | null>(null);
  const laterWrap = useRef<HTMLSpanElement>(null);
  useMenuDismiss(laterFor !== null, () => setLaterFor(null), laterWrap);
  const [editing, setEditing] = useState<Task | null>(null);
  const today = localToday();

  const reload = useCallback(() => {
    invoke<ListReply>("reminder_items_list", { filter: "on" }).then(
      (reply) => setRepeats(new Map(reply.items.map((i) => [i.task.id, i.repeat]))),
      () => {},
    );
    followUps.waiting().then(
      (list) => {
        const map = new Map<number, number>();
        for (const w of list) if (w.kind === "reminder") map.set(w.taskId, w.reminderId);
        setWaiting(map);
      },
      () => {},
    );
  }, []);
  useEffect(reload, [reload]);
  useReloads(reload, ["task-reminder", "tasks-unhandled"]);

  const rows = items
    .filter((t) => t.kind === "reminder" && !t.paused && t.status !== "removed")
    .map((t, i) => ({ t, i }))
    .sort((a, b) => timeOf(a.t).localeCompare(timeOf(b.t)) || a.i - b.i)
    .map(({ t }) => t);
  if (!rows.length) return null;

  const run = async (task: Task, action: () => Promise<void>, failed: string) => {
    setBusy(task.id);
    try {
      await action();
      notifyTasksChanged();
    } catch (reason) {
      onNotice(plainSentence(reason, failed));
    } finally {
      setBusy(null);
    }
  };
  const undoTaken = (id: number) => invoke("reminder_item_undo_taken", { id, tzOffsetMinutes: offsetMinutes() });
  // The notice's Undo goes with the notice: the item it took back takes the focus once it is listed again, the
  // section until then.
  const undone = (id: number) => {
    notifyTasksChanged();
    focusOnceShown(`.fu-items-section [data-task="${id}"] .fu-tick`, ".fu-items-section");
  };
  const tick = (task: Task) =>
    run(
      task,
      async () => {
        if (takenToday(task, today)) {
          await undoTaken(task.id);
          return;
        }
        const reply = await taskApi.complete(task.id, {}, false);
        const next = reply.nextDueDate ? { date: reply.nextDueDate, time: timeOf(task) } : null;
        onNotice(afterTaking(next, today), () => void undoTaken(task.id).then(() => undone(task.id), () => onNotice("That could not be undone.")));
      },
      SAVE_FAILED,
    );
  const later = (task: Task, reminderId: number, choice: string) =>
    run(
      task,
      async () => {
        setLaterFor(null);
        const reply = await followUps.later(reminderId, choice);
        const undo =
          reply.newReminderId !== null
            ? () => void followUps.undoLater(reminderId, reply.newReminderId!).then(() => undone(task.id), () => onNotice("That could not be undone."))
            : undefined;
        onNotice(reminderMovedText(reply.newDate, reply.newTime, today), undo);
      },
      SAVE_FAILED,
    );
  const pause = (task: Task) =>
    run(
      task,
      async () => {
        await invoke("reminder_item_pause", { id: task.id });
        onNotice(ITEM_TEXTS.pausedNotice, () =>
          void invoke("reminder_item_resume", { id: task.id, tzOffsetMinutes: offsetMinutes() }).then(() => undone(task.id), () =>
            onNotice("That could not be undone."),
          ),
        );
      },
      "That could not be paused. Try again.",
    );
  const remove = (task: Task) =>
    run(
      task,
      async () => {
        await taskApi.remove(task.id);
        onNotice(removedSentence(task.title), () => void taskApi.restore(task.id).then(() => undone(task.id), () => onNotice("That could not be undone.")));
      },
      "That reminder could not be removed. Try again.",
    );
  const edit = async (task: Task) => {
    try {
      setEditing((await taskApi.get(task.id)).task);
    } catch (reason) {
      onNotice(plainSentence(reason, "That reminder could not be opened. Try again."));
    }
  };
  const save = (task: Task) => async (form: ItemForm) => {
    const original = formFromItem(itemOf({ task, repeat: repeats.get(task.id) ?? null, nextDate: null, nextTime: null }));
    const patch = itemPatch(form, original);
    try {
      if (Object.keys(patch).length) await taskApi.update(task.id, patch);
      setEditing(null);
      notifyTasksChanged();
      return null;
    } catch (reason) {
      return plainSentence(reason, "That reminder could not be saved. Try again.");
    }
  };

  const minute = minuteOfDay();
  return (
    <section className="tk-section fu-items-section" aria-label={ITEM_TEXTS.heading} tabIndex={-1}>
      <h3>
        <Icon name="bell" size={14} /> {ITEM_TEXTS.heading} <span className="fu-count">{rows.length}</span>
      </h3>
      <ul className="fu-wait-list">
        {rows.map((task) => {
          const taken = takenToday(task, today);
          const repeat = repeats.get(task.id);
          const note = taken
            ? `taken ${task.lastTaken?.local?.slice(11, 16) ?? ""}`.trim()
            : repeat
              ? lowerFirst(repeatWords(repeat))
              : "";
          const reminderId = waiting.get(task.id);
          return (
            <li key={task.id} className="fu-item" data-task={task.id}>
              <button
                type="button"
                role="checkbox"
                aria-checked={taken}
                disabled={busy === task.id}
                aria-label={taken ? `Taken: ${task.title}. Take it back` : `Done for now: ${task.title}`}
                title={taken ? "Taken. Press to take it back." : "Done for now"}
                className="fu-tick"
                onClick={() => void tick(task)}
              >
                {taken ? <Icon name="check" size={12} /> : null}
              </button>
              <span className="fu-item-title">{task.title}</span>
              <span className="fu-item-line">{timeOf(task)}</span>
              {note && <span className="fu-item-status">{note}</span>}
              {reminderId !== undefined && !taken && (
                <span className="fu-wait-buttons" ref={laterFor === task.id ? laterWrap : undefined}>
                  <Button size="sm" variant="quiet" aria-expanded={laterFor === task.id} onClick={() => setLaterFor(laterFor === task.id ? null : task.id)}>
                    Later
                  </Button>
                  {laterFor === task.id && (
                    <ul className="fu-menu" role="menu" aria-label="Later">
                      {laterChoices(minute).map((c) => (
                        <li key={c.id} role="none">
                          <button type="button" role="menuitem" onClick={() => void later(task, reminderId, c.id)}>
                            {c.label}
                          </button>
                        </li>
                      ))}
                    </ul>
                  )}
                </span>
              )}
              <Button size="sm" variant="quiet" aria-label={`Edit: ${task.title}`} onClick={() => void edit(task)}>
                Edit
              </Button>
              <Button size="sm" variant="quiet" aria-label={`Pause: ${task.title}`} disabled={busy === task.id} onClick={() => void pause(task)}>
                Pause
              </Button>
              <Button size="sm" variant="quiet" aria-label={`Delete: ${task.title}`} disabled={busy === task.id} onClick={() => void remove(task)}>
                Delete
              </Button>
              {editing?.id === task.id && (
                <ItemEditor
                  original={formFromItem(itemOf({ task: editing, repeat: repeats.get(task.id) ?? null, nextDate: null, nextTime: null }))}
                  onSave={save(editing)}
                  onCancel={() => setEditing(null)}
                />
              )}
            </li>
          );
        })}
      </ul>
    </section>
  );
}
